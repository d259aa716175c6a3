#include "history/Database.h"

#include <optional>

namespace kx::history {

std::optional<int64_t> intOf(const SqlValue& v) {
  if (const auto* i = std::get_if<int64_t>(&v)) return *i;
  if (const auto* d = std::get_if<double>(&v)) return static_cast<int64_t>(*d);
  return std::nullopt;
}

std::optional<double> doubleOf(const SqlValue& v) {
  if (const auto* d = std::get_if<double>(&v)) return *d;
  if (const auto* i = std::get_if<int64_t>(&v)) return static_cast<double>(*i);
  return std::nullopt;
}

std::optional<std::string> textOf(const SqlValue& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  return std::nullopt;
}

SqlValue sqlInt(std::optional<int64_t> v) {
  return v ? SqlValue(*v) : SqlValue();
}

SqlValue sqlDouble(std::optional<double> v) {
  return v ? SqlValue(*v) : SqlValue();
}

SqlValue sqlText(const std::optional<std::string>& v) {
  return v ? SqlValue(*v) : SqlValue();
}

}  // namespace kx::history
