#pragma once
// Small services shared by the commands.

#include <string>

namespace kx::cli {

// The decimal symbol the window reads: the system-wide default locale's, as code page 936 bytes,
// "." where none is set or it cannot be used.
std::string decimalSeparatorOrDot();

}  // namespace kx::cli
