#include "cli/Commands.h"

#include <cstdio>

namespace kx::cli {

// Each command's entry point and help, defined in its own file.
int cmdConvert(const Args& args);
int cmdDecode(const Args& args);
int cmdReport(const Args& args);
int cmdFrames(const Args& args);
int cmdDevices(const Args& args);
int cmdLog(const Args& args);
int cmdChart(const Args& args);
int cmdTests(const Args& args);
int cmdRecover(const Args& args);
int cmdStore(const Args& args);
int cmdAsset(const Args& args);
int cmdAssets(const Args& args);
int cmdHistory(const Args& args);
int cmdForget(const Args& args);
extern const CommandHelp convertHelp, decodeHelp, reportHelp, framesHelp, devicesHelp, logHelp,
    chartHelp, testsHelp, recoverHelp;
extern const CommandHelp storeHelp, assetHelp, assetsHelp, historyHelp, forgetHelp;

const std::vector<Command>& commands() {
  static const std::vector<Command> table = {
      {"convert", &convertHelp, cmdConvert}, {"decode", &decodeHelp, cmdDecode},
      {"report", &reportHelp, cmdReport},    {"frames", &framesHelp, cmdFrames},
      {"devices", &devicesHelp, cmdDevices}, {"log", &logHelp, cmdLog},
      {"chart", &chartHelp, cmdChart},       {"tests", &testsHelp, cmdTests},
      {"recover", &recoverHelp, cmdRecover}, {"store", &storeHelp, cmdStore},
      {"asset", &assetHelp, cmdAsset},       {"assets", &assetsHelp, cmdAssets},
      {"history", &historyHelp, cmdHistory}, {"forget", &forgetHelp, cmdForget},
  };
  return table;
}

std::string synopsisAfter(const std::string& prefix, const CommandHelp& help) {
  // The synopsis's further lines are indented for the command's name: they move with it.
  std::string text = prefix + help.synopsis;
  const std::string indent(prefix.size(), ' ');
  for (size_t at = prefix.size(); (at = text.find('\n', at)) != std::string::npos; ++at)
    text.insert(at + 1, indent);
  return text;
}

std::string commandHelpText(const Command& command) {
  return synopsisAfter("Usage: kx3816-cli ", *command.help) + "\n" + command.help->summary +
         ".\n\n" + command.help->details;
}

std::string usageText(const CommandHelp& help, const char* name) {
  return synopsisAfter("usage: kx3816-cli ", help) + "\nTry 'kx3816-cli " + name +
         " --help' for more information.\n";
}

int usageError(const CommandHelp& help, const char* name, const std::string& message) {
  std::fprintf(stderr, "kx3816-cli %s: %s\n%s", name, message.c_str(),
               usageText(help, name).c_str());
  return kExitUsage;
}

}  // namespace kx::cli
