#pragma once
// Small services shared by the commands.

#include <QGuiApplication>
#include <memory>
#include <string>

namespace kx::cli {

// The decimal symbol the window reads: the system-wide default locale's, as code page 936 bytes,
// "." where none is set or it cannot be used.
std::string decimalSeparatorOrDot();

// Fonts, images and QPdfWriter need a GUI application; without a display it runs offscreen.
// Null when the process already has an application.
std::unique_ptr<QGuiApplication> guiApplication();

}  // namespace kx::cli
