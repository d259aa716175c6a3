#pragma once
// Why a HID device could not be opened, in the words the device list of kx3816-cli devices,
// kx3816-cli log and the window all use.

#include <string>

namespace kx::link {

// The cause alone, from the system's error number: "no read/write access", "the device went
// away", "the device is busy", "too many open files", or the system's own text.
std::string openErrorCause(int error);

// The message for the user: the cause in a sentence, what happens next (`retrying`: the link
// tries again once a second) and, for missing access, what to do about it.
std::string openErrorMessage(int error, bool retrying);

// True for the errors that mean this user may not open the device at all.
bool isAccessDenied(int error);

}  // namespace kx::link
