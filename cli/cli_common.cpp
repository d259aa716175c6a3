#include "cli/cli_common.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include <QCoreApplication>
#include <QtGlobal>

#include "cli/Commands.h"
#include "cli/cli_painter.h"
#include "core/LocaleText.h"
#include "files/InputFile.h"
#include "files/LeftJournals.h"
#include "files/SafeWriter.h"
#include "files/SameFile.h"
#include "files/SaveBatch.h"

namespace kx::cli {
namespace {

QtMessageHandler qtHandler = nullptr;

// Qt tells on standard error that XDG_RUNTIME_DIR is missing (cron, sudo, a service) and that
// it uses a folder of its own instead; the commands never use that folder, so a run that
// succeeds stays silent. Every other message is Qt's to show.
void quietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtWarningMsg && message.startsWith(u"QStandardPaths: XDG_RUNTIME_DIR not set"))
    return;
  if (qtHandler) qtHandler(type, context, message);
}

// What identifies an output: the file it names once resolved, and the file itself where it
// exists.
struct OutputIdentity {
  std::string path;
  std::optional<FileId> file;
};

std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash ? slash : 1);
}

std::string resolvedPath(std::string path) {
  char buffer[PATH_MAX];
  // Links that name files still to be made are followed as the writer follows them.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer - 1);
    if (n <= 0) break;
    const std::string link(buffer, static_cast<size_t>(n));
    path = link[0] == '/' ? link : folderOf(path) + "/" + link;
  }
  if (::realpath(path.c_str(), buffer)) return buffer;
  // A file still to be made: its folder resolved, its name as given.
  const size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (::realpath(folderOf(path).c_str(), buffer)) return std::string(buffer) + "/" + name;
  return path;
}

OutputIdentity identify(const std::string& argument) {
  return {argument == "-" ? argument : resolvedPath(argument), savedFileId(outputPath(argument))};
}

bool same(const OutputIdentity& a, const OutputIdentity& b) {
  return a.path == b.path || (a.file && b.file && *a.file == *b.file);
}

std::string outputName(const std::string& argument) {
  return argument == "-" ? std::string("standard output") : argument;
}

}  // namespace

std::string decimalSeparatorOrDot() {
  return systemDecimalSeparator();
}

std::unique_ptr<QCoreApplication> commandApplication(bool paints) {
  if (QCoreApplication::instance()) return nullptr;
  if (!qtHandler) qtHandler = qInstallMessageHandler(quietHandler);
  static int argc = 1;
  static char name[] = "kx3816-cli";
  static char* argv[] = {name, nullptr};
  if (paints && painter) return painter->application(argc, argv);
  return std::make_unique<QCoreApplication>(argc, argv);
}

std::string inputPath(const std::string& argument) {
  return argument == "-" ? std::string(InputFile::kStandardInput) : argument;
}

std::string outputPath(const std::string& argument) {
  return argument == "-" ? std::string(SafeWriter::kStandardOutput) : argument;
}

std::optional<RecordFileForm> parseRecordFileForm(const std::string& value) {
  if (value == "xls" || value == "txt") return RecordFileForm::Text;
  if (value == "xml") return RecordFileForm::XmlPacket;
  return std::nullopt;
}

std::optional<std::string> sharedOutput(const std::vector<NamedOutput>& outputs) {
  std::vector<OutputIdentity> ids;
  for (const auto& o : outputs) ids.push_back(identify(o.argument));
  for (size_t i = 0; i < outputs.size(); ++i)
    for (size_t j = 0; j < i; ++j)
      if (same(ids[i], ids[j])) {
        const std::string& a = outputs[j].argument;
        const std::string& b = outputs[i].argument;
        std::string text =
            outputs[j].option + " and " + outputs[i].option + " both name " + outputName(a);
        if (b != a) text += " (as " + outputName(b) + ")";
        return text;
      }
  return std::nullopt;
}

NamedInput namedInput(const std::string& argument) {
  return {"the input " + (argument == "-" ? std::string("on standard input") : argument),
          inputPath(argument)};
}

bool outputInJournalFolder(const std::string& folder, const std::string& argument,
                           bool standardOutput) {
  return standardOutput ? isJournalFolderFile(folder, STDOUT_FILENO)
                        : writesInJournalFolder(folder, argument);
}

std::optional<std::string> outputOverInput(const std::vector<NamedOutput>& outputs,
                                           const std::vector<NamedInput>& inputs) {
  for (const auto& input : inputs)
    for (const auto& output : outputs)
      if (savesOver(outputPath(output.argument), input.path)) {
        std::string text = output.option + " would write over " + input.name;
        const std::string as = outputName(output.argument);
        if (as != output.option && output.argument != input.path) text += " (as " + as + ")";
        return text;
      }
  // A journal left by a crash may hold records that are nowhere else: no command writes over
  // one, nor anything else in their folder, as recover refuses to.
  const std::string folder = journalFolder();
  for (const auto& output : outputs) {
    if (!outputInJournalFolder(folder, output.argument, output.argument == "-")) continue;
    std::string text = output.option;
    const std::string as = outputName(output.argument);
    if (as != output.option) text += " (" + as + ")";
    return text + " is in the journal folder " + folder +
           " or is a journal there; write it elsewhere";
  }
  return std::nullopt;
}

std::optional<std::string> outputTrouble(const std::vector<NamedOutput>& outputs,
                                         const std::vector<NamedInput>& inputs) {
  if (auto shared = sharedOutput(outputs)) return shared;
  return outputOverInput(outputs, inputs);
}

int commitOutputs(SaveBatch& batch) {
  if (const int e = batch.commit()) {
    std::fprintf(stderr, "Cannot write %s: %s\n", batch.failedTarget().c_str(), std::strerror(e));
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace kx::cli
