#pragma once
// The commands of kx3816-cli. Each takes the arguments after its name and returns the exit
// status. Every command lives in a file of its own (cmd_<name>.cpp), its help beside it.

#include <string>
#include <vector>

namespace kx::cli {

using Args = std::vector<std::string>;

// The exit statuses of every command.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;  // the input could not be read, an output not written
inline constexpr int kExitUsage = 2;    // a wrong option, value or argument
// Ended by a signal: 128 + its number (see cli_interrupt.h).

// What `kx3816-cli COMMAND --help` prints; the overall help shows the synopsis and summary.
struct CommandHelp {
  const char* synopsis;  // the command and every option it takes, without "kx3816-cli "
  const char* summary;   // one line: what it does
  const char* details;   // each option and argument on lines of their own
};

struct Command {
  const char* name;
  const CommandHelp* help;
  int (*run)(const Args& args);
};

// The table of commands, in the order --help lists them.
const std::vector<Command>& commands();

// `prefix` and the synopsis, its further lines indented to go on under the command's name.
std::string synopsisAfter(const std::string& prefix, const CommandHelp& help);
// The command's help as `COMMAND --help` prints it.
std::string commandHelpText(const Command& command);
// "usage: kx3816-cli SYNOPSIS" and where to find more, for a command's usage errors.
std::string usageText(const CommandHelp& help, const char* name);
// "kx3816-cli NAME: MESSAGE" and usageText() on standard error; returns kExitUsage.
int usageError(const CommandHelp& help, const char* name, const std::string& message);

}  // namespace kx::cli
