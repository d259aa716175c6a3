#include "link/HidrawDiscovery.h"

#include <libudev.h>

#include <QString>
#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace kx::link {

namespace {

constexpr std::uint32_t kBusUsb = 0x03;  // BUS_USB of linux/input.h

std::wstring fromUtf8(const char* s) {
  return s ? QString::fromUtf8(s).toStdWString() : std::wstring();
}

// One hexadecimal field of HID_ID up to `end` (':' or the end of the text).
bool hexField(const char*& p, char end, unsigned long max, unsigned long& out) {
  if (!std::isxdigit(static_cast<unsigned char>(*p))) return false;
  char* stop = nullptr;
  errno = 0;
  out = std::strtoul(p, &stop, 16);
  if (errno != 0 || out > max || *stop != end) return false;
  p = end ? stop + 1 : stop;
  return true;
}

}  // namespace

std::optional<HidId> parseHidId(const char* text) {
  if (!text) return std::nullopt;
  unsigned long bus = 0, vendor = 0, product = 0;
  const char* p = text;
  if (!hexField(p, ':', 0xFFFFFFFFUL, bus) || !hexField(p, ':', 0xFFFFFFFFUL, vendor) ||
      !hexField(p, '\0', 0xFFFFFFFFUL, product))
    return std::nullopt;
  // The kernel writes vendor and product as eight digits; their values are 16-bit.
  if (vendor > 0xFFFF || product > 0xFFFF) return std::nullopt;
  HidId id;
  id.bus = static_cast<std::uint32_t>(bus);
  id.vendor = static_cast<std::uint16_t>(vendor);
  id.product = static_cast<std::uint16_t>(product);
  return id;
}

std::vector<HidrawListing> listHidrawDevices(udev* context, int& error) {
  error = 0;
  if (!context) {
    error = ENOMEM;  // udev_new fails for no other reason
    return {};
  }
  errno = 0;
  udev_enumerate* e = udev_enumerate_new(context);
  if (!e) {
    error = errno != 0 ? errno : ENOMEM;
    return {};
  }
  int r = udev_enumerate_add_match_subsystem(e, "hidraw");
  if (r >= 0) r = udev_enumerate_scan_devices(e);
  if (r < 0) {
    // The directories could not all be read: the list found may lack any device.
    error = -r;
    udev_enumerate_unref(e);
    return {};
  }
  // Asks libudev. An answer of nothing means that the thing is not there (the device gone
  // since the scan, a property it does not have), or that it could not be read, which fails
  // the listing: `error` takes the first such cause.
  auto read = [&error](auto call) {
    errno = 0;
    const auto answer = call();
    if (!answer && errno != 0 && errno != ENOENT && errno != ENODEV && error == 0) error = errno;
    return answer;
  };
  std::vector<HidrawListing> out;
  udev_list_entry* entry = nullptr;
  udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(e)) {
    const char* syspath = udev_list_entry_get_name(entry);
    udev_device* raw = read([&] { return udev_device_new_from_syspath(context, syspath); });
    if (!raw) {
      if (error != 0) break;
      continue;  // gone since the scan
    }
    // The parents belong to `raw` and go with it.
    udev_device* hid =
        read([&] { return udev_device_get_parent_with_subsystem_devtype(raw, "hid", nullptr); });
    const char* devnode = read([&] { return udev_device_get_devnode(raw); });
    const auto id =
        hid ? parseHidId(read([&] { return udev_device_get_property_value(hid, "HID_ID"); }))
            : std::nullopt;
    if (devnode && id) {
      HidrawListing l;
      l.node = devnode;
      l.syspath = udev_device_get_syspath(raw);
      l.vendor = id->vendor;
      l.product = id->product;
      l.serialNumber =
          fromUtf8(read([&] { return udev_device_get_property_value(hid, "HID_UNIQ"); }));
      // Only a USB HID device takes the strings of the USB device above it: a Bluetooth device
      // may sit below a USB adapter. Unread, the bridge's name would be missing and the bridge
      // taken for another device.
      udev_device* usb = nullptr;
      if (id->bus == kBusUsb)
        usb = read([&] {
          return udev_device_get_parent_with_subsystem_devtype(raw, "usb", "usb_device");
        });
      l.productName =
          fromUtf8(usb ? read([&] { return udev_device_get_sysattr_value(usb, "product"); })
                       : read([&] { return udev_device_get_property_value(hid, "HID_NAME"); }));
      out.push_back(std::move(l));
    }
    udev_device_unref(raw);
    if (error != 0) break;
  }
  udev_enumerate_unref(e);
  if (error != 0) return {};  // a part of the list would pass for all of it
  return out;
}

}  // namespace kx::link
