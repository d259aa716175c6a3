#include "link/OpenError.h"

#include <cerrno>
#include <cstring>

namespace kx::link {

bool isAccessDenied(int error) {
  return error == EACCES || error == EPERM;
}

std::string openErrorCause(int error) {
  if (isAccessDenied(error)) return "no read/write access";
  switch (error) {
    case ENODEV:
    case ENOENT:
      return "the device went away";
    case EBUSY:
      return "the device is busy";
    case EMFILE:
    case ENFILE:
      return "too many open files";
    default:
      return std::strerror(error);
  }
}

std::string openErrorMessage(int error, bool retrying) {
  std::string text = "The bridge could not be opened: " + openErrorCause(error) + ".";
  if (retrying) text += " Trying again once a second.";
  if (isAccessDenied(error))
    text +=
        " Install the udev rule that comes with the program (see its README) and plug the cable "
        "in again.";
  return text;
}

std::string listErrorMessage(int error, bool retrying) {
  // Reading the list needs no access to the devices themselves: no udev rule helps here.
  const std::string cause =
      isAccessDenied(error) ? "no access to the system's device list" : openErrorCause(error);
  std::string text = "The HID devices could not be listed: " + cause + ".";
  if (retrying) text += " Trying again once a second.";
  return text;
}

}  // namespace kx::link
