#pragma once
// Runs one kx3816-cli command in a process of its own, as a script would, and keeps what it
// printed on its error output. The command finds its own platform (offscreen): the tests'
// QT_QPA_PLATFORM and DISPLAY are not passed on, nor is a session's XDG_RUNTIME_DIR or
// WAYLAND_DISPLAY (as under cron or sudo, where a clean run still says nothing). KX_CLI_PATH
// names the command.

#include <QProcess>
#include <QString>
#include <QStringList>

namespace kx::test {

struct CliRun {
  int status;   // exit status; -1 when the command did not end in time
  QString err;  // error output
};

inline CliRun runCli(const QString& command, const QStringList& args) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove(QStringLiteral("QT_QPA_PLATFORM"));
  env.remove(QStringLiteral("DISPLAY"));
  env.remove(QStringLiteral("WAYLAND_DISPLAY"));
  env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
  p.setProcessEnvironment(env);
  p.start(QStringLiteral(KX_CLI_PATH), QStringList{command} + args);
  if (!p.waitForFinished(120000)) return {-1, QStringLiteral("timed out")};
  return {p.exitCode(), QString::fromLocal8Bit(p.readAllStandardError()).trimmed()};
}

}  // namespace kx::test
