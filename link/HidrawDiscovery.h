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

// In libudev's order. A node without a HID device above it, or without a HID_ID, is left out,
// and so is one that went away during the listing. When the list cannot be read (the system's
// device directories or a device's files could not be opened: too many open files, no memory,
// no access), `error` is the system's error number and the list is empty: a part of the list
// would pass for all of it. Otherwise `error` is 0, also when there is no device.
std::vector<HidrawListing> listHidrawDevices(udev* context, int& error);

// The HID_ID of a HID device: bus, vendor and product in hexadecimal, "0003:00001A86:0000E008".
struct HidId {
  std::uint32_t bus = 0;
  std::uint16_t vendor = 0;
  std::uint16_t product = 0;
};
std::optional<HidId> parseHidId(const char* text);

}  // namespace kx::link
