#include "link/HidrawNode.h"

#include <fcntl.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace kx::link {

namespace {

// An ioctl, repeated when a signal interrupted it.
template <typename Arg>
int ioctlRetrying(int fd, unsigned long request, Arg arg) {
  int r;
  do {
    r = ioctl(fd, request, arg);
  } while (r < 0 && errno == EINTR);
  return r;
}

}  // namespace

std::unique_ptr<HidrawNode> HidrawNode::open(const std::string& path, int& error) {
  // Not blocking: a read that poll announced and that then finds nothing (the device went in
  // between) returns at once instead of holding the read thread.
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error = errno;
    return nullptr;
  }
  auto node = std::make_unique<HidrawNode>(fd);
  if (!node->identify(error)) return nullptr;
  return node;
}

HidrawNode::~HidrawNode() {
  if (fd_ >= 0) close(fd_);
}

bool HidrawNode::identify(int& error) {
  hidraw_devinfo raw{};
  if (ioctlRetrying(fd_, HIDIOCGRAWINFO, &raw) < 0) {
    error = errno;
    return false;
  }
  int size = 0;
  if (ioctlRetrying(fd_, HIDIOCGRDESCSIZE, &size) < 0) {
    error = errno;
    return false;
  }
  if (size < 0 || size > HID_MAX_DESCRIPTOR_SIZE) {
    error = EPROTO;
    return false;
  }
  // About 4 KiB: on the heap, as a read thread's stack need not hold it.
  auto desc = std::make_unique<hidraw_report_descriptor>();
  desc->size = static_cast<__u32>(size);
  if (ioctlRetrying(fd_, HIDIOCGRDESC, desc.get()) < 0) {
    error = errno;
    return false;
  }
  info_.bus = raw.bustype;
  info_.vendor = static_cast<std::uint16_t>(raw.vendor);
  info_.product = static_cast<std::uint16_t>(raw.product);
  descriptor_.assign(desc->value, desc->value + size);
  return true;
}

HidrawNode::ReadResult HidrawNode::read(std::vector<std::uint8_t>& out,
                                        std::chrono::milliseconds timeout, int& error) {
  pollfd p{fd_, POLLIN, 0};
  const long long ms = timeout.count() < 0 ? 0 : timeout.count();
  const int ready = poll(&p, 1, static_cast<int>(ms > INT_MAX ? INT_MAX : ms));
  if (ready < 0) {
    if (errno == EINTR) return ReadResult::Timeout;
    error = errno;
    return ReadResult::Error;
  }
  if (ready == 0) return ReadResult::Timeout;
  if (p.revents & POLLIN) {
    out.resize(kMaxReport);
    const ssize_t n = ::read(fd_, out.data(), out.size());
    if (n > 0) {
      out.resize(static_cast<std::size_t>(n));
      return ReadResult::Report;
    }
    out.clear();
    if (n < 0 && errno != EAGAIN && errno != EINTR) {
      error = errno;
      return ReadResult::Error;
    }
    // No bytes: nothing is passed on, unless the other end has gone for good (below).
  }
  if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) {
    // hidraw's answer once its device has gone.
    error = (p.revents & POLLNVAL) ? EBADF : ENODEV;
    return ReadResult::Error;
  }
  return ReadResult::Timeout;
}

bool HidrawNode::sendFeatureReport(const std::uint8_t* report, std::size_t length, int& error) {
  if (!report || length == 0 || length > kMaxReport) {
    error = EINVAL;
    return false;
  }
  if (ioctlRetrying(fd_, HIDIOCSFEATURE(length), report) < 0) {
    error = errno;
    return false;
  }
  return true;
}

}  // namespace kx::link
