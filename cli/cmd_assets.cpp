// kx3816-cli assets: the assets of the test history with their count of tests and the date and
// verdict of the latest.

#include <cstdio>
#include <optional>
#include <string>

#include "cli/Commands.h"
#include "cli/cli_history.h"

namespace kx::cli {

namespace {
const std::string kAssetsDetails =
    std::string(
        "Lists each asset by tag: description, site, kind, rated voltage, criteria, its count\n"
        "of tests and the date and verdict of the latest.\n"
        "Options:\n"
        "  --json           one JSON object per asset and line\n") +
    kDatabaseHelp;
}  // namespace

extern const CommandHelp assetsHelp = {
    "assets [--json] [--database URL]",
    "List the assets of the test history",
    kAssetsDetails.c_str(),
};

int cmdAssets(const Args& args) {
  bool json = false;
  std::optional<std::string> database;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string error;
    if (args[i] == "--json") {
      json = true;
    } else if (!takeDatabaseOption(args, i, database, error) || !error.empty()) {
      std::fprintf(stderr, "kx3816-cli assets: %s\n%s",
                   error.empty() ? ("unknown argument '" + args[i] + "'").c_str() : error.c_str(),
                   usageText(assetsHelp, "assets").c_str());
      return kExitUsage;
    }
  }
  std::string error;
  const auto where = databaseLocation(database, error);
  if (!where) {
    std::fprintf(stderr, "kx3816-cli assets: %s\n", error.c_str());
    return kExitUsage;
  }
  history::History h = history::History::open(*where);
  const auto assets = h.assets();
  std::string out;
  if (json) {
    for (const auto& a : assets) out += assetJson(a) + "\n";
  } else if (assets.empty()) {
    out = "No assets.\n";
  } else {
    out = padText("Asset", 12) + "  " + padText("Kind", 11) + "  " + padText("Site", 14) + "  " +
          padText("Tests", 5, true) + "  " + padText("Last", 10) + "  Verdict\n";
    for (const auto& a : assets)
      out += padText(a.asset.tag, 12) + "  " + padText(a.asset.kind.value_or("-"), 11) + "  " +
             padText(a.asset.site.value_or("-"), 14) + "  " +
             padText(std::to_string(a.tests), 5, true) + "  " +
             padText(a.lastDate.value_or("-"), 10) + "  " + a.lastVerdict.value_or("-") + "\n";
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return std::fflush(stdout) == 0 ? kExitOk : kExitFailure;
}

}  // namespace kx::cli
