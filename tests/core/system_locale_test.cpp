// The decimal symbol of the system-wide default locale: which file and which entry name the
// locale, and how its symbol reaches the record texts.

#include <gtest/gtest.h>
#include <locale.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/LocaleText.h"

namespace kx {
namespace {

std::string file(const std::string& name, const std::string& content) {
  const std::string path = testing::TempDir() + "kx_locale_" + name;
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

bool installed(const char* name) {
  locale_t loc = newlocale(LC_NUMERIC_MASK, name, static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) return false;
  freelocale(loc);
  return true;
}

TEST(SystemLocale, FirstPresentFileNamesTheLocale) {
  const std::string missing = testing::TempDir() + "kx_locale_none";
  const struct {
    const char* what;
    std::vector<std::string> files;
    const char* name;
  } cases[] = {
      {"no file", {missing, missing}, ""},
      {"LANG alone", {file("lang", "LANG=de_DE.UTF-8\n")}, "de_DE.UTF-8"},
      {"LC_NUMERIC over LANG",
       {file("numeric", "LANG=en_US.UTF-8\nLC_NUMERIC=de_DE.UTF-8\n")},
       "de_DE.UTF-8"},
      {"LC_ALL over both",
       {file("all", "LC_NUMERIC=de_DE.UTF-8\nLC_ALL=fr_FR.UTF-8\nLANG=en_US.UTF-8\n")},
       "fr_FR.UTF-8"},
      {"quotes, comments, blanks and export",
       {file("shell",
             "# written by update-locale\n\n  export LANG=\"de_DE.UTF-8\"  \nLC_TIME='x'\n")},
       "de_DE.UTF-8"},
      {"empty LC_ALL does not count",
       {file("emptyall", "LC_ALL=\nLANG=de_DE.UTF-8\n")},
       "de_DE.UTF-8"},
      {"the first file wins",
       {missing, file("second", "LANG=de_DE.UTF-8\n"), file("third", "LANG=en_US.UTF-8\n")},
       "de_DE.UTF-8"},
      {"a present file without a locale decides",
       {file("nothing", "# nothing set\n"), file("other", "LANG=de_DE.UTF-8\n")},
       ""},
  };
  for (const auto& c : cases) EXPECT_EQ(systemNumericLocaleName(c.files), c.name) << c.what;
}

TEST(SystemLocale, SymbolFallsBackToAFullStop) {
  const std::string missing = testing::TempDir() + "kx_locale_none";
  EXPECT_EQ(systemDecimalSeparator({missing}), ".");
  EXPECT_EQ(systemDecimalSeparator({file("unset", "LANGUAGE=de\n")}), ".");
  EXPECT_EQ(systemDecimalSeparator({file("bogus", "LANG=xx_YY.UTF-8\n")}), ".");
  EXPECT_EQ(systemDecimalSeparator({file("c", "LANG=C.UTF-8\n")}), ".");
}

TEST(SystemLocale, SymbolOfTheNamedLocaleWhateverTheUsersIs) {
  if (!installed("de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 is not generated (scripts/setup)";
  // The process's own locale (the user's) is C here; the system's is German.
  EXPECT_EQ(systemDecimalSeparator({file("de", "LANG=de_DE.UTF-8\n")}), ",");
  EXPECT_EQ(systemDecimalSeparator({file("num", "LANG=de_DE.UTF-8\nLC_NUMERIC=C.UTF-8\n")}), ".");
}

TEST(SystemLocale, SymbolWithoutACodePage936FormIsAFullStop) {
  // Pashto writes the Arabic decimal separator U+066B, which code page 936 lacks.
  if (!installed("ps_AF.UTF-8")) GTEST_SKIP() << "ps_AF.UTF-8 is not generated (scripts/setup)";
  EXPECT_EQ(systemDecimalSeparator({file("ps", "LANG=ps_AF.UTF-8\n")}), ".");
}

TEST(SystemLocale, SymbolGoesIntoTheRecordTextsInCodePage936) {
  const struct {
    std::string symbol;
    const char* codeset;
    std::string bytes;
  } cases[] = {
      {",", "UTF-8", ","},
      {".", "ANSI_X3.4-1968", "."},
      {"", "UTF-8", "."},
      {"\xC2\xB7", "UTF-8", "\xA1\xA4"},      // middle dot
      {"\xEF\xBC\x8C", "UTF-8", "\xA3\xAC"},  // full-width comma
      {"\xB7", "ISO-8859-1", "\xA1\xA4"},     // middle dot in Latin-1
      {"\xD9\xAB", "UTF-8", "."},             // Arabic decimal separator: no form
      {"\xC2", "UTF-8", "."},                 // broken sequence
      {"\xC2\xB7", "NO-SUCH-CODESET", "."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(decimalSymbolForRecords(c.symbol, c.codeset), c.bytes) << c.symbol;
}

}  // namespace
}  // namespace kx
