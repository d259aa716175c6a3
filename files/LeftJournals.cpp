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

// The records of the complete lines of `fd`, fed to `loader` in pieces; `afterPiece` is called
// after each. False when a line does not read.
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
  bool whole = true;
};

// Counts the records without keeping them.
Summary summarize(int fd, const TimeText& tt) {
  Summary s;
  RecordTable scratch;
  TextLoader loader(scratch, tt);
  s.whole = feedCompleteLines(fd, loader, [&] {
    if (scratch.empty()) return;
    if (!s.first) s.first = scratch.timeMs(0);
    s.last = scratch.timeMs(scratch.count() - 1);
    s.count += scratch.count();
    scratch.clear();
  });
  return s;
}

std::string localDate(int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  return shortDateText(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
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

size_t LeftJournal::loadInto(RecordTable& table) const {
  const size_t before = table.count();
  TextLoader loader(table, timeText_);
  feedCompleteLines(fd_, loader, [] {});
  return table.count() - before;
}

bool LeftJournal::remove() {
  return ::unlink(path_.c_str()) == 0;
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
  j->date_ = localDate(st.st_mtim.tv_sec);
  // Written in the user's time form as a rule; a program of another locale wrote another one.
  Summary s = summarize(fd, timeText);
  j->timeText_ = timeText;
  for (const char* other : {"%H:%M:%S", "%I:%M:%S %p"}) {
    if (s.count > 0 || s.whole) break;
    if (timeText.format() == other) continue;
    s = summarize(fd, TimeText(other));
    j->timeText_ = TimeText(other);
  }
  j->count_ = s.count;
  j->readable_ = s.count > 0 || s.whole;
  j->firstMs_ = s.first;
  j->lastMs_ = s.last;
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
    if (j->count() == 0) {
      // Nothing to recover; a journal that does not read at all is left as it is.
      if (j->readable_) j->remove();
      continue;
    }
    found.push_back(std::move(j));
  }
  ::closedir(dir);
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return a->modifiedNs() != b->modifiedNs() ? a->modifiedNs() < b->modifiedNs()
                                              : a->id() < b->id();
  });
  return found;
}

}  // namespace kx
