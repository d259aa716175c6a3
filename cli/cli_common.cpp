#include "cli/cli_common.h"

#include "core/LocaleText.h"

namespace kx::cli {

std::string decimalSeparatorOrDot() {
  return systemDecimalSeparator();
}

std::unique_ptr<QGuiApplication> guiApplication() {
  if (QCoreApplication::instance()) return nullptr;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "kx3816-cli";
  static char* argv[] = {name, nullptr};
  return std::make_unique<QGuiApplication>(argc, argv);
}

}  // namespace kx::cli
