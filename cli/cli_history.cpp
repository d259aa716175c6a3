#include "cli/cli_history.h"

#include <cstdio>

#include "analysis/TestRunText.h"
#include "lcd/DecodeJson.h"

namespace kx::cli {

const char kDatabaseHelp[] =
    "  --database URL   the history's database: sqlite:PATH or a PostgreSQL URI\n"
    "                   (postgresql://[user@][host][:port][/database]); else $KX3816_DATABASE,\n"
    "                   else $XDG_DATA_HOME/kx3816/tests.sqlite\n";

bool takeDatabaseOption(const Args& args, size_t& i, std::optional<std::string>& url,
                        std::string& error) {
  if (args[i] != "--database") return false;
  if (i + 1 >= args.size())
    error = "--database needs a value";
  else
    url = args[++i];
  return true;
}

std::optional<history::DatabaseLocation> databaseLocation(const std::optional<std::string>& url,
                                                          std::string& error) {
  return history::chooseDatabase(url, error);
}

std::string jsonNumberOrNull(const std::optional<double>& v) {
  if (!v) return "null";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.10g", *v);
  return buf;
}

std::string jsonTextOrNull(const std::optional<std::string>& v) {
  return v ? lcd::jsonString(*v) : std::string("null");
}

namespace {

struct JsonObject {
  std::string s = "{";
  void field(const char* name, const std::string& value) {
    if (s.size() > 1) s += ", ";
    s += '"';
    s += name;
    s += "\": ";
    s += value;
  }
  std::string done() const { return s + "}"; }
};

std::string intOrNull(const std::optional<int64_t>& v) {
  return v ? std::to_string(*v) : "null";
}

}  // namespace

std::string historyTestJson(const history::HistoryTest& t) {
  JsonObject o;
  o.field("id", std::to_string(t.id));
  o.field("asset", lcd::jsonString(t.asset));
  o.field("date", lcd::jsonString(t.date));
  o.field("start", lcd::jsonString(timeOfDayText(t.startMs, true)));
  o.field("function", lcd::jsonString(t.function));
  o.field("test_voltage_v", intOrNull(t.testVoltageV));
  o.field("records", std::to_string(t.records));
  o.field("r15_ohm", jsonNumberOrNull(t.r15));
  o.field("r30_ohm", jsonNumberOrNull(t.r30));
  o.field("r60_ohm", jsonNumberOrNull(t.r60));
  o.field("r600_ohm", jsonNumberOrNull(t.r600));
  o.field("dar", jsonNumberOrNull(t.dar));
  o.field("pi", jsonNumberOrNull(t.pi));
  o.field("temperature_c", jsonNumberOrNull(t.temperatureC));
  o.field("r60_40c_ohm", jsonNumberOrNull(t.r60At40C));
  o.field("humidity_pct", jsonNumberOrNull(t.humidityPct));
  o.field("operator", jsonTextOrNull(t.operatorName));
  o.field("note", jsonTextOrNull(t.note));
  o.field("verdict", lcd::jsonString(t.verdict));
  std::string reasons = "[";
  for (size_t i = 0; i < t.reasons.size(); ++i)
    reasons += (i ? ", " : "") + lcd::jsonString(t.reasons[i]);
  o.field("reasons", reasons + "]");
  o.field("change_r60_40c_pct", jsonNumberOrNull(t.changeR60At40CPct));
  return o.done();
}

std::string assetJson(const history::AssetSummary& a) {
  JsonObject o;
  o.field("asset", lcd::jsonString(a.asset.tag));
  o.field("description", jsonTextOrNull(a.asset.description));
  o.field("site", jsonTextOrNull(a.asset.site));
  o.field("kind", jsonTextOrNull(a.asset.kind));
  o.field("rated_kv", jsonNumberOrNull(a.asset.ratedKv));
  o.field("criteria", jsonTextOrNull(a.asset.criteria));
  o.field("tests", std::to_string(a.tests));
  o.field("last_date", jsonTextOrNull(a.lastDate));
  o.field("last_verdict", jsonTextOrNull(a.lastVerdict));
  return o.done();
}

std::string padText(const std::string& text, size_t width, bool right) {
  size_t chars = 0;
  for (const char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++chars;
  const std::string fill(chars < width ? width - chars : 0, ' ');
  return right ? fill + text : text + fill;
}

}  // namespace kx::cli
