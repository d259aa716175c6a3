#pragma once
// The HID devices the system has, found through libudev: one entry per hidraw node, with what the
// device list shows of it. The product string is the USB device's own (none when it has none),
// or the HID device's name for a device that is not on USB; the serial number is the HID
// device's unique ID.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct udev;

namespace kx::link {

struct HidrawListing {
  std::string node;     // /dev/hidrawN
  std::string syspath;  // the node's device directory in sysfs
  std::uint16_t vendor = 0;
  std::uint16_t product = 0;
  std::wstring productName;   // empty when the device has none
  std::wstring serialNumber;  // empty when the device reports none
};

// In libudev's order. A node without a HID device above it, or whose HID_ID cannot be read, is
// left out.
std::vector<HidrawListing> listHidrawDevices(udev* context);

// The HID_ID of a HID device: bus, vendor and product in hexadecimal, "0003:00001A86:0000E008".
struct HidId {
  std::uint32_t bus = 0;
  std::uint16_t vendor = 0;
  std::uint16_t product = 0;
};
std::optional<HidId> parseHidId(const char* text);

}  // namespace kx::link
