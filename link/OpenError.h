#pragma once
// Why a HID device could not be opened, or the HID devices could not be listed, in the words
// kx3816-cli devices, kx3816-cli log and the window all use.

#include <string>

namespace kx::link {

// The cause alone, from the system's error number: "no read/write access", "the device went
// away", "the device is busy", "too many open files", or the system's own text.
std::string openErrorCause(int error);

// The message for the user: the cause in a sentence, what happens next (`retrying`: the link
// tries again once a second) and, for missing access, what to do about it.
std::string openErrorMessage(int error, bool retrying);

// The message for a list of the HID devices that could not be read (the system's device
// directories): the cause ("too many open files", ...; for missing access "no access to the
// system's device list") and, when `retrying`, that the link tries again once a second.
std::string listErrorMessage(int error, bool retrying);

// True for the errors that mean this user may not open the device at all.
bool isAccessDenied(int error);

}  // namespace kx::link
