#include "cli/cli_painter.h"

#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifndef KX_PAINTER_FROM_BINDIR
#define KX_PAINTER_FROM_BINDIR "../libexec/kx3816"
#endif

namespace kx::cli {

const Painter* painter = nullptr;

namespace {

constexpr char kPainterName[] = "kx3816-cli-paint";

// Beside this program (the build tree), else where the installation puts it relative to the
// folder of programs.
std::string painterPath() {
  std::string self(PATH_MAX, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
  std::string dir = ".";
  if (n > 0) {
    self.resize(static_cast<size_t>(n));
    const size_t slash = self.rfind('/');
    if (slash != std::string::npos) dir = self.substr(0, slash);
  }
  const std::string beside = dir + "/" + kPainterName;
  if (::access(beside.c_str(), X_OK) == 0) return beside;
  return dir + "/" KX_PAINTER_FROM_BINDIR "/" + kPainterName;
}

}  // namespace

int runInPainter(const char* command, const Args& args) {
  const std::string path = painterPath();
  std::vector<char*> argv;
  argv.reserve(args.size() + 3);
  argv.push_back(const_cast<char*>(path.c_str()));
  argv.push_back(const_cast<char*>(command));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::fflush(nullptr);
  ::execv(path.c_str(), argv.data());
  std::fprintf(stderr, "kx3816-cli %s: cannot start %s: %s\n", command, path.c_str(),
               std::strerror(errno));
  return kExitFailure;
}

}  // namespace kx::cli
