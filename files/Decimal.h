#pragma once
// The whole numbers of the record files.

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kx {

// A whole decimal integer: an optional "-" and digits, within 32 bits.
inline std::optional<int32_t> parseDecimal(std::string_view s) {
  if (s.empty() || s[0] == '+') return std::nullopt;
  int32_t v = 0;
  const char* end = s.data() + s.size();
  auto r = std::from_chars(s.data(), end, v, 10);
  if (r.ec != std::errc() || r.ptr != end) return std::nullopt;
  return v;
}

}  // namespace kx
