// The recovery journal and the journals left behind, in a temporary folder: what is on disk,
// locking, emptying, a cut last line, damaged lines, the dates across midnight, the syncs, a
// folder that cannot be written and a full disk.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "files/LeftJournals.h"
#include "files/RecordFiles.h"
#include "files/RecoveryJournal.h"
#include "files/TextFile.h"

namespace kx {
namespace {

const TimeText kPlain("%H:%M:%S");
const std::string kHeader = "Measurement No.\tTime\tValue\tUnit\tFunction\tRemark\r\n";

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

class Journal : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/kx-journal-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    base_ = dir;
    folder_ = base_ + "/state/kx3816";  // made by the journal
  }
  void TearDown() override {
    const std::string cmd = "rm -rf '" + base_ + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
  }

  RecoveryJournal::Options options(JournalKind kind = JournalKind::Window) {
    RecoveryJournal::Options o;
    o.folder = folder_;
    o.kind = kind;
    o.timeText = kPlain;
    o.onTrouble = [this](const std::string& text) {
      ++troubles_;
      troubleText_ = text;
    };
    return o;
  }

  // A table of `n` records with a text that needs a blank, an empty one and the ohm sign.
  static void fill(RecordTable& t, int from, int n) {
    for (int i = from; i < from + n; ++i)
      t.append(i, (3600 + i) * 1000 + 123, std::to_string(i) + ".5", "M\xA6\xB8", "IR\t1000V", "");
  }

  // In a process of its own: the file size limit stands for a full disk. Exits with 0 when the
  // trouble was reported once and the journal kept whole lines up to the limit.
  void journalUntilTheDiskIsFull(const RecordTable& t) {
    const rlimit limit{2000, 2000};
    setrlimit(RLIMIT_FSIZE, &limit);
    RecoveryJournal::Options o = options();
    o.syncEvery = std::chrono::milliseconds(0);
    RecoveryJournal j(o);
    for (size_t r = 0; r < t.count(); ++r) {
      j.append(t.fields(r));
      j.flush();
    }
    j.close(false);
    auto left = claimLeftJournals(folder_, kPlain);
    const bool kept = left.size() == 1 && left[0]->count() > 10 && left[0]->count() < t.count();
    std::exit(troubles_ == 1 && kept && troubleText_.find("too large") != std::string::npos ? 0
                                                                                            : 1);
  }

  std::string base_, folder_;
  std::atomic<int> troubles_{0};
  std::string troubleText_;
};

TEST_F(Journal, HoldsWhatASaveWritesAndGoesAtACleanEnd) {
  RecordTable t;
  fill(t, 1, 3);
  std::string path;
  {
    RecoveryJournal j(options());
    EXPECT_EQ(j.path(), "");  // nothing made before the first record
    for (size_t r = 0; r < t.count(); ++r) j.append(t.fields(r));
    j.flush();
    path = j.path();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.rfind(folder_ + "/window-", 0), 0u) << path;
    SaveOptions o;
    o.timeText = kPlain;
    EXPECT_EQ(readFile(path), textFileBytes(t, o));
    // Open Data reads it.
    RecordTable back;
    EXPECT_EQ(loadRecordFile(back, path, {std::nullopt, kPlain, {}, {}}), std::nullopt);
    EXPECT_EQ(back.count(), 3u);
  }
  EXPECT_NE(access(path.c_str(), F_OK), 0) << "a clean end removes the journal";
  EXPECT_EQ(troubles_, 0);
}

TEST_F(Journal, EmptiedByClearAndGoesOnWithLaterRecords) {
  RecordTable t;
  fill(t, 1, 4);
  RecoveryJournal j(options());
  j.append(t.fields(0));
  j.append(t.fields(1));
  j.flush();
  j.clear();
  j.flush();
  EXPECT_EQ(readFile(j.path()), "");
  j.append(t.fields(2));
  j.append(t.fields(3));
  j.flush();
  EXPECT_EQ(readFile(j.path()), kHeader +
                                    "3\t01:00:03\t3.5\tM\xA6\xB8\tIR 1000V\tNULL\r\n"
                                    "4\t01:00:04\t4.5\tM\xA6\xB8\tIR 1000V\tNULL\r\n");
}

TEST_F(Journal, ARunningProgramsJournalIsNeverListedAndAKeptOneIs) {
  RecordTable t;
  fill(t, 1, 5);
  RecoveryJournal window(options(JournalKind::Window));
  RecoveryJournal log(options(JournalKind::Log));
  for (size_t r = 0; r < 2; ++r) window.append(t.fields(r));
  for (size_t r = 2; r < 5; ++r) log.append(t.fields(r));
  window.flush();
  log.flush();
  EXPECT_NE(window.path(), log.path());
  EXPECT_TRUE(claimLeftJournals(folder_, kPlain).empty());

  const std::string logPath = log.path();
  log.close(false);  // kept, as after a failed save
  {
    auto left = claimLeftJournals(folder_, kPlain);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0]->path(), logPath);
    EXPECT_EQ(left[0]->kind(), JournalKind::Log);
    EXPECT_EQ(left[0]->count(), 3u);
    EXPECT_EQ(left[0]->firstMs(), 3603000);
    EXPECT_EQ(left[0]->lastMs(), 3605000);
    // Claimed: another look finds it held.
    EXPECT_TRUE(claimLeftJournals(folder_, kPlain).empty());
  }
  EXPECT_EQ(claimLeftJournals(folder_, kPlain).size(), 1u);
}

TEST_F(Journal, ACutLastLineAndADamagedTailAreLeftOut) {
  ASSERT_EQ(system(("mkdir -p '" + folder_ + "'").c_str()), 0);
  const std::string lines = kHeader +
                            "1\t01:00:01\t1.5\tV\tDCV\tNULL\r\n"
                            "2\t01:00:02\t2.5\tV\tDCV\tNULL\r\n";
  const struct {
    const char* what;
    std::string bytes;
    size_t count;
  } cases[] = {
      {"whole", lines, 2},
      {"cut in a text", lines + "3\t01:00:03\t3.", 2},
      {"cut before the line feed", lines + "3\t01:00:03\t3.5\tV\tDCV\tNULL\r", 2},
      {"zeros after a power cut", lines + std::string(4096, '\0'), 2},
      // The zeros cost their own line; the record after them is read.
      {"zeros in the middle", lines + std::string(10, '\0') + "\r\n3\t01:00:03\r\n", 3},
      {"only a header", kHeader, 0},
      {"empty", "", 0},
  };
  for (const auto& c : cases) {
    const std::string path = folder_ + "/log-20261212-101010-42.txt";
    writeFile(path, c.bytes);
    auto left = claimLeftJournals(folder_, kPlain);
    if (c.count == 0) {
      EXPECT_TRUE(left.empty()) << c.what;
      EXPECT_NE(access(path.c_str(), F_OK), 0) << c.what << ": a journal without records goes";
      continue;
    }
    ASSERT_EQ(left.size(), 1u) << c.what;
    EXPECT_EQ(left[0]->id(), "log-20261212-101010-42");
    EXPECT_EQ(left[0]->count(), c.count) << c.what;
    RecordTable t;
    EXPECT_EQ(left[0]->loadInto(t), c.count) << c.what;
    ASSERT_EQ(t.count(), c.count) << c.what;
    EXPECT_EQ(t.record(1), (Record{2, 3602000, {"2.5", "V", "DCV", "NULL"}})) << c.what;
  }
}

TEST_F(Journal, OtherTimeFormsReadAndAJournalThatReadsInNoneIsListedAsDamaged) {
  ASSERT_EQ(system(("mkdir -p '" + folder_ + "'").c_str()), 0);
  const std::string twelve = folder_ + "/window-20261212-101010-7.txt";
  writeFile(twelve, kHeader + "1\t01:00:01 PM\t1.5\tV\tDCV\tNULL\r\n");
  const std::string unreadable = folder_ + "/window-20261212-101010-8.txt";
  const std::string bytes = kHeader + "1\tat one\t1.5\tV\tDCV\tNULL\r\n2\tat two\r\n";
  writeFile(unreadable, bytes);
  for (int look = 0; look < 2; ++look) {
    auto left = claimLeftJournals(folder_, kPlain);
    ASSERT_EQ(left.size(), 2u) << "look " << look;
    const auto& read = left[0]->path() == twelve ? left[0] : left[1];
    const auto& none = left[0]->path() == twelve ? left[1] : left[0];
    EXPECT_EQ(read->firstMs(), 13 * 3600000 + 1000);
    RecordTable t;
    EXPECT_EQ(read->loadInto(t), 1u);
    ASSERT_EQ(none->path(), unreadable);
    EXPECT_EQ(none->count(), 0u);
    EXPECT_EQ(none->size(), bytes.size());
    EXPECT_EQ(none->damagedText(), "2 damaged lines skipped: lines 2, 3");
    EXPECT_EQ(none->loadInto(t), 0u);
    EXPECT_EQ(readFile(unreadable), bytes) << "never changed nor removed";
  }
}

// Journals loaded by Open stay as they are, claimed by the journal that took them over: never
// copied, so that a kill at any moment offers each record once. They go when it is emptied or
// removed, and come back as they were when it is kept.
TEST_F(Journal, TakenOverJournalsStayAsTheyAreUntilEmptiedOrRemoved) {
  RecordTable t;
  fill(t, 1, 3);
  const std::string damagedLine = "x\r\n";
  const struct {
    const char* what;
    bool damaged;     // the old journal has a line that does not read
    const char* end;  // "clear", "clear first", "remove" or "keep"
    bool goneBefore;  // the old journal goes before the end
    bool stays;       // the old journal is still there after the end, and offered again
  } cases[] = {
      {"emptied (a save)", false, "clear", true, false},
      {"emptied, lines of it damaged", true, "clear", true, false},
      {"emptied before the hand-over", false, "clear first", false, false},
      {"a clean end", false, "remove", false, false},
      {"a clean end, lines of it damaged", true, "remove", false, false},
      {"kept", false, "keep", false, true},
      {"kept, lines of it damaged", true, "keep", false, true},
  };
  for (const auto& c : cases) {
    const std::string end = c.end;
    std::string oldPath, oldBytes;
    {
      RecoveryJournal old(options());
      old.append(t.fields(0));
      old.append(t.fields(1));
      old.flush();
      oldPath = old.path();
      old.close(false);
    }
    if (c.damaged) std::ofstream(oldPath, std::ios::binary | std::ios::app) << "x\r\n";
    oldBytes = readFile(oldPath);
    {
      RecoveryJournal now(options());
      now.append(t.fields(2));  // recorded here
      auto left = claimLeftJournals(folder_, kPlain);
      ASSERT_EQ(left.size(), 1u) << c.what;
      RecordTable table;
      left[0]->loadInto(table);
      if (end == "clear first") now.clear();
      now.takeOver(std::move(left));
      if (end == "clear") now.clear();
      now.flush();
      EXPECT_TRUE(claimLeftJournals(folder_, kPlain).empty()) << c.what << ": held";
      EXPECT_EQ(access(oldPath.c_str(), F_OK) != 0, c.goneBefore) << c.what;
      if (!c.goneBefore) {
        EXPECT_EQ(readFile(oldPath), oldBytes) << c.what;
      }
      EXPECT_EQ(readFile(now.path()).find("\t1.5\t"), std::string::npos)
          << c.what << ": never copied";
      now.close(end != "keep");
    }
    auto left = claimLeftJournals(folder_, kPlain);
    size_t offered = 0;
    for (const auto& j : left) {
      RecordTable back;
      offered += j->loadInto(back);
    }
    // Each record once: the old ones where they were, the one recorded here in its journal.
    EXPECT_EQ(offered, end == "keep" ? 3u : 0u) << c.what;
    EXPECT_EQ(access(oldPath.c_str(), F_OK) == 0, c.stays) << c.what;
    if (c.stays) {
      EXPECT_EQ(readFile(oldPath), oldBytes) << c.what;
    }
    const std::string aside = oldPath + ".damaged";
    EXPECT_EQ(access(aside.c_str(), F_OK) == 0, c.damaged && !c.stays) << c.what;
    if (c.damaged && !c.stays) {
      EXPECT_EQ(readFile(aside), oldBytes) << c.what;
    }
    for (const auto& j : left) j->remove();
    ::unlink(aside.c_str());
  }
}

TEST_F(Journal, AFolderThatCannotBeMadeIsReportedOnceAndRecordingGoesOn) {
  // A folder below a regular file can never be made, whoever runs the test.
  writeFile(base_ + "/plain", "x");
  folder_ = base_ + "/plain/kx3816";
  RecordTable t;
  fill(t, 1, 50);
  RecoveryJournal j(options());
  for (size_t r = 0; r < t.count(); ++r) {
    j.append(t.fields(r));
    if (r % 10 == 0) j.flush();
  }
  j.clear();
  j.append(t.fields(0));
  j.flush();
  EXPECT_EQ(troubles_, 1);
  EXPECT_NE(troubleText_.find(folder_), std::string::npos) << troubleText_;
  EXPECT_NE(troubleText_.find("Not a directory"), std::string::npos) << troubleText_;
  EXPECT_EQ(j.path(), "");
}

TEST_F(Journal, AFullDiskIsReportedOnceAndWhatIsThereStillReads) {
  RecordTable t;
  fill(t, 1, 400);
  EXPECT_EXIT(journalUntilTheDiskIsFull(t), ::testing::ExitedWithCode(0), "");
}

TEST_F(Journal, FolderFollowsXdgStateHome) {
  const char* oldState = getenv("XDG_STATE_HOME");
  const char* oldHome = getenv("HOME");
  const std::string keepState = oldState ? oldState : "", keepHome = oldHome ? oldHome : "";
  setenv("XDG_STATE_HOME", "/x/state", 1);
  setenv("HOME", "/home/u", 1);
  EXPECT_EQ(journalFolder(), "/x/state/kx3816");
  setenv("XDG_STATE_HOME", "relative", 1);  // not absolute: not used
  EXPECT_EQ(journalFolder(), "/home/u/.local/state/kx3816");
  unsetenv("XDG_STATE_HOME");
  EXPECT_EQ(journalFolder(), "/home/u/.local/state/kx3816");
  oldState ? setenv("XDG_STATE_HOME", keepState.c_str(), 1) : unsetenv("XDG_STATE_HOME");
  oldHome ? setenv("HOME", keepHome.c_str(), 1) : unsetenv("HOME");
}

TEST_F(Journal, ADamagedLineCostsThatLineOnlyAndIsNamedByItsNumber) {
  ASSERT_EQ(system(("mkdir -p '" + folder_ + "'").c_str()), 0);
  // Records 1 to 8 on lines 2 to 9.
  std::vector<std::string> good;
  for (int i = 1; i <= 8; ++i)
    good.push_back(std::to_string(i) + "\t01:00:0" + std::to_string(i) + "\t" + std::to_string(i) +
                   ".5\tV\tDCV\tNULL\r\n");
  const auto with = [&](std::vector<std::pair<size_t, std::string>> damage,
                        const std::string& header = kHeader) {
    std::vector<std::string> lines = good;
    for (const auto& [record, bytes] : damage) lines[record - 1] = bytes;
    std::string all = header;
    for (const auto& l : lines) all += l;
    return all;
  };
  // A block of zeros from the start into record 3's line, as a power cut can leave one.
  std::string zeroedStart = with({});
  zeroedStart.replace(0, zeroedStart.find("3\t01:00:03") + 4,
                      std::string(zeroedStart.find("3\t01:00:03") + 4, '\0'));
  const struct {
    const char* what;
    std::string bytes;
    std::vector<int32_t> numbers;  // of the records read
    const char* damaged;
  } cases[] = {
      {"a garbled time on line 5",
       with({{4, "4\t01:\xFF\xFE:04\t4.5\tV\tDCV\tNULL\r\n"}}),
       {1, 2, 3, 5, 6, 7, 8},
       "1 damaged line skipped: line 5"},
      {"zeros over line 5",
       with({{4, std::string("4\t01:00") + std::string(9, '\0') + "\r\n"}}),
       {1, 2, 3, 5, 6, 7, 8},
       "1 damaged line skipped: line 5"},
      {"an empty line 5",
       with({{4, "\r\n"}}),
       {1, 2, 3, 5, 6, 7, 8},
       "1 damaged line skipped: line 5"},
      {"seven parts on line 3 and no number on line 8",
       with({{2, "2\t01:00:02\t2.5\tV\tDCV\tNULL\tx\r\n"}, {7, "\t01:00:07\t7.5\r\n"}}),
       {1, 3, 4, 5, 6, 8},
       "2 damaged lines skipped: lines 3, 8"},
      {"the first record",
       with({{1, "one\t01:00:01\r\n"}}),
       {2, 3, 4, 5, 6, 7, 8},
       "1 damaged line skipped: line 2"},
      {"none", with({}), {1, 2, 3, 4, 5, 6, 7, 8}, ""},
      // The first line is the header or a damaged line like any other, never passed over unread.
      {"the header's line break lost",
       with({}, kHeader.substr(0, kHeader.size() - 2)),
       {2, 3, 4, 5, 6, 7, 8},
       "1 damaged line skipped: line 1"},
      {"the header's line feed lost: its CR ends it",
       with({}, kHeader.substr(0, kHeader.size() - 1)),
       {1, 2, 3, 4, 5, 6, 7, 8},
       ""},
      {"zeros over the header and the first records",
       zeroedStart,
       {4, 5, 6, 7, 8},
       "1 damaged line skipped: line 1"},
      {"another header",
       with({}, "No.\tTime\r\n"),
       {1, 2, 3, 4, 5, 6, 7, 8},
       "1 damaged line skipped: line 1"},
      {"a header with a seventh part",
       with({}, kHeader.substr(0, kHeader.size() - 2) + "\tx\r\n"),
       {1, 2, 3, 4, 5, 6, 7, 8},
       "1 damaged line skipped: line 1"},
      {"records from the first line on", with({}, ""), {1, 2, 3, 4, 5, 6, 7, 8}, ""},
  };
  for (const auto& c : cases) {
    const std::string path = folder_ + "/window-20261212-101010-42.txt";
    writeFile(path, c.bytes);
    auto left = claimLeftJournals(folder_, kPlain);
    ASSERT_EQ(left.size(), 1u) << c.what;
    EXPECT_EQ(left[0]->count(), c.numbers.size()) << c.what;
    EXPECT_EQ(left[0]->damagedText(), c.damaged) << c.what;
    RecordTable t;
    EXPECT_EQ(left[0]->loadInto(t), c.numbers.size()) << c.what;
    std::vector<int32_t> numbers;
    for (size_t r = 0; r < t.count(); ++r) {
      numbers.push_back(t.no(r).value_or(-1));
      EXPECT_EQ(t.timeMs(r), 3600000 + numbers.back() * 1000) << c.what;
    }
    EXPECT_EQ(numbers, c.numbers) << c.what;
    // Retired once its records are safe: kept aside when lines of it did not read.
    ASSERT_TRUE(left[0]->retire()) << c.what;
    EXPECT_NE(access(path.c_str(), F_OK), 0) << c.what;
    EXPECT_EQ(access(left[0]->damagedPath().c_str(), F_OK) == 0, c.damaged[0] != '\0') << c.what;
    EXPECT_EQ(readFile(left[0]->damagedPath()), c.damaged[0] ? c.bytes : "") << c.what;
    left.clear();
    EXPECT_TRUE(claimLeftJournals(folder_, kPlain).empty())
        << c.what << ": a kept one is not listed";
    ::unlink((path + ".damaged").c_str());
  }
  // Many: the first ten named.
  std::string many = kHeader;
  for (int i = 1; i <= 12; ++i) many += "x\r\n";
  writeFile(folder_ + "/log-20261212-101010-43.txt", many + good[0]);
  auto left = claimLeftJournals(folder_, kPlain);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0]->count(), 1u);
  EXPECT_EQ(left[0]->damagedText(),
            "12 damaged lines skipped: lines 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 and 2 more");
}

// A journal's first line read in pieces of every size: a line begun in one piece and ended in
// a later one reads as it does whole, the header passed over and any other first line read.
TEST(JournalHeader, TheFirstLineReadsTheSameInPiecesOfAnySize) {
  const std::string r1 = "1\t01:00:01\t1.5\tV\tDCV\tNULL\r\n",
                    r2 = "2\t01:00:02\t2.5\tV\tDCV\tNULL\r\n";
  const std::string bare = kHeader.substr(0, kHeader.size() - 2);
  const struct {
    const char* what;
    std::string bytes;
    std::vector<int32_t> numbers;
    std::vector<uint64_t> damaged;
  } cases[] = {
      {"the header", kHeader + r1 + r2, {1, 2}, {}},
      {"the header alone, without its line break", bare, {}, {}},
      {"the header's line break lost", bare + r1 + r2, {2}, {1}},
      {"zeros over the header and into record 1",
       std::string(kHeader.size() + 5, '\0') + r1.substr(5) + r2,
       {2},
       {1}},
      {"the header with a zero byte", "Measurement\0No." + kHeader.substr(15) + r1, {1}, {1}},
      {"the header's last part longer", bare + "s\r\n" + r1, {1}, {1}},
      {"a record first", r1 + r2, {1, 2}, {}},
  };
  for (const auto& c : cases) {
    for (size_t piece = 1; piece <= c.bytes.size(); ++piece) {
      RecordTable t;
      TextLoader loader(t, kPlain);
      std::vector<uint64_t> damaged;
      loader.checkHeader();
      loader.skipFailingLines([&](uint64_t line) { damaged.push_back(line); });
      for (size_t at = 0; at < c.bytes.size(); at += piece)
        EXPECT_TRUE(loader.feed(std::string_view(c.bytes).substr(at, piece))) << c.what;
      EXPECT_TRUE(loader.finish()) << c.what;
      std::vector<int32_t> numbers;
      for (size_t r = 0; r < t.count(); ++r) numbers.push_back(t.no(r).value_or(-1));
      EXPECT_EQ(numbers, c.numbers) << c.what << ", pieces of " << piece;
      EXPECT_EQ(damaged, c.damaged) << c.what << ", pieces of " << piece;
    }
  }
}

// A power cut right after the first records keeps the journal only when its name is on disk:
// its folder is synced once the journal is made there, and so is the folder above each folder
// made for it.
TEST_F(Journal, TheFolderIsSyncedOnceTheJournalIsMadeInIt) {
  struct FolderSync {
    ino_t folder;
    size_t journals;  // journals in it at the time
  };
  std::mutex mutex;
  std::vector<FolderSync> syncs;
  RecoveryJournal::Options o = options();
  o.syncFolder = [&](int fd) {
    struct stat st {};
    EXPECT_EQ(::fstat(fd, &st), 0);
    size_t journals = 0;
    if (DIR* d = ::fdopendir(::dup(fd))) {
      while (const dirent* e = ::readdir(d))
        journals += std::string(e->d_name).rfind("window-", 0) == 0;
      ::closedir(d);
    }
    std::lock_guard lock(mutex);
    syncs.push_back({st.st_ino, journals});
    return ::fsync(fd);
  };
  const auto inode = [](const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_ino;
  };
  const auto synced = [&](const std::string& path) {
    std::lock_guard lock(mutex);
    const ino_t ino = inode(path);
    return std::count_if(syncs.begin(), syncs.end(),
                         [&](const FolderSync& s) { return s.folder == ino && s.journals > 0; });
  };
  RecordTable t;
  fill(t, 1, 4);
  {
    RecoveryJournal j(o);
    j.append(t.fields(0));
    j.flush();
    ASSERT_FALSE(j.path().empty());
    EXPECT_EQ(synced(folder_), 1) << "the journal's folder, with the journal in it";
    std::lock_guard lock(mutex);
    // "state" and "kx3816" were made: their names are in the folders above them.
    for (const std::string& above : {base_, base_ + "/state"})
      EXPECT_EQ(std::count_if(syncs.begin(), syncs.end(),
                              [&](const FolderSync& s) { return s.folder == inode(above); }),
                1)
          << above;
  }
  // Emptied and written again, the file stays: no sync more. A journal made in a folder there
  // is already: that folder only.
  syncs.clear();
  {
    RecoveryJournal j(o);
    j.append(t.fields(1));
    j.flush();
    j.clear();
    j.append(t.fields(2));
    j.flush();
    std::lock_guard lock(mutex);
    ASSERT_EQ(syncs.size(), 1u);
    EXPECT_EQ(syncs[0].folder, inode(folder_));
    EXPECT_EQ(syncs[0].journals, 1u);
  }
}

// Sets a file's modification time to a local date and time.
void touchAt(const std::string& path, int year, int month, int day, int h, int m, int sec) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = h;
  tm.tm_min = m;
  tm.tm_sec = sec;
  tm.tm_isdst = -1;
  const timespec when[2] = {{std::mktime(&tm), 0}, {std::mktime(&tm), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), when, 0), 0);
}

TEST_F(Journal, TheFirstAndLastRecordsDatesAcrossMidnight) {
  ASSERT_EQ(system(("mkdir -p '" + folder_ + "'").c_str()), 0);
  const auto journal = [](std::vector<const char*> times) {
    std::string all = kHeader;
    int no = 1;
    for (const char* t : times) all += std::to_string(no++) + "\t" + t + "\t1.5\tV\tDCV\tNULL\r\n";
    return all;
  };
  const struct {
    const char* what;
    std::string bytes;
    int changedDay, changedH, changedM;  // of December 2026
    int firstDay, lastDay;
  } cases[] = {
      {"one evening", journal({"21:03:04", "21:45:10"}), 13, 21, 45, 13, 13},
      {"across midnight", journal({"23:00:00", "23:59:59", "00:00:01", "04:26:40"}), 14, 4, 26, 13,
       14},
      {"two midnights", journal({"23:00:00", "12:00:00", "23:30:00", "01:00:00"}), 15, 1, 0, 13,
       15},
      {"written before midnight, changed after", journal({"22:00:00", "23:59:59"}), 14, 0, 0, 13,
       13},
      {"the clock put back an hour is no midnight", journal({"02:59:00", "02:01:00"}), 13, 2, 1, 13,
       13},
  };
  for (const auto& c : cases) {
    const std::string path = folder_ + "/log-20261213-210000-42.txt";
    writeFile(path, c.bytes);
    touchAt(path, 2026, 12, c.changedDay, c.changedH, c.changedM, 30);
    auto left = claimLeftJournals(folder_, kPlain);
    ASSERT_EQ(left.size(), 1u) << c.what;
    EXPECT_EQ(left[0]->firstDate(), shortDateText(2026, 12, c.firstDay)) << c.what;
    EXPECT_EQ(left[0]->lastDate(), shortDateText(2026, 12, c.lastDay)) << c.what;
  }
}

// A kill keeps the page cache, so only the syncs themselves show that records reach the disk:
// every record is covered by a sync within a second of its append, and the syncs are spaced
// (one takes what arrived meanwhile).
TEST_F(Journal, EveryRecordIsSyncedWithinASecondOfItsAppend) {
  using Clock = std::chrono::steady_clock;
  struct Sync {
    Clock::time_point at;
    off_t size;  // of the file when it was synced
  };
  std::mutex mutex;
  std::vector<Sync> syncs;
  RecoveryJournal::Options o = options();
  o.syncEvery = std::chrono::milliseconds(300);
  o.syncFile = [&](int fd) {
    struct stat st {};
    ::fstat(fd, &st);
    {
      std::lock_guard lock(mutex);
      syncs.push_back({Clock::now(), st.st_size});
    }
    return ::fdatasync(fd);
  };
  RecordTable t;
  fill(t, 1, 30);
  std::vector<Clock::time_point> appended;
  RecoveryJournal j(o);
  const Clock::time_point start = Clock::now();
  for (size_t r = 0; r < t.count(); ++r) {
    j.append(t.fields(r));
    appended.push_back(Clock::now());
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));  // no close: a kill could come now
  const Clock::time_point end = Clock::now();
  // Where each record's line ends in the file.
  const std::string bytes = readFile(j.path());
  std::vector<size_t> lineEnds;
  for (size_t at = bytes.find("\r\n"); at != std::string::npos; at = bytes.find("\r\n", at + 2))
    lineEnds.push_back(at + 2);
  ASSERT_EQ(lineEnds.size(), t.count() + 1);  // the header first
  std::lock_guard lock(mutex);
  for (size_t r = 0; r < t.count(); ++r) {
    const auto covering = std::find_if(syncs.begin(), syncs.end(), [&](const Sync& s) {
      return s.at >= appended[r] && static_cast<size_t>(s.size) >= lineEnds[r + 1];
    });
    ASSERT_NE(covering, syncs.end()) << "record " << r + 1 << " never synced";
    EXPECT_LE(covering->at - appended[r], std::chrono::seconds(1)) << "record " << r + 1;
  }
  const auto spaced = (end - start) / std::chrono::milliseconds(300);
  EXPECT_LE(syncs.size(), static_cast<size_t>(spaced) + 2) << "a sync for every record";
  j.close(false);
}

}  // namespace
}  // namespace kx
