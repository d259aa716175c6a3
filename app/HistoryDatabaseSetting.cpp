#include "app/HistoryDatabaseSetting.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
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
  // A URL may hold a password: the settings file is the user's alone before it is written in
  // (Qt keeps a file's permissions when it rewrites it), as psql asks of ~/.pgpass.
  const auto s = settings();
  const QByteArray file = QFile::encodeName(s->fileName());
  QDir().mkpath(QFileInfo(s->fileName()).absolutePath());
  if (const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600); fd >= 0) {
    (void)::fchmod(fd, 0600);
    ::close(fd);
  }
  s->setValue(kDatabaseKey, trimmed);
  s->sync();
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
