#pragma once
// Small services shared by the commands.

#include <QCoreApplication>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "files/RecordFiles.h"

namespace kx {
class SaveBatch;
}

namespace kx::cli {

// The decimal symbol the window reads: the system-wide default locale's, as code page 936 bytes,
// "." where none is set or it cannot be used.
std::string decimalSeparatorOrDot();

// The application a command needs: a GUI one when it paints in kx3816-cli-paint (fonts, images
// and QPdfWriter need one; without a display it runs offscreen), else a core one, which spares
// the platform plugin and the font set-up a GUI application makes and tears down. Null when the
// process already has an application. It also takes the locale from the environment.
std::unique_ptr<QCoreApplication> commandApplication(bool paints);

// "-" as an input file is standard input, as an output file standard output; any other
// argument is the path it names ("./-" names a file called "-").
std::string inputPath(const std::string& argument);
std::string outputPath(const std::string& argument);

// The record file form a --form value names: "xls" and "txt" are the tab-separated text, "xml"
// the data packet; empty for anything else.
std::optional<RecordFileForm> parseRecordFileForm(const std::string& value);

// An output as the user named it: the option that named it and its argument.
struct NamedOutput {
  std::string option;
  std::string argument;
};

// "--pdf and --html both name F" when two outputs are one file (the same path once links and
// "." and ".." are resolved, the same file by another name, or standard output twice or as a
// file it is redirected to); empty when they are all different.
std::optional<std::string> sharedOutput(const std::vector<NamedOutput>& outputs);

// An input for outputOverInput(): how a message names it ("the input run.xls", "the database
// tests.sqlite") and the path a load reads (InputFile::kStandardInput for standard input).
struct NamedInput {
  std::string name;
  std::string path;
};

// A command's record file argument as an input ("-": standard input).
NamedInput namedInput(const std::string& argument);

// "--csv would write over the input run.xls (as link.csv)" when an output is the same file as
// an input (savesOver(): the same path, a symbolic or a hard link, or standard output where it is
// that file), or when an output is in the recovery journals' folder or is a journal there by
// another name ("--csv is in the journal folder ..."); empty when none is. An output "-" is
// standard output.
std::optional<std::string> outputOverInput(const std::vector<NamedOutput>& outputs,
                                           const std::vector<NamedInput>& inputs);

// Whether an output argument writes in the journal folder or to a journal there: a name, or
// "-" by the file standard output is open on (`recover - >> JOURNAL`).
bool outputInJournalFolder(const std::string& folder, const std::string& argument,
                           bool standardOutput);

// sharedOutput(), then outputOverInput(): the first trouble with a command's outputs, which
// the command refuses (kExitUsage) before it reads or writes anything.
std::optional<std::string> outputTrouble(const std::vector<NamedOutput>& outputs,
                                         const std::vector<NamedInput>& inputs);

// Puts a command's outputs in place together (SaveBatch::commit): kExitOk, or kExitFailure
// after "Cannot write TARGET: reason" on standard error.
int commitOutputs(SaveBatch& batch);

}  // namespace kx::cli
