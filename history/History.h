#pragma once
// The test history: assets with their nameplates and their tests, in one database. Each change
// is one transaction: a store either keeps every test it was given or none.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "history/Database.h"
#include "history/DatabaseUrl.h"
#include "history/HistoryTypes.h"

namespace kx::history {

class History {
 public:
  // `db` with its schema up to date (openDatabase gives one).
  explicit History(std::unique_ptr<Database> db);
  // Opens the database `where` names. Throws HistoryError.
  static History open(const DatabaseLocation& where);

  Database& database() { return *db_; }

  std::optional<Asset> asset(const std::string& tag);
  // Every asset, by tag, with its count of tests and the date and verdict of its latest.
  std::vector<AssetSummary> assets();
  // Sets the fields `change` gives, making the asset when it is new; a change of the criteria or
  // the rated voltage judges the asset's tests again. The asset as it now is.
  Asset setAsset(const std::string& tag, const AssetChange& change);

  // Stores `tests` for the asset `tag` (made when new), each judged by the asset's criteria. A
  // test is known by its asset, date, start time and function: one stored before is left as it
  // is and its id given back.
  std::vector<StoreOutcome> store(const std::string& tag, std::vector<HistoryTest> tests);

  // The asset's tests in date order, with the change from the test before and the trend's
  // reasons; none when there is no such asset. Readings only when asked for.
  std::optional<std::vector<HistoryTest>> tests(const std::string& tag, bool withReadings = false);
  std::vector<CurvePoint> readings(int64_t testId);

  // Remove a test of the asset, or the asset with its tests; false when there is none.
  bool forgetTest(const std::string& tag, int64_t testId);
  bool forgetAsset(const std::string& tag);

 private:
  std::optional<int64_t> assetId(const std::string& tag);
  void holdAsset(const std::string& tag);
  Asset assetOf(const SqlRow& row, size_t from) const;
  void rejudge(int64_t assetId, const Asset& asset);

  std::unique_ptr<Database> db_;
};

}  // namespace kx::history
