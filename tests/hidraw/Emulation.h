#pragma once
// A USB HID serial bridge with a meter behind it, emulated at the kernel's own interfaces, for
// the end-to-end tests of the real device path. Inside private mount and network namespaces:
// - /sys is a tmpfs laid out as the kernel's sysfs (the hidraw node, its HID device with the
//   report descriptor, the USB interface and the USB device with its strings);
// - /dev is a tmpfs with the usual character devices; each /dev/hidrawN is a file of a FUSE
//   file system served here, bound over the node. It reads, polls and answers the hidraw
//   ioctls as the kernel's hidraw driver does: one input report per read (no report ID, as the
//   bridge numbers none), 64 queued reports per open file (new ones lost while full), the
//   feature report handed to the device without its report ID 0;
// - udev's add and remove events go out on the netlink socket as the udev daemon sends them
//   (or, without /run/udev/control, there is no udev and the program must watch /dev).
// Behind the node runs the simulated meter of link/SimBridge (2400-baud pacing, idle reports,
// silent until the set-up report).

#define FUSE_USE_VERSION 35
#include <fuse_lowlevel.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "link/SimBridge.h"

namespace kx::hidraw {

using Report = link::SimLine::Report;
using Bytes = std::vector<std::uint8_t>;

// The hidraw ioctls a program issues on the node, for injected faults.
enum class Ioctl { RawInfo, DescriptorSize, Descriptor, SetFeature };

struct BridgeModel {
  std::string product = "USB to Serial";
  std::string serial;  // the HID device's unique ID (HID_UNIQ); none by default
  std::string manufacturer = "WCH.CN";
  std::uint16_t vendor = 0x1A86, product_id = 0xE008;
  unsigned mode = 0666;        // the node's permissions (owner root)
  bool refuseFeature = false;  // the feature report stalls (EPIPE)
  bool sendsWithoutSetUp = false;
  bool silent = false;              // the meter sends no frames: idle reports only
  std::vector<std::string> frames;  // what the meter sends, in a loop; none for a non-bridge
  std::chrono::milliseconds framePeriod{700};
};

class Emulation {
 public:
  // Returns an empty string when the system can host the emulation, else why not.
  static std::string unavailable();
  // Enters the namespaces and lays out /sys, /dev, /run. `udevEvents`: a udev daemon is there
  // and announces devices; otherwise none is.
  explicit Emulation(bool udevEvents);
  ~Emulation();

  // Plugs a device in as /dev/hidraw`minor`; returns its handle. With `announce` false udev's
  // event is left for announce().
  int plug(const BridgeModel& model, int minor, bool announce = true);
  // Unplugs at once, or (midFrame) as soon as a frame is half through the bridge.
  void unplug(int dev, bool midFrame = false, bool announce = true);
  // Sends udev's event ("add", "remove") for a device.
  void announce(const std::string& action, int dev);

  // What the device received as feature reports (as they travel over USB).
  std::vector<Bytes> received(int dev);
  void setMute(int dev, bool mute);   // the bridge stops sending reports at all
  void setGarbage(int dev, bool on);  // the bridge sends random reports
  // Serial bytes of frames sent to the host since the device was plugged.
  std::size_t reportsSent(int dev);

  // Faults. From now on `which` fails with `error` each time it is issued, until cleared; with
  // `vanish`, the first such call finds the device unplugged (as the kernel answers ENODEV only
  // once the device has gone): the node goes away and udev announces the removal.
  void failIoctl(int dev, Ioctl which, int error, bool vanish);
  // The `nth` open of the node from now on succeeds, and the device is unplugged right after it,
  // before any ioctl on that file.
  void vanishAfterOpen(int dev, int nth);
  // Faults that strike once, with the device staying: the `nth` open of the node from now on
  // fails with `error` (`which` empty), or the first `which` ioctl on the file of that open does.
  void failOnce(int dev, int nth, std::optional<Ioctl> which, int error);
  // From now on every open of the node fails with `error`, until cleared.
  void failOpens(int dev, int error);
  void clearFaults(int dev);
  // Waits until an injected fault has struck (and a vanished device's node is gone).
  bool waitForFault(int dev, std::chrono::milliseconds limit);
  // Files of the device that a program holds open (opened and not yet released).
  std::size_t openFiles(int dev);
  // Polls and reads a program has made on the device's files.
  std::size_t readAttempts(int dev);
  // Opens of the device's node since it was plugged in, and faults that have struck.
  std::size_t opens(int dev);
  int faultsStruck(int dev);

  // --- FUSE callbacks (loop thread) ---
  void fsLookup(fuse_req_t req, fuse_ino_t parent, const char* name);
  void fsGetattr(fuse_req_t req, fuse_ino_t ino);
  void fsOpen(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi);
  void fsRelease(fuse_req_t req, fuse_file_info* fi);
  void fsRead(fuse_req_t req, std::size_t size, fuse_file_info* fi);
  void fsPoll(fuse_req_t req, fuse_file_info* fi, fuse_pollhandle* ph);
  void fsIoctl(fuse_req_t req, unsigned cmd, fuse_file_info* fi, unsigned flags, const void* in,
               std::size_t inSize, std::size_t outSize);

 private:
  struct Reader {
    int dev;
    std::deque<Report> queue;
    fuse_req_t pendingRead = nullptr;
    std::size_t pendingSize = 0;
    fuse_pollhandle* poll = nullptr;
    int failOnceError = 0;  // the next `failOnceIoctl` on this file fails with it
    Ioctl failOnceIoctl = Ioctl::RawInfo;
  };
  struct Device {
    BridgeModel model;
    int minor = 0;
    int hidSeq = 0;
    std::string node, fuseFile, hidDir, usbDir, classLink;
    bool plugged = true;
    bool mute = false;
    bool unplugMidFrame = false;
    std::size_t frameBytes = 0;  // serial bytes since the last idle report
    std::size_t sent = 0;
    std::unique_ptr<link::FrameList> frames;
    std::unique_ptr<link::SimLine> line;
    std::vector<Bytes> received;
    // Injected faults (see failIoctl, vanishAfterOpen).
    bool faultArmed = false;
    Ioctl faultIoctl = Ioctl::RawInfo;
    int faultError = 0;
    bool faultVanish = false;
    int vanishAtOpen = 0;  // counts down the opens; 0: off
    int failAtOpen = 0;    // counts down the opens for failOnce; 0: off
    std::optional<Ioctl> failOnceIoctl;
    int failOnceError = 0;
    int failOpensError = 0;  // see failOpens; 0: off
    std::size_t opens = 0;
    int faultsStruck = 0;
    std::size_t readAttempts = 0;
    bool removalPending = false;  // vanished: the node is taken away by the pump thread
  };

  void pump();
  void deliverLocked(Device& d, int dev, const Report& r);
  void goneLocked(int dev);
  void vanishLocked(int dev);
  bool ioctlFaultLocked(Device& d, int dev, Ioctl which, fuse_req_t req);
  void removeNode(int dev);
  void buildSysfs(Device& d, int dev);
  void sendUevent(const std::string& action, const Device& d);

  bool udevEvents_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::unique_ptr<Device>> devices_;  // by handle; never reused
  std::map<std::uint64_t, Reader> readers_;
  std::uint64_t nextReader_ = 1;
  fuse_session* session_ = nullptr;
  std::thread loop_, pump_;
  bool stop_ = false;
  int netlink_ = -1;
  std::atomic<unsigned long long> seqnum_{1000};  // events go out from the pump thread too
};

}  // namespace kx::hidraw
