#pragma once
// What the history commands (store, asset, assets, history, forget) share: the --database
// option, opening the history with one clear message, and the JSON of assets and tests.

#include <optional>
#include <string>

#include "cli/Commands.h"
#include "history/History.h"

namespace kx::cli {

// The lines of --help for --database.
extern const char kDatabaseHelp[];

// Takes args[i] (and its value, moving i on) when it is --database; `error` when its value is
// missing.
bool takeDatabaseOption(const Args& args, size_t& i, std::optional<std::string>& url,
                        std::string& error);

// The database --database or KX3816_DATABASE names, or the default; `error` (a usage error)
// when the URL is neither form. Opening it may throw history::HistoryError.
std::optional<history::DatabaseLocation> databaseLocation(const std::optional<std::string>& url,
                                                          std::string& error);

// JSON values: a number (as `tests --json` writes it), a UTF-8 text, or null.
std::string jsonNumberOrNull(const std::optional<double>& v);
std::string jsonTextOrNull(const std::optional<std::string>& v);

// One test of `history --json`, without the line end.
std::string historyTestJson(const history::HistoryTest& t);
// One asset of `assets --json` (with its count of tests, latest date and verdict).
std::string assetJson(const history::AssetSummary& a);

// Pads UTF-8 text to `width` characters.
std::string padText(const std::string& text, size_t width, bool right = false);

}  // namespace kx::cli
