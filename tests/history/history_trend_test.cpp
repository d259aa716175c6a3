// The parts of the history that need no database: the trend between an asset's tests, the
// database URLs and their masked passwords, the readings' bytes and the dates.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "history/DatabaseUrl.h"
#include "history/HistoryTest.h"
#include "history/HistoryTrend.h"

namespace kx::history {
namespace {

HistoryTest at(const char* date, std::optional<int> volts, std::optional<double> r60At40C,
               std::optional<double> pi) {
  HistoryTest t;
  t.date = date;
  t.testVoltageV = volts;
  t.r60At40C = r60At40C;
  t.pi = pi;
  return t;
}

bool hasReason(const HistoryTest& t, const std::string& start) {
  for (const auto& r : t.reasons)
    if (r.rfind(start, 0) == 0) return true;
  return false;
}

TEST(HistoryTrend, ChangeIsFromThePreviousTestAtTheSameVoltage) {
  std::vector<HistoryTest> tests = {
      at("2022-03-01", 1000, 400e6, 3.0),          // first at 1000 V
      at("2022-09-01", 2500, 900e6, 4.0),          // first at 2500 V
      at("2023-03-01", 1000, 300e6, 2.5),          // -25 % from 400 MΩ
      at("2023-09-01", 2500, 450e6, 3.0),          // -50 % from 900 MΩ: a fall; PI 1.0 lower
      at("2024-03-01", 1000, 151e6, 1.6),          // -49.67 %: no fall; PI 0.9 lower
      at("2024-09-01", 1000, std::nullopt, 0.5),   // no temperature: no change; PI 1.1 lower
      at("2025-03-01", 1000, 40e6, std::nullopt),  // previous has no R60 at 40 °C
  };
  addTrend(tests);
  struct Expect {
    std::optional<double> change;
    bool fall, piDrop;
  };
  const Expect expected[] = {{std::nullopt, false, false}, {std::nullopt, false, false},
                             {-25.0, false, false},        {-50.0, true, true},
                             {-49.666667, false, false},   {std::nullopt, false, true},
                             {std::nullopt, false, false}};
  ASSERT_EQ(tests.size(), std::size(expected));
  for (size_t i = 0; i < tests.size(); ++i) {
    SCOPED_TRACE(tests[i].date);
    ASSERT_EQ(tests[i].changeR60At40CPct.has_value(), expected[i].change.has_value());
    if (expected[i].change) {
      EXPECT_NEAR(*tests[i].changeR60At40CPct, *expected[i].change, 1e-4);
    }
    EXPECT_EQ(hasReason(tests[i], "trend: R60 at 40 \u00B0C fell"), expected[i].fall);
    EXPECT_EQ(hasReason(tests[i], "trend: PI fell"), expected[i].piDrop);
  }
  EXPECT_EQ(tests[3].reasons,
            (std::vector<std::string>{
                "trend: R60 at 40 \u00B0C fell 50% since 2022-09-01 (900 M\u03A9 to 450 M\u03A9)",
                "trend: PI fell from 4.00 to 3.00 since 2022-09-01"}));
}

TEST(HistoryTrend, ARiseIsAChangeButNoReason) {
  std::vector<HistoryTest> tests = {at("2024-01-01", 500, 100e6, 2.0),
                                    at("2025-01-01", 500, 250e6, 4.0)};
  addTrend(tests);
  ASSERT_EQ(tests.size(), 2u);
  ASSERT_TRUE(tests[1].changeR60At40CPct);
  EXPECT_NEAR(*tests[1].changeR60At40CPct, 150.0, 1e-9);
  EXPECT_TRUE(tests[1].reasons.empty());
}

TEST(DatabaseUrls, PasswordsAreMaskedWhereverTheyStand) {
  const std::pair<const char*, const char*> cases[] = {
      {"postgresql://ann:s3cret@db.example:5432/tests",
       "postgresql://ann:***@db.example:5432/tests"},
      {"postgres://ann:p%40ss@db/tests?sslmode=require",
       "postgres://ann:***@db/tests?sslmode=require"},
      {"postgresql://ann@db/tests", "postgresql://ann@db/tests"},
      {"postgresql:///tests?host=/run/postgresql&password=hush&user=ann",
       "postgresql:///tests?host=/run/postgresql&password=***&user=ann"},
      {"cannot reach 'postgresql://u:pw@h/d': refused",
       "cannot reach 'postgresql://u:***@h/d': refused"},
      {"host=db password=hush dbname=x", "host=db password=*** dbname=x"},
      // Refused (by libpq, or as no URI), in a message that names the text as given.
      {"postgresql://db/tests?user=ann&Password=hush",
       "postgresql://db/tests?user=ann&Password=***"},
      {"postgresql://db/tests?PASSWORD=hush&user=ann",
       "postgresql://db/tests?PASSWORD=***&user=ann"},
      {"host=db password = hush dbname=x", "host=db password = *** dbname=x"},
      {"host=db password='two words' dbname=x", "host=db password='***' dbname=x"},
      {"host=db password='it\\'s' dbname=x", "host=db password='***' dbname=x"},
      {"sqlite:/home/ann/tests.sqlite", "sqlite:/home/ann/tests.sqlite"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(maskPassword(in), out) << in;
}

TEST(DatabaseUrls, EachFormNamesItsBackend) {
  std::string error;
  auto w = parseDatabaseUrl("sqlite:/tmp/h.sqlite", error);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->dialect, Dialect::Sqlite);
  EXPECT_EQ(w->target, "/tmp/h.sqlite");
  w = parseDatabaseUrl("sqlite:relative/h.sqlite", error);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->target, "relative/h.sqlite");
  for (const char* pg :
       {"postgresql://", "postgresql:///db?host=/run/postgresql", "postgres://u@h:5432/db"}) {
    w = parseDatabaseUrl(pg, error);
    ASSERT_TRUE(w) << pg;
    EXPECT_EQ(w->dialect, Dialect::Postgres);
    EXPECT_EQ(w->target, pg);
  }
  for (const char* bad : {"mysql://u:topsecret@h/db", "sqlite:", "/tmp/h.sqlite"}) {
    error.clear();
    EXPECT_FALSE(parseDatabaseUrl(bad, error)) << bad;
    EXPECT_NE(error, "");
    EXPECT_EQ(error.find("topsecret"), std::string::npos) << error;
  }
}

// Sets an environment variable for one test, and puts it back after.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~ScopedVariable() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(DatabaseUrls, TheDefaultIsTheUsersDataFolder) {
  const ScopedVariable home("HOME", "/home/ann"), data("XDG_DATA_HOME", nullptr),
      database(kDatabaseVariable, nullptr);
  EXPECT_EQ(defaultSqlitePath(), "/home/ann/.local/share/kx3816/tests.sqlite");
  {
    const ScopedVariable own("XDG_DATA_HOME", "/data/ann");
    EXPECT_EQ(defaultSqlitePath(), "/data/ann/kx3816/tests.sqlite");
  }
  std::string error;
  auto w = chooseDatabase(std::nullopt, error);
  ASSERT_TRUE(w);
  EXPECT_TRUE(w->defaultFolder);
  ::setenv(kDatabaseVariable, "postgresql://team@db/kx", 1);
  w = chooseDatabase(std::nullopt, error);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->dialect, Dialect::Postgres);
  w = chooseDatabase(std::string("sqlite:/x.sqlite"), error);  // the option wins
  ASSERT_TRUE(w);
  EXPECT_EQ(w->dialect, Dialect::Sqlite);
}

TEST(HistoryReadings, BytesKeepEveryValueAndTheBreaks) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<CurvePoint> readings = {{0, 1.5e6}, {0.5, nan}, {600, 4.832e9}, {1e-3, -0.0}};
  const std::string bytes = readingsBytes(readings);
  ASSERT_EQ(bytes.size(), 64u);
  EXPECT_EQ(static_cast<unsigned char>(bytes[15]), 0x41);  // little-endian: 1.5e6's top byte last
  const auto back = readingsOf(bytes);
  ASSERT_EQ(back.size(), readings.size());
  for (size_t i = 0; i < readings.size(); ++i) {
    EXPECT_EQ(back[i].t, readings[i].t);
    if (std::isnan(readings[i].ohms)) {
      EXPECT_TRUE(std::isnan(back[i].ohms));
    } else {
      EXPECT_EQ(back[i].ohms, readings[i].ohms);
    }
  }
}

TEST(HistoryDates, OnlyRealDaysOfTheCalendar) {
  for (const char* good : {"2024-02-29", "1999-12-31", "2026-01-01"})
    EXPECT_TRUE(isDate(good)) << good;
  for (const char* bad : {"2023-02-29", "2024-13-01", "2024-1-01", "24-01-01", "2024/01/01",
                          "2024-01-32", "", "2024-01-0a"})
    EXPECT_FALSE(isDate(bad)) << bad;
}

}  // namespace
}  // namespace kx::history
