#include "app/StartArguments.h"

#include <QFile>

namespace kx {

StartArguments parseStartArguments(const QStringList& args) {
  StartArguments out;
  auto local = [](const QString& s) { return QFile::encodeName(s).toStdString(); };
  for (int i = 0; i < args.size(); ++i) {
    const QString& a = args[i];
    if (a == "--demo") {
      out.demo = true;
      // A name right after it is the demo's frame file.
      if (i + 1 < args.size() && !args[i + 1].startsWith("-")) out.demoFrames = local(args[++i]);
    } else if (a == "--") {
      if (i + 1 < args.size()) out.recordFile = local(args[++i]);
    } else if (a.startsWith("-")) {
      continue;  // the toolkit's options (-platform, -style, ...) are not ours
    } else if (out.recordFile.empty()) {
      out.recordFile = local(a);
    } else {
      out.error = "more than one record file: '" + out.recordFile + "' and '" + local(a) + "'";
      return out;
    }
  }
  return out;
}

}  // namespace kx
