#pragma once
// What the history keeps: assets (the machines tested) and their insulation tests. Texts are
// UTF-8, as the database holds them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/TestRuns.h"

namespace kx::history {

// The kinds of asset a nameplate names.
inline constexpr const char* kAssetKinds[] = {"motor", "generator", "transformer", "cable",
                                              "other"};
bool isAssetKind(const std::string& kind);

struct Asset {
  std::string tag;  // unique: the user's name for the machine ("M-101")
  std::optional<std::string> description, site, kind;
  std::optional<double> ratedKv;
  std::optional<std::string> criteria;  // a criteria preset's name
};

// A change of an asset's nameplate: the fields given are set.
struct AssetChange {
  std::optional<std::string> description, site, kind;
  std::optional<double> ratedKv;
  std::optional<std::string> criteria;
  bool any() const { return description || site || kind || ratedKv || criteria; }
};

// An asset as the list of assets shows it.
struct AssetSummary {
  Asset asset;
  int64_t tests = 0;
  std::optional<std::string> lastDate, lastVerdict;
};

struct HistoryTest {
  int64_t id = 0;  // given by the database
  std::string asset;
  std::string date;  // YYYY-MM-DD
  int32_t startMs = 0;
  std::optional<int32_t> endMs;
  std::string function;  // UTF-8
  std::optional<int> testVoltageV;
  int64_t records = 0;
  std::optional<double> r15, r30, r60, r600, dar, pi;
  std::optional<double> temperatureC, r60At40C, humidityPct;
  std::optional<std::string> operatorName, note;
  std::string verdict;               // "pass", "fail", "not judged"
  std::vector<std::string> reasons;  // by the asset's criteria, then the trend's
  std::optional<std::string> sourceFile;
  std::vector<CurvePoint> readings;  // only when asked for
  // From the asset's previous test at the same test voltage; set when the history is listed.
  std::optional<double> changeR60At40CPct;
};

// What a store did with one test.
struct StoreOutcome {
  int64_t id = 0;
  bool alreadyStored = false;
};

}  // namespace kx::history
