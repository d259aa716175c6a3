// kx3816-cli decode: decodes frame texts in order, as the window does, one JSON line each.

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "cli/Commands.h"
#include "cli/cli_common.h"
#include "core/AppState.h"
#include "core/Cp936.h"
#include "lcd/DecodeJson.h"
#include "lcd/FrameDecoder.h"
#include "lcd/LcdModel.h"

namespace kx::cli {

extern const CommandHelp decodeHelp = {
    "decode [--decimal-separator S] [FRAME...]",
    "Decode frame texts as the window does, one JSON line each",
    "Arguments:\n"
    "  FRAME                  a frame text: 44 hexadecimal digits, 0-9 and A-F; without any,\n"
    "                         the frames are read from standard input, one a line\n"
    "Options:\n"
    "  --decimal-separator S  the decimal symbol of the readings (the system-wide default\n"
    "                         locale's, else \".\")\n"
    "A frame that is not hexadecimal is reported on standard error and gives status 2.\n",
};

namespace {

bool onlyUpperHex(const std::string& text, size_t& bad) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
      bad = i;
      return false;
    }
  }
  return true;
}

}  // namespace

int cmdDecode(const Args& args) {
  std::string separator = decimalSeparatorOrDot();  // code page 936 bytes, as the texts hold
  Args frames;
  bool fromArgs = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--decimal-separator") {
      if (i + 1 >= args.size()) {
        std::fprintf(stderr, "kx3816-cli decode: --decimal-separator needs a value\n%s",
                     usageText(decodeHelp, "decode").c_str());
        return kExitUsage;
      }
      separator = utf8ToCp936(args[++i]);  // given as the terminal's UTF-8
    } else if (a.rfind("--decimal-separator=", 0) == 0) {
      separator = utf8ToCp936(a.substr(std::strlen("--decimal-separator=")));
    } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
      std::fprintf(stderr, "kx3816-cli decode: unknown option '%s'\n%s", a.c_str(),
                   usageText(decodeHelp, "decode").c_str());
      return kExitUsage;
    } else {
      frames.push_back(a);
      fromArgs = true;
    }
  }

  AppState state;
  lcd::LcdModel model;
  lcd::FrameDecoder decoder(model, state);
  decoder.setDecimalSeparator(separator);
  decoder.setPauseMs(0);

  int status = 0;
  auto decodeOne = [&](std::string frame, const std::string& where) {
    if (!frame.empty() && frame.back() == '\r') frame.pop_back();
    if (frame.empty()) return;  // an empty line is no frame
    size_t bad = 0;
    if (!onlyUpperHex(frame, bad)) {
      const auto c = static_cast<unsigned char>(frame[bad]);
      if (c >= 0x20 && c < 0x7F)
        std::fprintf(stderr, "kx3816-cli decode: %s: character %zu is '%c', not 0-9 or A-F\n",
                     where.c_str(), bad + 1, c);
      else
        std::fprintf(stderr, "kx3816-cli decode: %s: character %zu is byte %02X, not 0-9 or A-F\n",
                     where.c_str(), bad + 1, c);
      status = 2;
      return;
    }
    const lcd::DecodeResult r = decoder.ShowDataTarn(frame);
    const std::string line = lcd::decodeJsonLine(frame, r, state, model) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  };

  if (fromArgs) {
    for (size_t i = 0; i < frames.size(); ++i)
      decodeOne(frames[i], "argument " + std::to_string(i + 1));
  } else {
    std::string line;
    for (size_t n = 1; std::getline(std::cin, line); ++n)
      decodeOne(line, "line " + std::to_string(n));
  }
  return status;
}

}  // namespace kx::cli
