// kx3816-cli forget: removes one test of an asset, or the asset with all its tests, from the
// test history. It asks nothing: it is for scripts (the window asks).

#include <charconv>
#include <cstdio>
#include <optional>
#include <string>

#include "cli/Commands.h"
#include "cli/cli_history.h"

namespace kx::cli {

namespace {
const std::string kForgetDetails =
    std::string(
        "Removes the asset TAG with all its tests, or with --test only that test of it.\n"
        "Arguments:\n"
        "  TAG              the asset's tag\n"
        "Options:\n"
        "  --test ID        the test to remove (its id, as history lists it)\n") +
    kDatabaseHelp;
}  // namespace

extern const CommandHelp forgetHelp = {
    "forget TAG [--test ID] [--database URL]",
    "Remove a test or an asset with its tests from the test history",
    kForgetDetails.c_str(),
};

namespace {

int usageError(const std::string& message) {
  return cli::usageError(forgetHelp, "forget", message);
}

}  // namespace

int cmdForget(const Args& args) {
  std::optional<std::string> tag, database;
  std::optional<long long> test;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string error;
    if (takeDatabaseOption(args, i, database, error)) {
      if (!error.empty()) return usageError(error);
    } else if (a == "--test") {
      if (i + 1 >= args.size()) return usageError("--test needs a value");
      const std::string& v = args[++i];
      long long id = 0;
      const auto r = std::from_chars(v.data(), v.data() + v.size(), id);
      if (r.ec != std::errc() || r.ptr != v.data() + v.size() || id < 1)
        return usageError("--test takes a test's id");
      test = id;
    } else if (a.size() > 1 && a[0] == '-') {
      return usageError("unknown option '" + a + "'");
    } else if (!tag) {
      tag = a;
    } else {
      return usageError("more than one asset");
    }
  }
  if (!tag) return usageError("no asset's tag");
  std::string error;
  const auto where = databaseLocation(database, error);
  if (!where) return usageError(error);
  history::History h = history::History::open(*where);
  if (test) {
    if (!h.forgetTest(*tag, *test)) {
      std::fprintf(stderr, "kx3816-cli forget: asset '%s' has no test %lld\n", tag->c_str(), *test);
      return kExitFailure;
    }
    std::printf("test %lld of %s removed\n", *test, tag->c_str());
  } else {
    if (!h.forgetAsset(*tag)) {
      std::fprintf(stderr, "kx3816-cli forget: there is no asset '%s'\n", tag->c_str());
      return kExitFailure;
    }
    std::printf("asset %s removed with its tests\n", tag->c_str());
  }
  return std::fflush(stdout) == 0 ? kExitOk : kExitFailure;
}

}  // namespace kx::cli
