#pragma once
// What the system's locale says, read without touching the process's own setlocale.

#include <string>
#include <string_view>
#include <vector>

namespace kx {

// The files that name the system-wide default locale, the first one present winning.
std::vector<std::string> systemLocaleFiles();

// The locale that the first present file of `files` names for numbers: its LC_ALL, else its
// LC_NUMERIC, else its LANG. Empty when no file is present or none of the three is set.
std::string systemNumericLocaleName(const std::vector<std::string>& files);

// The decimal symbol of the system-wide default locale as the record texts carry it (code page
// 936 bytes, at most 9). "." when no system locale is set, when it cannot be loaded, or when its
// symbol has no code page 936 form. The user's own LANG, LC_NUMERIC and LC_ALL play no part.
// KX_SYSTEM_LOCALE_FILES (names separated by ':') replaces the system's files, for tests.
std::string systemDecimalSeparator();
std::string systemDecimalSeparator(const std::vector<std::string>& files);

// A locale's decimal symbol, given in that locale's `codeset`, as code page 936 bytes; "." when
// it is empty or has no code page 936 form.
std::string decimalSymbolForRecords(std::string_view symbol, const char* codeset);

}  // namespace kx
