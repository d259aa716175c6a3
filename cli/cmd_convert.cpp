// kx3816-cli convert IN OUT: loads a record file into an empty table and saves it again, each
// in the form its extension (or --form) selects, with the code the window uses.

#include <clocale>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "cli/Commands.h"
#include "cli/cli_common.h"
#include "files/RecordFiles.h"
#include "files/SaveBatch.h"

namespace kx::cli {

extern const CommandHelp convertHelp = {
    "convert [--form FORM] [--in-form FORM] [--out-form FORM] IN OUT",
    "Load a record file and save it in the form OUT's extension selects",
    "Arguments:\n"
    "  IN                the record file to read; - reads standard input\n"
    "  OUT               the record file to write; - writes standard output\n"
    "Options:\n"
    "  --form FORM       the form of IN and OUT: xls or txt (tab-separated text) or xml\n"
    "                    (XML data packet); gives the form of -, overrides an extension\n"
    "  --in-form FORM    the form of IN alone\n"
    "  --out-form FORM   the form of OUT alone\n"
    "A name ending in .xml (in any case) is a data packet, any other name a text file; - is\n"
    "text unless a form is given.\n",
};

int cmdConvert(const Args& args) {
  const auto usage = [] {
    std::fputs(usageText(convertHelp, "convert").c_str(), stderr);
    return kExitUsage;
  };
  Args files;
  std::optional<RecordFileForm> inForm, outForm;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--form" || a == "--in-form" || a == "--out-form") {
      const auto form = i + 1 < args.size() ? parseRecordFileForm(args[++i]) : std::nullopt;
      if (!form) {
        std::fprintf(stderr, "kx3816-cli convert: %s takes xls, txt or xml\n", a.c_str());
        return usage();
      }
      if (a != "--out-form") inForm = form;
      if (a != "--in-form") outForm = form;
    } else if (a.size() > 1 && a[0] == '-') {
      std::fprintf(stderr, "kx3816-cli convert: unknown option '%s'\n", a.c_str());
      return usage();
    } else {
      files.push_back(a);
    }
  }
  if (files.size() != 2) return usage();
  // The recording read is never replaced by its own copy, whatever the output's name for it.
  if (const auto over = outputOverInput({{"the output", files[1]}}, {namedInput(files[0])})) {
    std::fprintf(stderr, "kx3816-cli convert: %s\n", over->c_str());
    return kExitUsage;
  }
  // Times in text files follow the user's LC_TIME, as in the window.
  std::setlocale(LC_TIME, "");
  RecordTable table;
  LoadOptions load;
  load.form = inForm;
  if (auto failure = loadRecordFileExplained(table, inputPath(files[0]), load)) {
    std::fprintf(stderr, "%s\n", failure->text().c_str());
    return kExitFailure;
  }
  SaveOptions save;
  save.form = outForm;
  // Once the file is complete, a signal lets its rename finish.
  SaveBatch batch;
  if (auto failure = saveRecordFile(table, outputPath(files[1]), save)) {
    std::fprintf(stderr, "%s\n", failure->c_str());
    return kExitFailure;
  }
  return commitOutputs(batch);
}

}  // namespace kx::cli
