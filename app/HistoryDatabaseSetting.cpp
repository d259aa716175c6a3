#include "app/HistoryDatabaseSetting.h"

#include <QSettings>
#include <memory>

namespace kx {
namespace {

constexpr char kDatabaseKey[] = "History/database";

std::unique_ptr<QSettings> settings() {
  return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                     QStringLiteral("kx3816"), QStringLiteral("kx3816"));
}

}  // namespace

QString historyDatabaseSetting() {
  return settings()->value(kDatabaseKey).toString();
}

std::optional<QString> setHistoryDatabaseSetting(const QString& url) {
  const QString trimmed = url.trimmed();
  if (trimmed.isEmpty()) {
    settings()->remove(kDatabaseKey);
    return std::nullopt;
  }
  std::string error;
  if (!history::parseDatabaseUrl(trimmed.toStdString(), error))
    return QString::fromStdString(error);
  settings()->setValue(kDatabaseKey, trimmed);
  return std::nullopt;
}

history::DatabaseLocation windowDatabase() {
  std::string error;
  if (const QString chosen = historyDatabaseSetting(); !chosen.isEmpty())
    if (auto where = history::parseDatabaseUrl(chosen.toStdString(), error)) return *where;
  if (auto where = history::chooseDatabase(std::nullopt, error)) return *where;
  return {history::Dialect::Sqlite, history::defaultSqlitePath(), true};
}

}  // namespace kx
