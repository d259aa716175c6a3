#include "core/LocaleText.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

namespace kx {
namespace {

constexpr char kDot[] = ".";

std::string trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r");
  return std::string(s.substr(first, last - first + 1));
}

// The value of one KEY=VALUE line, without the quotes a shell would remove.
std::string unquote(std::string value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

// Converts `in` from `from` to code page 936; nothing when any character has no form there.
bool toCp936(std::string_view in, const char* from, std::string& out) {
  iconv_t cd = iconv_open("CP936", from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char buf[64];
  char* dst = buf;
  size_t dstLeft = sizeof buf;
  const size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  const bool ok = r != static_cast<size_t>(-1) &&
                  iconv(cd, nullptr, nullptr, &dst, &dstLeft) != static_cast<size_t>(-1) &&
                  srcLeft == 0;
  iconv_close(cd);
  if (ok) out.assign(buf, static_cast<size_t>(dst - buf));
  return ok;
}

}  // namespace

std::vector<std::string> systemLocaleFiles() {
  if (const char* files = std::getenv("KX_SYSTEM_LOCALE_FILES")) {
    std::vector<std::string> out;
    std::string_view rest(files);
    while (true) {
      const auto colon = rest.find(':');
      out.emplace_back(rest.substr(0, colon));
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
    return out;
  }
  return {"/etc/locale.conf", "/etc/default/locale"};
}

std::string systemNumericLocaleName(const std::vector<std::string>& files) {
  for (const std::string& path : files) {
    std::ifstream in(path);
    if (!in) continue;
    std::string all, numeric, lang;
    for (std::string line; std::getline(in, line);) {
      std::string text = trim(line);
      if (text.empty() || text[0] == '#') continue;
      if (text.rfind("export ", 0) == 0) text = trim(std::string_view(text).substr(7));
      const auto eq = text.find('=');
      if (eq == std::string::npos) continue;
      const std::string key = trim(std::string_view(text).substr(0, eq));
      const std::string value = unquote(trim(std::string_view(text).substr(eq + 1)));
      if (key == "LC_ALL") all = value;
      if (key == "LC_NUMERIC") numeric = value;
      if (key == "LANG") lang = value;
    }
    // The first file present decides, even when it sets none of the three.
    return !all.empty() ? all : !numeric.empty() ? numeric : lang;
  }
  return {};
}

std::string decimalSymbolForRecords(std::string_view symbol, const char* codeset) {
  if (symbol.size() > 9) symbol = symbol.substr(0, 9);
  if (symbol.empty()) return kDot;
  bool ascii = true;
  for (const char c : symbol) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return std::string(symbol);
  std::string out;
  if (!codeset || !*codeset || !toCp936(symbol, codeset, out) || out.empty() || out.size() > 9)
    return kDot;
  return out;
}

std::string systemDecimalSeparator(const std::vector<std::string>& files) {
  const std::string name = systemNumericLocaleName(files);
  if (name.empty()) return kDot;
  locale_t loc = newlocale(LC_NUMERIC_MASK | LC_CTYPE_MASK, name.c_str(), static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) return kDot;
  const char* radix = nl_langinfo_l(RADIXCHAR, loc);
  const char* codeset = nl_langinfo_l(CODESET, loc);
  const std::string result = decimalSymbolForRecords(radix ? radix : "", codeset);
  freelocale(loc);
  return result;
}

std::string systemDecimalSeparator() {
  return systemDecimalSeparator(systemLocaleFiles());
}

}  // namespace kx
