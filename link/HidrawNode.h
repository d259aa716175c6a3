#pragma once
// One open file of a kernel hidraw node (/dev/hidrawN): opening it for reading and writing, its
// raw info and report descriptor, waiting for and reading input reports, and sending feature
// reports. A device can go away inside any of these calls; each one then reports the system's
// error number and leaves the object safe to use and to destroy. Nothing here throws.
//
// One object is used by one thread at a time.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kx::link {

class HidrawNode {
 public:
  // What HIDIOCGRAWINFO reports.
  struct Info {
    std::uint32_t bus = 0;
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
  };

  // Opens `path` (O_RDWR, close-on-exec, not blocking) and reads its raw info and report
  // descriptor. Null when any step fails; `error` is then that step's error number.
  static std::unique_ptr<HidrawNode> open(const std::string& path, int& error);

  // Takes over an open file descriptor, which the object closes. Nothing is read from it yet.
  explicit HidrawNode(int fd) : fd_(fd) {}
  ~HidrawNode();
  HidrawNode(const HidrawNode&) = delete;
  HidrawNode& operator=(const HidrawNode&) = delete;

  // Reads the raw info and the report descriptor; false with `error` set when either fails.
  bool identify(int& error);
  const Info& info() const { return info_; }
  const std::vector<std::uint8_t>& descriptor() const { return descriptor_; }

  enum class ReadResult { Report, Timeout, Error };
  // Waits at most `timeout` for one input report and reads it into `out`, as the kernel delivers
  // it (a report ID first only for a device with numbered reports). Timeout: nothing to read, or
  // a read that gave no bytes. Error: the device has gone or cannot be read (`error` says why).
  ReadResult read(std::vector<std::uint8_t>& out, std::chrono::milliseconds timeout, int& error);

  // Sends a feature report, report ID first. False with `error` set when the system refuses it.
  bool sendFeatureReport(const std::uint8_t* report, std::size_t length, int& error);

  // The largest report the kernel passes (HID_MAX_BUFFER_SIZE).
  static constexpr std::size_t kMaxReport = 4096;

 private:
  int fd_;
  Info info_;
  std::vector<std::uint8_t> descriptor_;
};

}  // namespace kx::link
