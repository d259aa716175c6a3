#pragma once
// kx3816-cli's command line, for the programs that answer to it.

namespace kx::cli {

// Runs the command `argv` names (or prints help or the version); the exit status.
int runMain(int argc, char** argv);

}  // namespace kx::cli
