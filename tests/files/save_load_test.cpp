// Saving and loading record files on disk: what a failed save or load leaves behind.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "files/OutBuffer.h"
#include "files/RecordFiles.h"
#include "files/TextFile.h"
#include "tests/files/TextCutCases.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

const TimeText kPlain("%H:%M:%S");

class FilesOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "kx-files-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  static std::string read(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void write(const std::string& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
  }
  static void fill(RecordTable& t, int n, const std::string& value = "1.234") {
    for (int i = 1; i <= n; ++i) t.append(i, i % 86400 * 1000, value, "M\xA6\xB8", "IR:500V", "PI");
  }
  size_t entries() const {
    return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), {}));
  }

  static SaveOptions plain() {
    SaveOptions o;
    o.timeText = kPlain;
    return o;
  }
  static LoadOptions plainLoad() {
    LoadOptions o;
    o.timeText = kPlain;
    return o;
  }

  fs::path dir_;
};

TEST_F(FilesOnDisk, SavesEachFormByExtensionAndLoadsItBack) {
  RecordTable t;
  fill(t, 3);
  for (const char* name : {"run1.xls", "run1.txt", "RUN1.XML", "run1.xml.txt", "run1"}) {
    ASSERT_EQ(saveRecordFile(t, path(name), plain()), std::nullopt) << name;
    const bool xml = recordFileForm(name) == RecordFileForm::XmlPacket;
    EXPECT_EQ(read(path(name)), xml ? xmlPacketBytes(t) : textFileBytes(t, plain())) << name;
    RecordTable back;
    back.append(100, 0, "earlier", "", "", "");
    ASSERT_EQ(loadRecordFile(back, path(name), plainLoad()), std::nullopt) << name;
    // A packet replaces the content; text adds after it.
    EXPECT_EQ(back.count(), xml ? 3u : 4u) << name;
    EXPECT_EQ(back.no(back.count() - 1), 3) << name;
  }
  EXPECT_EQ(entries(), 5u) << "no temporary file left behind";
}

// A saved text file is its header and each record's line as the recovery journal writes it
// line by line, for time formats shorter and longer than a short copy, over more distinct texts
// and lines than one piece of output holds.
TEST_F(FilesOnDisk, SavedTextLinesAreTheJournalsLines) {
  const char* texts[] = {"",         "  ",        " a b ",    "x\ty\r\nz", "12345678901234567890",
                         "\xB2\xE2", "M\xA6\xB8", "\x01\x02", "NULL"};
  RecordTable t;
  for (int i = 0; i < 120'000; ++i) {
    std::array<std::optional<std::string_view>, 4> f;
    const std::string distinct = std::to_string(i * 31);
    f[0] = distinct;
    for (int k = 1; k < 4; ++k) f[k] = texts[(i + k * 5) % std::size(texts)];
    if (i % 7 == 0) f[i % 4].reset();
    const std::optional<int32_t> no =
        i % 9 == 1 ? std::nullopt
                   : std::optional<int32_t>(i % 5 == 0 ? INT32_MIN + i : INT32_MAX - i);
    const std::optional<int32_t> time =
        i % 11 == 2 ? std::nullopt : std::optional<int32_t>(i * 997 % kMsPerDay);
    t.append(no, time, f);
  }
  for (const char* format :
       {"%H:%M:%S", " %H ", "%H hours, %M minutes and %S seconds of the day"}) {
    SCOPED_TRACE(format);
    SaveOptions o;
    o.timeText = TimeText(format);
    std::string want = textFileHeader();
    for (size_t r = 0; r < t.count(); ++r) appendTextLine(want, t.fields(r), *o.timeText);
    ASSERT_FALSE(saveRecordFile(t, path("lines.xls"), o));
    EXPECT_TRUE(read(path("lines.xls")) == want);
  }
}

TEST_F(FilesOnDisk, OverwritingKeepsTheFilesPermissions) {
  write(path("a.xls"), "old");
  ASSERT_EQ(::chmod(path("a.xls").c_str(), 0640), 0);
  RecordTable t;
  fill(t, 1);
  ASSERT_EQ(saveRecordFile(t, path("a.xls"), plain()), std::nullopt);
  EXPECT_EQ(fs::status(path("a.xls")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(read(path("a.xls")), textFileBytes(t, plain()));
}

TEST_F(FilesOnDisk, SavingThroughALinkWritesTheFileItNames) {
  write(path("real.txt"), "old");
  fs::create_symlink(path("real.txt"), path("link.txt"));
  RecordTable t;
  fill(t, 2);
  ASSERT_EQ(saveRecordFile(t, path("link.txt"), plain()), std::nullopt);
  EXPECT_TRUE(fs::is_symlink(path("link.txt")));
  EXPECT_EQ(read(path("real.txt")), textFileBytes(t, plain()));
}

TEST_F(FilesOnDisk, FailedSaveShowsTheFormsMessage) {
  fs::create_directory(path("folder.xls"));
  fs::create_directory(path("folder.xml"));
  RecordTable t;
  fill(t, 2);
  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      {path("missing/run1.xls"), "Could not save table to specified file: " +
                                     path("missing/run1.xls") + "\nNo such file or directory"},
      {path("folder.xls"),
       "Could not save table to specified file: " + path("folder.xls") + "\nIs a directory"},
      {path("missing/run1.xml"),
       "Cannot create file \"" + path("missing/run1.xml") + "\". No such file or directory"},
      {path("folder.xml"), "Cannot create file \"" + path("folder.xml") + "\". Is a directory"},
      {"/dev/full", "Could not save table to specified file: /dev/full\nNo space left on device"},
  };
  for (const auto& c : cases) EXPECT_EQ(saveRecordFile(t, c.path, plain()), c.message) << c.path;
  EXPECT_EQ(entries(), 2u) << "no temporary file left behind";
}

TEST_F(FilesOnDisk, SaveThatRunsOutOfSpaceKeepsTheOldFile) {
  // A file size limit stands in for a full disk: writing past it fails with EFBIG.
  for (const char* name : {"full.xls", "full.xml"}) {
    write(path(name), "the old content");
    RecordTable t;
    fill(t, 20000);
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit small = old;
    small.rlim_cur = 4096;
    auto* previous = ::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto result = saveRecordFile(t, path(name), plain());
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, previous);
    ASSERT_TRUE(result.has_value()) << name;
    EXPECT_EQ(read(path(name)), "the old content") << name;
  }
  EXPECT_EQ(entries(), 2u) << "no temporary file left behind";
}

TEST_F(FilesOnDisk, FailedLoadsChangeWhatTheyMust) {
  write(path("broken.xml"), xmlPacketBytes(RecordTable()).substr(0, 60));
  write(path("empty.xls"), "");
  write(path("blank.txt"), "header\r\n5\t00:00:01\r\n\r\n6\t00:00:02\r\n");
  fs::create_directory(path("folder.txt"));
  const struct {
    std::string path;
    size_t countAfter;  // the table holds one record before
    std::string why;    // after the file's name
  } cases[] = {
      // unchanged, the earlier record included
      {path("broken.xml"), 1, "byte 40: unclosed token"},
      {path("missing.xml"), 1, "No such file or directory"},
      {path("empty.xls"), 1, "the file is empty"},
      {path("missing.txt"), 1, "No such file or directory"},
      {path("folder.txt"), 1, "is a folder"},
      // an endless device: its first byte ends the text
      {"/dev/zero", 1, "line 1: a zero byte"},
      // the line before the blank one stays
      {path("blank.txt"), 2, "line 3: No is not a number"},
  };
  for (const auto& c : cases) {
    RecordTable t;
    t.append(1, 0, "kept", "", "", "");
    EXPECT_EQ(loadRecordFile(t, c.path, plainLoad()), "Failed to Load File!") << c.path;
    EXPECT_EQ(t.count(), c.countAfter) << c.path;
    EXPECT_EQ(t.text(0, Field::Value), "kept") << c.path;
    // The same load, explained: the file, where in it and why, under the window's text.
    RecordTable again;
    const auto failure = loadRecordFileExplained(again, c.path, plainLoad());
    ASSERT_TRUE(failure.has_value()) << c.path;
    EXPECT_EQ(failure->text(), "Failed to Load File!\n" + c.path + ": " + c.why);
  }
}

TEST_F(FilesOnDisk, OneGigabyteOneLineFileIsOnlyAHeader) {
  const std::string p = path("huge.txt");
  {
    std::FILE* f = std::fopen(p.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const std::string block(1 << 20, 'A');
    for (int i = 0; i < 1024; ++i)
      ASSERT_EQ(std::fwrite(block.data(), 1, block.size(), f), block.size());
    std::fclose(f);
  }
  RecordTable t;
  t.append(1, 0, "kept", "", "", "");
  EXPECT_EQ(loadRecordFile(t, p, plainLoad()), std::nullopt);
  EXPECT_EQ(t.count(), 1u);
  // The same line as a record line: its text is cut, its No does not convert.
  {
    std::FILE* f = std::fopen(p.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::fputs("h\n", f);
    std::fclose(f);
  }
  EXPECT_EQ(loadRecordFile(t, p, plainLoad()), "Failed to Load File!");
  EXPECT_EQ(t.count(), 1u);
  fs::remove(p);
}

// A file that another program changes while it is loaded: the load ends there like a failing
// line, the text file's earlier lines kept, the data packet's table untouched. The change comes
// between two reads of the loader, so each case happens the same way every time.
TEST_F(FilesOnDisk, FileThatChangesDuringTheLoadEndsIt) {
  RecordTable big;
  fill(big, 100000);  // a few pieces of the loader's reads
  const std::string text = textFileBytes(big, plain());
  const std::string packet = xmlPacketBytes(big);
  ASSERT_GT(text.size(), 3u << 20);
  const struct {
    const char* what;
    const char* name;
    std::function<void(const std::string&)> change;
  } cases[] = {
      {"shrinks", "a.xls", [](const std::string& p) { ::truncate(p.c_str(), 1 << 20); }},
      {"shrinks", "a.xml", [](const std::string& p) { ::truncate(p.c_str(), 1 << 20); }},
      {"grows", "a.xls",
       [](const std::string& p) { std::ofstream(p, std::ios::app) << "1\t00:00:01\r\n"; }},
      {"is rewritten in place", "a.xls",
       [&](const std::string& p) {
         std::fstream(p, std::ios::in | std::ios::out | std::ios::binary) << "x";
         // The modification time as a clock with a coarse tick could leave it.
         struct timeval times[2] = {{1000000000, 0}, {1000000000, 0}};
         ::utimes(p.c_str(), times);
       }},
  };
  for (const auto& c : cases) {
    const std::string p = path(c.name);
    const bool xml = recordFileForm(p) == RecordFileForm::XmlPacket;
    write(p, xml ? packet : text);
    RecordTable t;
    t.append(1, 0, "kept", "", "", "");
    LoadOptions o = plainLoad();
    bool changed = false;
    o.afterRead = [&](uint64_t) {
      if (!std::exchange(changed, true)) c.change(p);
    };
    EXPECT_EQ(loadRecordFile(t, p, o), "Failed to Load File!") << c.what << " " << c.name;
    EXPECT_TRUE(changed);
    EXPECT_EQ(t.text(0, Field::Value), "kept") << c.what << " " << c.name;
    if (xml) {
      EXPECT_EQ(t.count(), 1u) << c.what << " " << c.name;
    } else {
      // The lines of the piece read before the change are in; the rest is not.
      EXPECT_GT(t.count(), 1000u) << c.what;
      EXPECT_LT(t.count(), 100001u) << c.what;
      EXPECT_EQ(t.no(t.count() - 1), static_cast<int32_t>(t.count() - 1)) << c.what;
    }
  }
}

// A text file is read and parsed on a second thread, piece by piece, while the loading thread
// fills the table: the result must be what the loader gives with the bytes handed over whole,
// wherever lines, line ends and failing lines fall against the pieces, read from a file or a
// pipe.
TEST_F(FilesOnDisk, TextReadOnASecondThreadLoadsWhatTheLoaderReadsWhole) {
  using namespace std::string_literals;
  const std::string header = "Measurement No.\tTime\tValue\tUnit\tFunction\tRemark\r\n";
  // Lines from `first` on until the text reaches `size` bytes; the last line is padded to end
  // there exactly (its value text grows).
  const auto linesUpTo = [](std::string& text, size_t size, int first) {
    for (int i = first;; ++i) {
      std::string line = std::to_string(i) + "\t01:02:03\tv" + std::to_string(i % 977) +
                         "\tM\xA6\xB8\tIR:500V\tPI\r\n";
      if (text.size() + line.size() + 60 < size) {
        text += line;
        continue;
      }
      line = std::to_string(i) + "\t01:02:03\t";
      const size_t tail = std::string("\tV\tf\tr\r\n").size();
      line += std::string(size - text.size() - line.size() - tail, 'x') + "\tV\tf\tr\r\n";
      text += line;
      return i + 1;
    }
  };
  const size_t piece = kFileIoChunk;
  // header, lines to `at`, then `middle`, then lines for two more pieces.
  const auto around = [&](size_t at, const std::string& middle) {
    std::string text = header;
    const int next = linesUpTo(text, at, 1);
    text += middle;
    linesUpTo(text, text.size() + 2 * piece + 12345, next + 1);
    return text;
  };
  const std::string good = "777\t02:03:04\tgood\tV\tf\tr\r\n";
  const std::string bad = "778\t25:00:00\tbad\tV\tf\tr\r\n";
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"a line ends at the end of a piece", around(piece, good)},
      {"CR at the end of a piece, its LF in the next", around(piece - good.size() + 1, good)},
      {"a value text runs over the end of a piece, longer than the table keeps",
       around(piece - 10, "5\t00:00:05\t" + std::string(40, 'y') + "\tV\tf\tr\r\n")},
      {"a number runs over the end of a piece", around(piece - 2, "123456\t00:00:05\r\n")},
      {"a failing line in the first piece", around(piece / 2, bad)},
      {"a failing line in a later piece", around(piece + piece / 2, bad)},
      {"a failing line over the end of a piece", around(piece - 5, bad)},
      {"a failing line as the last one", header + good + "9\tx"},
      {"a zero byte in a later piece", around(piece + 100, "9\t00:00:09\tze\0ro\r\n"s)},
      {"LF and CR alone as line ends", header + "1\t00:00:01\n2\t00:00:02\r3\t00:00:03"},
      {"a tiny file", header + "1"},
      {"a header only", header},
      {"nothing", ""},
  };
  // A pipe that a writer fills from a thread of its own; the loader may stop before the end.
  ::signal(SIGPIPE, SIG_IGN);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RecordTable whole;
    whole.append(1, 0, "kept", "", "", "");
    const bool wholeOk = loadTextBytes(whole, c.bytes, kPlain);
    for (const bool pipe : {false, true}) {
      SCOPED_TRACE(pipe ? "pipe" : "file");
      RecordTable t;
      t.append(1, 0, "kept", "", "", "");
      std::optional<std::string> result;
      if (pipe) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        std::thread writer([&] {
          for (size_t at = 0; at < c.bytes.size();) {
            const ssize_t n = ::write(fds[1], c.bytes.data() + at, c.bytes.size() - at);
            if (n <= 0) break;
            at += static_cast<size_t>(n);
          }
          ::close(fds[1]);
        });
        result = loadRecordFile(t, "/dev/fd/" + std::to_string(fds[0]), plainLoad());
        ::close(fds[0]);
        writer.join();
      } else {
        write(path("t.xls"), c.bytes);
        result = loadRecordFile(t, path("t.xls"), plainLoad());
      }
      EXPECT_EQ(result, wholeOk ? std::nullopt : std::optional<std::string>(kLoadFailedText));
      ASSERT_EQ(t.count(), whole.count());
      for (size_t r = 0; r < t.count(); ++r) ASSERT_EQ(t.record(r), whole.record(r)) << r;
    }
  }
}

// The texts' cuts that the loader given the bytes makes (record_files_test.cpp), made by a file
// on disk too, parsed on the second thread: of a line within one piece and of a line carried
// over from one piece to the next (its texts kept apart from the pieces).
TEST_F(FilesOnDisk, TextsAreCutAtAWholeCharacter) {
  const std::string header = "Measurement No.\tTime\tValue\tUnit\tFunction\tRemark\r\n";
  // Lines that end 30 bytes before the end of the first megabyte: the pieces of a file divide a
  // megabyte, so that one ends 19 bytes into the first text of a line that follows them.
  const size_t lineAt = kFileIoChunk - 30;
  std::string before = header;
  int no = 2;
  for (; before.size() + 100 < lineAt; ++no)
    before += std::to_string(no) + "\t01:02:03\tv\tV\tf\tr\r\n";
  const std::string last = std::to_string(no) + "\t01:02:03\t\tV\tf\tr\r\n";
  before += std::to_string(no) + "\t01:02:03\t" +
            std::string(lineAt - before.size() - last.size(), 'p') + "\tV\tf\tr\r\n";
  ASSERT_EQ(before.size(), lineAt);
  const size_t linesBefore = static_cast<size_t>(no - 1);
  for (const test::TextCutCase& c : test::textCutCases()) {
    SCOPED_TRACE(c.what);
    const std::string line = test::textCutLine(c);
    const struct {
      const char* what;
      std::string bytes;
      size_t row;  // the line's record
    } files[] = {{"in one piece", header + line, 0},
                 {"across two pieces", before + line + "3\t01:02:04\tafter\r\n", linesBefore}};
    for (const auto& f : files) {
      SCOPED_TRACE(f.what);
      write(path("cut.xls"), f.bytes);
      std::vector<uint64_t> pieceEnds;
      LoadOptions o = plainLoad();
      o.afterRead = [&](uint64_t read) { pieceEnds.push_back(read); };
      RecordTable t;
      ASSERT_EQ(loadRecordFile(t, path("cut.xls"), o), std::nullopt);
      ASSERT_GT(t.count(), f.row);
      const Record got = t.record(f.row), expected = test::textCutRecord(c);
      EXPECT_EQ(got.no, expected.no);
      EXPECT_EQ(got.texts, expected.texts);
      if (f.row == 0) continue;
      EXPECT_EQ(t.count(), f.row + 2);
      EXPECT_TRUE(std::any_of(pieceEnds.begin(), pieceEnds.end(), [](uint64_t end) {
        return end == kFileIoChunk;
      })) << "no piece ends 19 bytes into the first text";
    }
  }
}

// A data packet from a pipe or a device is read as it arrives: it loads as from a file, and a
// stream that is no packet fails at its start instead of being read to its end first.
TEST_F(FilesOnDisk, PacketsFromPipesAreReadAsTheyArrive) {
  RecordTable sent;
  fill(sent, 50000);
  sent.append(50001, 0, "a\x01control", "", "", "");  // read as exact bytes
  const std::string packet = xmlPacketBytes(sent);
  const std::string zeros(64u << 20, '\0');
  ::signal(SIGPIPE, SIG_IGN);
  for (const std::string* bytes : {&packet, &zeros}) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::thread writer([&] {
      for (size_t at = 0; at < bytes->size();) {
        const ssize_t n = ::write(fds[1], bytes->data() + at, bytes->size() - at);
        if (n <= 0) break;  // the reader stopped
        at += static_cast<size_t>(n);
      }
      ::close(fds[1]);
    });
    RecordTable t;
    LoadOptions o = plainLoad();
    o.form = RecordFileForm::XmlPacket;
    uint64_t readBytes = 0;
    o.afterRead = [&](uint64_t n) { readBytes = n; };
    const auto failure = loadRecordFileExplained(t, "/dev/fd/" + std::to_string(fds[0]), o);
    ::close(fds[0]);
    writer.join();
    if (bytes == &packet) {
      ASSERT_FALSE(failure.has_value()) << failure->text();
      ASSERT_EQ(t.count(), sent.count());
      EXPECT_EQ(t.record(50000), sent.record(50000));
    } else {
      ASSERT_TRUE(failure.has_value());
      EXPECT_LT(readBytes, 4u << 20);
    }
  }
  // An endless device the same way.
  RecordTable t;
  LoadOptions o = plainLoad();
  o.form = RecordFileForm::XmlPacket;
  uint64_t readBytes = 0;
  o.afterRead = [&](uint64_t n) { readBytes = n; };
  for (const char* device : {"/dev/zero", "/dev/urandom"}) {
    EXPECT_TRUE(loadRecordFileExplained(t, device, o).has_value()) << device;
    EXPECT_LT(readBytes, 4u << 20) << device;
  }
}

// Pipes and endless devices as input: what arrives is read, nothing waits for a writer.
TEST_F(FilesOnDisk, PipesAndDevicesAsInputNeverHang) {
  ASSERT_EQ(::mkfifo(path("pipe.txt").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(path("pipe.xml").c_str(), 0600), 0);
  for (const char* name : {"pipe.txt", "pipe.xml"}) {
    RecordTable t;
    t.append(1, 0, "kept", "", "", "");
    // No writer: nothing arrives, as with an empty file.
    EXPECT_EQ(loadRecordFile(t, path(name), plainLoad()), "Failed to Load File!") << name;
    EXPECT_EQ(t.count(), 1u) << name;
  }

  RecordTable sent;
  fill(sent, 50000);
  const std::string bytes = textFileBytes(sent, plain());
  // The writer opens the pipe after the loader; a loader that read the pipe as empty before
  // the writer connected closes it under the writer (EPIPE here: SIGPIPE is blocked in the
  // writer's thread), and the writer tries again, until all of it went through or the test
  // gives up.
  std::atomic<bool> givenUp{false};
  std::thread writer([&] {
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    // Connects a moment after the loader opened the pipe.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    while (!givenUp) {
      const int fd = ::open(path("pipe.txt").c_str(), O_WRONLY | O_CLOEXEC);
      if (fd < 0) return;
      size_t at = 0;
      while (at < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
        if (n <= 0) break;
        at += static_cast<size_t>(n);
      }
      ::close(fd);
      // More than the pipe holds: all written means all read.
      if (at == bytes.size()) return;
    }
  });
  RecordTable t;
  // Opening does not wait long for the writer; retry until it has connected and sent.
  std::optional<std::string> result;
  int attempts = 0;
  while (attempts++ < 100) {
    t.clear();
    result = loadRecordFile(t, path("pipe.txt"), plainLoad());
    if (!result) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (result) {
    givenUp = true;
    // Lets a writer that waits in its open() go.
    ::close(::open(path("pipe.txt").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  }
  writer.join();
  EXPECT_EQ(result, std::nullopt);
  EXPECT_EQ(t.count(), 50000u);
  // A writer that connects a moment after the loader opened is met at the first attempt.
  EXPECT_EQ(attempts, 1);

  // /dev/urandom ends at its first zero byte, or at the first line that does not convert.
  RecordTable r;
  r.append(1, 0, "kept", "", "", "");
  (void)loadRecordFile(r, "/dev/urandom", plainLoad());
  EXPECT_EQ(r.text(0, Field::Value), "kept");
}

}  // namespace
}  // namespace kx
