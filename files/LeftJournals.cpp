#include "files/LeftJournals.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "files/SafeWriter.h"
#include "files/TextFile.h"

namespace kx {
namespace {

constexpr char kExtension[] = ".txt";
constexpr size_t kPiece = size_t{1} << 20;

bool endsWith(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

std::optional<JournalKind> kindOfName(const std::string& name) {
  if (!endsWith(name, kExtension)) return std::nullopt;
  for (const JournalKind k : {JournalKind::Window, JournalKind::Log}) {
    const std::string prefix = std::string(journalKindName(k)) + "-";
    if (name.compare(0, prefix.size(), prefix) == 0) return k;
  }
  return std::nullopt;
}

constexpr size_t kDamagedNamed = 10;  // damaged lines named by number
constexpr int32_t kHourMs = 3'600'000;

// The records of the complete lines of `fd`, fed to `loader` in pieces; `afterPiece` is called
// after each. False when the file cannot be read (or, without skipping, a line does not read).
template <typename AfterPiece>
bool feedCompleteLines(int fd, TextLoader& loader, AfterPiece afterPiece) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  const auto size = static_cast<uint64_t>(st.st_size);
  std::vector<char> buffer(kPiece);
  // Where the complete lines end: after the last line feed.
  uint64_t complete = 0;
  for (uint64_t at = size; at > 0 && complete == 0;) {
    const uint64_t from = at > kPiece ? at - kPiece : 0;
    const ssize_t n =
        ::pread(fd, buffer.data(), static_cast<size_t>(at - from), static_cast<off_t>(from));
    if (n <= 0) return false;
    for (ssize_t i = n - 1; i >= 0; --i) {
      if (buffer[static_cast<size_t>(i)] == '\n') {
        complete = from + static_cast<uint64_t>(i) + 1;
        break;
      }
    }
    at = from;
  }
  for (uint64_t at = 0; at < complete;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kPiece, complete - at));
    const ssize_t n = ::pread(fd, buffer.data(), want, static_cast<off_t>(at));
    if (n <= 0) return false;
    at += static_cast<uint64_t>(n);
    const bool ok = loader.feed(std::string_view(buffer.data(), static_cast<size_t>(n)));
    afterPiece();
    if (!ok) return false;
  }
  if (complete == 0) return true;
  const bool ok = loader.finish();
  afterPiece();
  return ok;
}

struct Summary {
  size_t count = 0;
  std::optional<int32_t> first, last;
  int midnights = 0;  // passed between the first record and the last
  std::vector<uint64_t> damaged;
  size_t damagedCount = 0;
};

// Counts the records without keeping them.
Summary summarize(int fd, const TimeText& tt) {
  Summary s;
  RecordTable scratch;
  TextLoader loader(scratch, tt);
  loader.checkHeader();
  loader.skipFailingLines([&](uint64_t line) {
    if (s.damaged.size() < kDamagedNamed) s.damaged.push_back(line);
    ++s.damagedCount;
  });
  std::optional<int32_t> before;
  feedCompleteLines(fd, loader, [&] {
    for (size_t r = 0; r < scratch.count(); ++r) {
      const std::optional<int32_t> t = scratch.timeMs(r);
      if (!t) continue;
      if (!s.first) s.first = t;
      if (before && *t < *before - kHourMs) ++s.midnights;
      before = t;
    }
    s.last = before;
    s.count += scratch.count();
    scratch.clear();
  });
  return s;
}

// The local date `days` after the one of `seconds`.
std::string localDate(int64_t seconds, int days = 0) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  tm.tm_mday += days;
  tm.tm_hour = 12;  // away from a change of summer time
  tm.tm_isdst = -1;
  std::mktime(&tm);
  return shortDateText(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

// The time of day of `seconds` + `ns`, in milliseconds.
int32_t localTimeOfDayMs(int64_t seconds, int64_t ns) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  return (tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec) * 1000 +
         static_cast<int32_t>(ns / 1000000);
}

std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Whether a file in `folder` is the file `st` (another name of it, a hard link).
bool holdsFile(const std::string& folder, const struct stat& st) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return false;
  bool found = false;
  while (const dirent* e = ::readdir(dir)) {
    struct stat there {};
    if (::fstatat(::dirfd(dir), e->d_name, &there, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(there.st_mode) && there.st_dev == st.st_dev && there.st_ino == st.st_ino) {
      found = true;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

}  // namespace

const char* journalKindName(JournalKind kind) {
  return kind == JournalKind::Log ? "log" : "window";
}

std::string journalFolder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  // As the base directory rules say: a relative path is not to be used.
  if (state && state[0] == '/') return std::string(state) + "/kx3816";
  const char* home = std::getenv("HOME");
  if (home && home[0]) return std::string(home) + "/.local/state/kx3816";
  return std::string();
}

std::string newJournalName(JournalKind kind, int attempt) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  char name[128];
  if (attempt > 0)
    std::snprintf(name, sizeof name, "%s-%s-%d-%d%s", journalKindName(kind), stamp,
                  static_cast<int>(::getpid()), attempt, kExtension);
  else
    std::snprintf(name, sizeof name, "%s-%s-%d%s", journalKindName(kind), stamp,
                  static_cast<int>(::getpid()), kExtension);
  return name;
}

LeftJournal::~LeftJournal() {
  if (fd_ >= 0) ::close(fd_);
}

std::string LeftJournal::damagedText() const {
  if (damagedCount_ == 0) return std::string();
  std::string s =
      std::to_string(damagedCount_) +
      (damagedCount_ == 1 ? " damaged line skipped: line " : " damaged lines skipped: lines ");
  for (size_t i = 0; i < damaged_.size(); ++i) s += (i ? ", " : "") + std::to_string(damaged_[i]);
  if (damagedCount_ > damaged_.size())
    s += " and " + std::to_string(damagedCount_ - damaged_.size()) + " more";
  return s;
}

size_t LeftJournal::loadInto(RecordTable& table) const {
  const size_t before = table.count();
  TextLoader loader(table, timeText_);
  loader.checkHeader();
  loader.skipFailingLines([](uint64_t) {});
  feedCompleteLines(fd_, loader, [] {});
  return table.count() - before;
}

bool LeftJournal::remove() {
  return ::unlink(path_.c_str()) == 0;
}

bool LeftJournal::retire() {
  if (damagedCount_ == 0) return remove();
  return ::rename(path_.c_str(), damagedPath().c_str()) == 0;
}

std::unique_ptr<LeftJournal> claimJournalFile(const std::string& path, const TimeText& timeText) {
  const size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const auto kind = kindOfName(name);
  if (!kind) return nullptr;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return nullptr;
  std::unique_ptr<LeftJournal> j(new LeftJournal);
  j->fd_ = fd;
  struct stat st {};
  // A running program holds its journal locked.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::flock(fd, LOCK_EX | LOCK_NB) != 0)
    return nullptr;
  j->id_ = name.substr(0, name.size() - std::string(kExtension).size());
  j->path_ = path;
  j->kind_ = *kind;
  j->modifiedNs_ = static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  // Written in the user's time form as a rule; a program of another locale wrote another one:
  // the form that reads the most lines.
  Summary s = summarize(fd, timeText);
  j->timeText_ = timeText;
  for (const char* other : {"%H:%M:%S", "%I:%M:%S %p"}) {
    if (s.damagedCount == 0) break;
    if (timeText.format() == other) continue;
    Summary o = summarize(fd, TimeText(other));
    if (o.count <= s.count) continue;
    s = std::move(o);
    j->timeText_ = TimeText(other);
  }
  j->count_ = s.count;
  j->size_ = static_cast<uint64_t>(st.st_size);
  j->firstMs_ = s.first;
  j->lastMs_ = s.last;
  j->damaged_ = std::move(s.damaged);
  j->damagedCount_ = s.damagedCount;
  // The last record was written at the last change, within moments: the day before when its
  // time of day lies well after the change's (written just before midnight, changed after).
  int lastDay = 0;
  if (s.last && *s.last - kHourMs > localTimeOfDayMs(st.st_mtim.tv_sec, st.st_mtim.tv_nsec))
    lastDay = -1;
  j->lastDate_ = localDate(st.st_mtim.tv_sec, lastDay);
  j->firstDate_ = localDate(st.st_mtim.tv_sec, lastDay - s.midnights);
  return j;
}

std::vector<std::unique_ptr<LeftJournal>> claimLeftJournals(const std::string& folder,
                                                            const TimeText& timeText) {
  std::vector<std::unique_ptr<LeftJournal>> found;
  DIR* dir = folder.empty() ? nullptr : ::opendir(folder.c_str());
  if (!dir) return found;
  while (const dirent* e = ::readdir(dir)) {
    auto j = claimJournalFile(folder + "/" + e->d_name, timeText);
    if (!j) continue;
    if (j->count() == 0 && j->damagedCount() == 0) {
      j->remove();  // nothing to recover
      continue;
    }
    // One in which no record reads is listed all the same: never dropped unsaid.
    found.push_back(std::move(j));
  }
  ::closedir(dir);
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return a->modifiedNs() != b->modifiedNs() ? a->modifiedNs() < b->modifiedNs()
                                              : a->id() < b->id();
  });
  return found;
}

std::vector<DamagedJournal> damagedJournals(const std::string& folder) {
  std::vector<DamagedJournal> found;
  DIR* dir = folder.empty() ? nullptr : ::opendir(folder.c_str());
  if (!dir) return found;
  const std::string damaged = ".damaged";
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (!endsWith(name, damaged) || !kindOfName(name.substr(0, name.size() - damaged.size())))
      continue;
    struct stat st {};
    if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
      continue;
    found.push_back({folder + "/" + name, static_cast<uint64_t>(st.st_size),
                     static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec});
  }
  ::closedir(dir);
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return a.modifiedNs != b.modifiedNs ? a.modifiedNs < b.modifiedNs : a.path < b.path;
  });
  return found;
}

bool writesInJournalFolder(const std::string& folder, const std::string& path) {
  struct stat home {};
  if (folder.empty() || ::stat(folder.c_str(), &home) != 0) return false;
  std::string target;
  struct stat st {};
  bool exists = false;
  if (followLinks(path, target, st, exists) != 0) target = path;
  struct stat in {};
  const auto same = [](const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
  };
  if (::stat(folderOf(target).c_str(), &in) == 0 && same(in, home)) return true;
  if (!exists || ::stat(target.c_str(), &st) != 0) return false;
  if (same(st, home)) return true;
  return holdsFile(folder, st);
}

bool isJournalFolderFile(const std::string& folder, int fd) {
  struct stat st {};
  return !folder.empty() && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && holdsFile(folder, st);
}

}  // namespace kx
