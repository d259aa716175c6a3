// Preloaded into the program under test: a tmpfs laid out as /sys passes for sysfs. libudev
// checks the file system type of /sys before it trusts it; everything else goes on unchanged.
// Also an injected fault: while the file kEventfdFault exists, the first eventfd made while the
// program holds a hidraw node open (a read thread's wake-up descriptor) fails with EMFILE, and
// the file is removed.

#include <dirent.h>
#include <dlfcn.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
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
  if (access(kEventfdFault, F_OK) == 0 && holdsHidraw() && unlink(kEventfdFault) == 0) {
    errno = EMFILE;
    return -1;
  }
  return real(count, flags);
}
}
