// What kx3816-cli does with its command line: help, version, and the command it names.

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "cli/Commands.h"
#include "cli/cli_interrupt.h"
#include "cli/cli_main.h"

namespace kx::cli {
namespace {

// The overall help: every command with every option it takes.
void usage(std::FILE* out) {
  std::fputs(
      "Usage: kx3816-cli COMMAND [ARGS...]\n"
      "       kx3816-cli COMMAND --help\n"
      "       kx3816-cli --help | --version\n\n"
      "The KX-3816 companion without a window, for scripts.\n\n"
      "Commands:\n",
      out);
  for (const auto& c : commands()) {
    std::fprintf(out, "%s\n      %s\n", synopsisAfter("  ", *c.help).c_str(), c.help->summary);
  }
  std::fputs(
      "\nA file argument \"-\" is standard input for IN and standard output for an output.\n"
      "Exit status: 0 success, 1 failure, 2 wrong usage, 128 + the signal when ended by\n"
      "SIGINT (130), SIGTERM (143) or SIGHUP (129).\n"
      "See kx3816-cli(1) for more.\n",
      out);
}

bool asksForHelp(int argc, char** argv) {
  for (int i = 2; i < argc; ++i)
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) return true;
  return false;
}

}  // namespace

int runMain(int argc, char** argv) {
  if (argc < 2) {
    usage(stderr);
    return kExitUsage;
  }
  const char* name = argv[1];
  if (!std::strcmp(name, "--help") || !std::strcmp(name, "-h")) {
    usage(stdout);
    return kExitOk;
  }
  if (!std::strcmp(name, "--version")) {
    std::fputs("kx3816-cli " KX_VERSION "\n", stdout);
    return kExitOk;
  }
  for (const auto& c : commands()) {
    if (std::strcmp(c.name, name) != 0) continue;
    if (asksForHelp(argc, argv)) {
      std::fputs(commandHelpText(c).c_str(), stdout);
      return kExitOk;
    }
    handleInterrupts();
    try {
      return c.run(Args(argv + 2, argv + argc));
    } catch (const std::exception& e) {
      std::fprintf(stderr, "kx3816-cli %s: %s\n", name, e.what());
      return kExitFailure;
    }
  }
  std::fprintf(stderr, "kx3816-cli: unknown command '%s'\n\n", name);
  usage(stderr);
  return kExitUsage;
}

}  // namespace kx::cli
