// Preloaded into the program under test: a tmpfs laid out as /sys passes for sysfs. libudev
// checks the file system type of /sys before it trusts it; everything else goes on unchanged.
// Also injected faults of setting up a read thread, each armed by a file in /run that holds how
// many times it strikes (empty: once); the file is rewritten with the tries left, and removed
// after the last:
// - kEventfdFault: an eventfd made while the program holds a hidraw node open (a read thread's
//   wake-up descriptor) fails with EMFILE;
// - kThreadFault: a thread started by the main thread while the program holds a hidraw node
//   open (the read thread) cannot be made: EAGAIN.
// And, armed by kSysfsReadFault holding an error number, a count and a path ("24 1
// /sys/devices/..."), the next opens of that file of a device fail with that error, as many
// times as counted (the file then goes): a device's own file that could not be read while the
// devices are listed.

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <pthread.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool underSys(const char* path) {
  return path && (std::strcmp(path, "/sys") == 0 || std::strncmp(path, "/sys/", 5) == 0);
}

bool fdUnderSys(int fd) {
  char link[64], target[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, target, sizeof target - 1);
  if (n <= 0) return false;
  target[n] = '\0';
  return underSys(target);
}

constexpr char kEventfdFault[] = "/run/kx-fault-eventfd";
constexpr char kThreadFault[] = "/run/kx-fault-thread";
constexpr char kSysfsReadFault[] = "/run/kx-fault-sysfs-read";

// True when one of the process's descriptors names a hidraw node.
bool holdsHidraw() {
  DIR* d = opendir("/proc/self/fd");
  if (!d) return false;
  bool found = false;
  while (const dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    char link[300], target[256];
    std::snprintf(link, sizeof link, "/proc/self/fd/%s", e->d_name);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    if (std::strncmp(target, "/dev/hidraw", 11) == 0) found = true;
  }
  closedir(d);
  return found;
}

// True when the fault armed by `file` strikes now: one try fewer is left.
bool strikes(const char* file) {
  const int fd = open(file, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[32] = {};
  const ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  const long left = n > 0 ? std::strtol(text, nullptr, 10) : 1;
  if (!holdsHidraw()) return false;
  if (left <= 1) return unlink(file) == 0;
  const int out = open(file, O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (out < 0) return false;
  char rest[32];
  const int len = std::snprintf(rest, sizeof rest, "%ld\n", left - 1);
  const bool written = write(out, rest, static_cast<std::size_t>(len)) == len;
  close(out);
  return written;
}

// The error number with which opening `path` fails now: kSysfsReadFault names it. 0: none.
int sysfsReadFault(const char* path, int (*realOpen)(const char*, int, ...)) {
  if (!path || std::strncmp(path, "/sys/devices/", 13) != 0) return 0;
  const int fd = realOpen(kSysfsReadFault, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[4200] = {};
  const ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return 0;
  text[n] = '\0';
  char* rest = nullptr;
  const long error = std::strtol(text, &rest, 10);
  const long times = std::strtol(rest, &rest, 10);
  while (*rest == ' ') ++rest;
  if (char* nl = std::strchr(rest, '\n')) *nl = '\0';
  if (std::strcmp(rest, path) != 0) return 0;
  if (times <= 1) return unlink(kSysfsReadFault) == 0 ? static_cast<int>(error) : 0;
  const int out = realOpen(kSysfsReadFault, O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (out < 0) return 0;
  char left[4300];
  const int len = std::snprintf(left, sizeof left, "%ld %ld %s\n", error, times - 1, path);
  const bool written = write(out, left, static_cast<std::size_t>(len)) == len;
  close(out);
  return written ? static_cast<int>(error) : 0;
}

mode_t modeOf(int flags, va_list args) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, mode_t) : 0;
}

template <typename Buf>
void mend(int rc, Buf* buf, bool sys) {
  if (rc == 0 && sys && buf->f_type == TMPFS_MAGIC) buf->f_type = SYSFS_MAGIC;
}

template <typename Fn>
Fn next(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int fstatfs(int fd, struct statfs* buf) {
  static auto real = next<int (*)(int, struct statfs*)>("fstatfs");
  const int rc = real(fd, buf);
  mend(rc, buf, fdUnderSys(fd));
  return rc;
}

int fstatfs64(int fd, struct statfs64* buf) {
  static auto real = next<int (*)(int, struct statfs64*)>("fstatfs64");
  const int rc = real(fd, buf);
  mend(rc, buf, fdUnderSys(fd));
  return rc;
}

int statfs(const char* path, struct statfs* buf) {
  static auto real = next<int (*)(const char*, struct statfs*)>("statfs");
  const int rc = real(path, buf);
  mend(rc, buf, underSys(path));
  return rc;
}

int statfs64(const char* path, struct statfs64* buf) {
  static auto real = next<int (*)(const char*, struct statfs64*)>("statfs64");
  const int rc = real(path, buf);
  mend(rc, buf, underSys(path));
  return rc;
}

int eventfd(unsigned int count, int flags) {
  static auto real = next<int (*)(unsigned int, int)>("eventfd");
  if (strikes(kEventfdFault)) {
    errno = EMFILE;
    return -1;
  }
  return real(count, flags);
}

int open64(const char* path, int flags, ...) {
  static auto real = next<int (*)(const char*, int, ...)>("open64");
  va_list args;
  va_start(args, flags);
  const mode_t mode = modeOf(flags, args);
  va_end(args);
  if (const int error = sysfsReadFault(path, real)) {
    errno = error;
    return -1;
  }
  return real(path, flags, mode);
}

int open(const char* path, int flags, ...) {
  static auto real = next<int (*)(const char*, int, ...)>("open");
  va_list args;
  va_start(args, flags);
  const mode_t mode = modeOf(flags, args);
  va_end(args);
  if (const int error = sysfsReadFault(path, real)) {
    errno = error;
    return -1;
  }
  return real(path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...) {
  static auto real = next<int (*)(int, const char*, int, ...)>("openat64");
  static auto realOpen = next<int (*)(const char*, int, ...)>("open64");
  va_list args;
  va_start(args, flags);
  const mode_t mode = modeOf(flags, args);
  va_end(args);
  if (const int error = sysfsReadFault(path, realOpen)) {
    errno = error;
    return -1;
  }
  return real(dir, path, flags, mode);
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                   void* arg) {
  static auto real =
      next<int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*)>("pthread_create");
  if (syscall(SYS_gettid) == getpid() && strikes(kThreadFault)) return EAGAIN;
  return real(thread, attr, start, arg);
}
}
