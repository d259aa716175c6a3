#include "cli/cli_common.h"

#include "core/LocaleText.h"

namespace kx::cli {

std::string decimalSeparatorOrDot() {
  return systemDecimalSeparator();
}

}  // namespace kx::cli
