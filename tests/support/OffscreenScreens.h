#pragma once
// Screens of the sizes desktops have, for Qt's offscreen platform (whose one screen is otherwise
// 800 x 600). Selected before the application is made; a window placed at a point of a screen
// before it is shown opens on that screen.

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QtGlobal>
#include <span>

namespace kx::test {

struct FakeScreen {
  const char* name;
  int width, height;
};

// Writes the offscreen platform's configuration of `screens`, side by side from (0, 0), into
// the folder `dir`, and selects it: the first is the primary screen. On another platform
// nothing changes. False where the file cannot be written.
inline bool useOffscreenScreens(const QString& dir, std::span<const FakeScreen> screens) {
  if (qgetenv("QT_QPA_PLATFORM") != "offscreen") return true;
  QJsonArray list;
  int x = 0;
  for (const FakeScreen& s : screens) {
    list.append(QJsonObject{{"name", QString::fromLatin1(s.name)},
                            {"x", x},
                            {"y", 0},
                            {"width", s.width},
                            {"height", s.height},
                            {"logicalDpi", 96},
                            {"logicalBaseDpi", 96},
                            {"dpr", 1}});
    x += s.width;
  }
  QFile file(dir + QStringLiteral("/screens.json"));
  if (!file.open(QIODevice::WriteOnly) ||
      file.write(QJsonDocument(QJsonObject{{"screens", list}}).toJson()) < 0)
    return false;
  file.close();
  qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + file.fileName().toLocal8Bit());
  return true;
}

}  // namespace kx::test
