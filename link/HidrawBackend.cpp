#include "link/HidrawBackend.h"

#include <libudev.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "link/HidrawDiscovery.h"
#include "link/HidrawNode.h"
#include "link/OpenError.h"

namespace kx::link {

bool descriptorUsesReportIds(const std::uint8_t* d, std::size_t length) {
  std::size_t i = 0;
  while (i < length) {
    const std::uint8_t prefix = d[i];
    if (prefix == 0xFE) {  // long item: size, tag, data
      if (i + 1 >= length) break;
      i += 3 + d[i + 1];
      continue;
    }
    const std::size_t size = (prefix & 0x03) == 3 ? 4 : (prefix & 0x03);
    if ((prefix & 0xFC) == 0x84) return true;  // global item Report ID
    i += 1 + size;
  }
  return false;
}

InputReport deliveredReport(bool numberedReports, const std::uint8_t* bytes, std::size_t length) {
  InputReport r;
  if (length == 0) return r;
  if (numberedReports) {
    r.reportId = bytes[0];
    r.data.assign(bytes + 1, bytes + length);
  } else {
    r.reportId = 0;
    r.data.assign(bytes, bytes + length);
  }
  return r;
}

namespace {

// What tells one plugged-in device from the next under the same node name: the kernel's device
// directory of the node, whose HID part carries a number that grows with every device
// ("0003:1A86:E008.0007"), and the node's device number. Whether the node may be opened for
// reading and writing belongs to it too: udev sets the permissions a moment after the node
// appears, and a device object makes its access test only once.
std::string deviceIdentity(const std::string& devPath) {
  const auto slash = devPath.rfind('/');
  const std::string node = slash == std::string::npos ? devPath : devPath.substr(slash + 1);
  std::string identity;
  if (char* real = realpath(("/sys/class/hidraw/" + node).c_str(), nullptr)) {
    identity = real;
    std::free(real);
  }
  struct stat st {};
  if (stat(devPath.c_str(), &st) == 0) {
    identity += '|';
    identity += std::to_string(static_cast<unsigned long long>(st.st_rdev));
  }
  identity += access(devPath.c_str(), R_OK | W_OK) == 0 ? "|rw" : "|-";
  return identity;
}

// Opens the node of a listed device. A node that now answers for another device (the device was
// replaced under the same name) counts as gone.
std::unique_ptr<HidrawNode> openListed(const HidrawListing& listed, int& error) {
  std::unique_ptr<HidrawNode> node = HidrawNode::open(listed.node, error);
  if (node && (node->info().vendor != listed.vendor || node->info().product != listed.product)) {
    node.reset();
    error = ENODEV;
  }
  return node;
}

bool numbered(const HidrawNode& node) {
  return descriptorUsesReportIds(node.descriptor().data(), node.descriptor().size());
}

class HidrawSource : public ReportSource {
 public:
  explicit HidrawSource(std::unique_ptr<HidrawNode> node)
      : node_(std::move(node)), numbered_(numbered(*node_)) {}
  Result read(InputReport& out, std::chrono::milliseconds timeout) override {
    int error = 0;
    switch (node_->read(buffer_, timeout, error)) {
      case HidrawNode::ReadResult::Report:
        out = deliveredReport(numbered_, buffer_.data(), buffer_.size());
        return Result::Report;
      case HidrawNode::ReadResult::Timeout:
        return Result::Timeout;
      case HidrawNode::ReadResult::Error:
        break;
    }
    return Result::Error;
  }

 private:
  std::unique_ptr<HidrawNode> node_;
  bool numbered_;
  std::vector<std::uint8_t> buffer_;
};

class HidrawDevice : public HidDevice {
 public:
  explicit HidrawDevice(HidrawListing listed) : listed_(std::move(listed)) {
    // Only a device that may be the bridge is opened, for the access test, and let go at once:
    // each set-up report and each read thread opens a handle of its own. Of any other device
    // the node's permissions tell.
    if (candidate()) {
      openListed(listed_, accessError_);
    } else if (access(listed_.node.c_str(), R_OK | W_OK) != 0) {
      accessError_ = errno;
    }
  }
  ~HidrawDevice() override { clearDataHandler(); }
  std::wstring productName() const override { return listed_.productName; }
  std::wstring serialNumber() const override { return listed_.serialNumber; }
  std::uint16_t vendorId() const override { return listed_.vendor; }
  std::uint16_t productId() const override { return listed_.product; }
  std::string path() const override { return listed_.node; }
  // A passing failure of the access test (the device busy, no descriptor left) does not keep
  // the link from trying.
  bool hasReadWriteAccess() const override { return !isAccessDenied(accessError_); }
  int accessError() const override { return accessError_; }
  bool sendFeatureReport(const std::uint8_t* report, std::size_t length) override {
    if (!candidate()) return false;
    int error = 0;
    std::unique_ptr<HidrawNode> node = openListed(listed_, error);
    return node && node->sendFeatureReport(report, length, error);
  }

 protected:
  std::unique_ptr<ReportSource> openReports(int& error) override {
    if (!candidate()) {
      error = EACCES;
      return nullptr;
    }
    std::unique_ptr<HidrawNode> node = openListed(listed_, error);
    if (!node) return nullptr;
    return std::make_unique<HidrawSource>(std::move(node));
  }

 private:
  bool candidate() const { return isBridgeCandidate(listed_.productName, listed_.serialNumber); }

  HidrawListing listed_;
  int accessError_ = 0;
};

}  // namespace

HidrawController::HidrawController() {
  retry_ = std::make_unique<QTimer>();
  retry_->setSingleShot(true);
  retry_->setInterval(kRetryMs);
  QObject::connect(retry_.get(), &QTimer::timeout, retry_.get(), [this] { rescan(); });
  udev_ = udev_new();
  // libudev hands out a monitor that never receives anything when the udev daemon is not
  // running (/run/udev/control missing, as in containers); /dev is watched instead then.
  if (udev_ && access("/run/udev/control", F_OK) == 0)
    monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
  if (monitor_ &&
      udev_monitor_filter_add_match_subsystem_devtype(monitor_, "hidraw", nullptr) >= 0 &&
      udev_monitor_enable_receiving(monitor_) >= 0) {
    const int fd = udev_monitor_get_fd(monitor_);
    if (fd >= 0) {
      notifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
      QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                       [this] { drainMonitor(); });
    }
  }
  if (!notifier_) watchDevDirectory();
  rescan();
}

HidrawController::~HidrawController() {
  notifier_.reset();
  settle_.reset();
  retry_.reset();
  if (inotifyFd_ >= 0) close(inotifyFd_);
  shutDown();
  if (monitor_) udev_monitor_unref(monitor_);
  if (udev_) udev_unref(udev_);
}

void HidrawController::watchDevDirectory() {
  if (monitor_) {
    udev_monitor_unref(monitor_);
    monitor_ = nullptr;
  }
  inotifyFd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotifyFd_ < 0) return;
  if (inotify_add_watch(inotifyFd_, "/dev",
                        IN_CREATE | IN_DELETE | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO) < 0) {
    close(inotifyFd_);
    inotifyFd_ = -1;
    return;
  }
  // The kernel makes the node before udev has set its owner and mode: scan a moment after the
  // last change rather than at once.
  settle_ = std::make_unique<QTimer>();
  settle_->setSingleShot(true);
  settle_->setInterval(kSettleMs);
  QObject::connect(settle_.get(), &QTimer::timeout, settle_.get(), [this] { rescan(); });
  notifier_ = std::make_unique<QSocketNotifier>(inotifyFd_, QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                   [this] { drainInotify(); });
}

void HidrawController::drainInotify() {
  alignas(inotify_event) char buf[4096];
  bool hidraw = false;
  for (;;) {
    const ssize_t n = read(inotifyFd_, buf, sizeof buf);
    if (n <= 0) break;
    for (ssize_t off = 0; off + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
      if (ev->len > 0 && std::strncmp(ev->name, "hidraw", 6) == 0) hidraw = true;
      if (ev->mask & IN_Q_OVERFLOW) hidraw = true;
      off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
    }
  }
  if (hidraw) settle_->start();
}

void HidrawController::drainMonitor() {
  while (udev_device* d = udev_monitor_receive_device(monitor_)) udev_device_unref(d);
  rescan();
}

void HidrawController::rescan() {
  if (!udev_) udev_ = udev_new();
  int error = 0;
  std::vector<HidrawListing> listed = listHidrawDevices(udev_, error);
  if (error != 0) {
    // No event may come to scan again when the cause has passed (descriptors closed, memory
    // freed): the scan is tried again by itself.
    takeListError(error);
    retry_->start();
    return;
  }
  retry_->stop();
  std::vector<std::string> keys;
  for (const HidrawListing& l : listed) {
    std::string key = l.node;
    key += '|';
    key += std::to_string(l.vendor);
    key += ':';
    key += std::to_string(l.product);
    key += '|';
    key += deviceIdentity(l.node);
    keys.push_back(std::move(key));
  }
  // Device objects open their device; make them only when the set has changed.
  if (sameDevices(keys)) {
    takeListError(0);
    return;
  }
  std::vector<Scanned> scan;
  for (std::size_t k = 0; k < listed.size(); ++k)
    scan.push_back({keys[k], std::make_unique<HidrawDevice>(std::move(listed[k]))});
  takeScan(std::move(scan));
}

}  // namespace kx::link
