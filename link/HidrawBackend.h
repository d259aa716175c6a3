#pragma once
// The HID controller for real devices: the kernel's hidraw nodes, listed through libudev and
// opened as HidrawNode; a libudev monitor on the hidraw subsystem for the change notification,
// watched on the GUI thread. Where no udev daemon sends events, the hidraw nodes coming and going
// in /dev are watched.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "link/Hid.h"

class QSocketNotifier;
class QTimer;
struct udev;
struct udev_monitor;

namespace kx::link {

// True when a HID report descriptor declares report IDs (a Report ID item anywhere in it).
bool descriptorUsesReportIds(const std::uint8_t* descriptor, std::size_t length);

// An input report as hidraw reads it, in the form the data handler receives it: for a device
// with numbered reports the first byte is the report ID; for one without, hidraw delivers no
// report-ID byte, so the report ID is 0 and every byte read is data.
InputReport deliveredReport(bool numberedReports, const std::uint8_t* bytes, std::size_t length);

class HidrawController : public HidController {
 public:
  HidrawController();
  ~HidrawController() override;
  // Scans the devices again; raises the device change when the set changed. A scan that could
  // not list the devices (listError()) is tried again after kRetryMs, until one succeeds.
  void rescan();
  // False when neither the system's device notifications nor /dev could be watched.
  bool watching() const { return notifier_ != nullptr; }
  // True when /dev is watched because there is no udev monitor.
  bool watchingDevDirectory() const { return inotifyFd_ >= 0; }
  // How long after a change in /dev the devices are scanned again.
  static constexpr int kSettleMs = 200;
  // How long after a failed scan the devices are scanned again.
  static constexpr int kRetryMs = 1000;

 private:
  void drainMonitor();
  void watchDevDirectory();
  void drainInotify();

  udev* udev_ = nullptr;
  udev_monitor* monitor_ = nullptr;
  std::unique_ptr<QSocketNotifier> notifier_;
  int inotifyFd_ = -1;
  std::unique_ptr<QTimer> settle_;
  std::unique_ptr<QTimer> retry_;
};

}  // namespace kx::link
