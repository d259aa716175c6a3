// kx3816-cli: the program's core without a window, for scripts. Commands that paint run in
// kx3816-cli-paint (see cli_painter.h), so that this program starts without Qt's GUI libraries.

#include "cli/cli_main.h"

int main(int argc, char** argv) {
  return kx::cli::runMain(argc, argv);
}
