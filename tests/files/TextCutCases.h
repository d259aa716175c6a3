#pragma once
// The texts a table text file's line keeps: 20 bytes at most, and never half of a two-byte
// (code page 936) character at the cut. One table for both ways a text file comes in: the
// loader given the bytes (whole or in pieces) and a file on disk, parsed on a second thread.

#include <string>
#include <vector>

#include "records/RecordTable.h"

namespace kx::test {

struct TextCutCase {
  const char* what;
  std::string text;  // in each of the line's four texts
  std::string kept;  // what the table keeps of it
};

inline std::vector<TextCutCase> textCutCases() {
  const std::string x18(18, 'x'), x19(19, 'x');
  const std::string zh = "\xD6\xD0", wen = "\xCE\xC4";  // two Chinese characters
  std::string zh9;
  for (int i = 0; i < 9; ++i) zh9 += zh;
  return {
      {"texts are cut to 20 bytes", "123456789012345678901234", "12345678901234567890"},
      {"a long text", std::string(300, 'a'), std::string(20, 'a')},
      {"a character across the cut goes whole", x19 + zh + "zz", x19},
      {"a character ending at the cut is kept", x18 + zh + wen, x18 + zh},
      {"characters only", zh9 + zh + zh, zh9 + zh},
      {"characters after one byte", "x" + zh9 + zh, "x" + zh9},
      {"a lead byte without a trail byte stands alone", x18 + "\xA6\x7F" + "zz", x18 + "\xA6\x7F"},
      {"20 bytes ending in a lead byte are not cut", x19 + "\xA6", x19 + "\xA6"},
      {"single bytes above 7F", x18 + "\x80\xFF" + "z", x18 + "\x80\xFF"},
  };
}

// A record line numbered 1 at midnight with the case's text in all four texts, and its record.
inline std::string textCutLine(const TextCutCase& c) {
  return "1\t00:00:00\t" + c.text + "\t" + c.text + "\t" + c.text + "\t" + c.text + "\r\n";
}
inline Record textCutRecord(const TextCutCase& c) {
  Record r;
  r.no = 1;
  r.timeMs = 0;
  r.texts = {c.kept, c.kept, c.kept, c.kept};
  return r;
}

}  // namespace kx::test
