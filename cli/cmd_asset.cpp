// kx3816-cli asset: sets an asset's nameplate (made when new) or prints it. A change of the
// criteria or the rated voltage judges the asset's tests again.

#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "analysis/Criteria.h"
#include "cli/Commands.h"
#include "cli/cli_history.h"
#include "cli/cli_tests_options.h"
#include "history/HistoryTest.h"

namespace kx::cli {

namespace {
const std::string kAssetDetails = [] {
  std::string help =
      "Without options prints the asset's nameplate; with them sets the fields given, making\n"
      "the asset when it is new. A change of --criteria or --rated-kv judges its tests again.\n"
      "Arguments:\n"
      "  TAG              the asset's tag, e.g. M-101\n"
      "Options:\n"
      "  --description T  what it is\n"
      "  --site T         where it is\n"
      "  --kind K         motor, generator, transformer, cable or other\n"
      "  --rated-kv KV    the rated voltage in kV (the ieee43-kv1 presets need it)\n"
      "  --criteria NAME  the minimums its tests are judged by:\n";
  for (const CriteriaPreset& p : criteriaPresets()) {
    char line[256];
    std::snprintf(line, sizeof line, "    %-18s %s\n", p.name, p.description);
    help += line;
  }
  return help + kDatabaseHelp;
}();
}  // namespace

extern const CommandHelp assetHelp = {
    "asset TAG [--description T] [--site T] [--kind K] [--rated-kv KV]\n"
    "      [--criteria NAME] [--database URL]",
    "Set or show an asset's nameplate in the test history",
    kAssetDetails.c_str(),
};

namespace {

int usageError(const std::string& message) {
  return cli::usageError(assetHelp, "asset", message);
}

std::string shown(const std::optional<std::string>& v) {
  return v ? *v : "-";
}

}  // namespace

int cmdAsset(const Args& args) {
  std::optional<std::string> tag, database;
  history::AssetChange change;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string error;
    if (takeDatabaseOption(args, i, database, error)) {
      if (!error.empty()) return usageError(error);
    } else if (a == "--description" || a == "--site" || a == "--kind" || a == "--rated-kv" ||
               a == "--criteria") {
      if (i + 1 >= args.size()) return usageError(a + " needs a value");
      const std::string& v = args[++i];
      if (a == "--description") {
        change.description = v;
      } else if (a == "--site") {
        change.site = v;
      } else if (a == "--kind") {
        if (!history::isAssetKind(v))
          return usageError("--kind takes motor, generator, transformer, cable or other");
        change.kind = v;
      } else if (a == "--rated-kv") {
        double kv = 0;
        const auto r = std::from_chars(v.data(), v.data() + v.size(), kv);
        if (r.ec != std::errc() || r.ptr != v.data() + v.size() || !(kv > 0) || !std::isfinite(kv))
          return usageError("--rated-kv takes kilovolts above 0");
        change.ratedKv = kv;
      } else {
        change.criteria = v;
      }
    } else if (a.size() > 1 && a[0] == '-') {
      return usageError("unknown option '" + a + "'");
    } else if (!tag) {
      tag = a;
    } else {
      return usageError("more than one asset");
    }
  }
  if (!tag || tag->empty()) return usageError("no asset's tag");
  std::string error;
  const auto where = databaseLocation(database, error);
  if (!where) return usageError(error);
  if (change.criteria) {
    std::string presetError;
    if (!presetCriteria(*change.criteria, 1.0, presetError))
      return usageError(presetError + " (asset --help lists them)");
  }

  history::History h = history::History::open(*where);
  std::optional<history::Asset> asset = h.asset(*tag);
  if (change.any()) {
    // A preset that needs the rated voltage is refused without one, before anything changes.
    history::Asset after = asset.value_or(history::Asset{*tag, {}, {}, {}, {}, {}});
    if (change.ratedKv) after.ratedKv = change.ratedKv;
    if (change.criteria) after.criteria = change.criteria;
    if (history::assetCriteria(after, error); !error.empty()) return usageError(error);
    asset = h.setAsset(*tag, change);
  } else if (!asset) {
    std::fprintf(stderr, "kx3816-cli asset: there is no asset '%s' in %s\n", tag->c_str(),
                 h.database().name().c_str());
    return kExitFailure;
  }
  char kv[32] = "-";
  if (asset->ratedKv) std::snprintf(kv, sizeof kv, "%g kV", *asset->ratedKv);
  std::printf(
      "Asset:       %s\nDescription: %s\nSite:        %s\nKind:        %s\n"
      "Rated:       %s\nCriteria:    %s\n",
      asset->tag.c_str(), shown(asset->description).c_str(), shown(asset->site).c_str(),
      shown(asset->kind).c_str(), kv, shown(asset->criteria).c_str());
  return std::fflush(stdout) == 0 ? kExitOk : kExitFailure;
}

}  // namespace kx::cli
