#include "files/XmlEncoding.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace kx {
namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string upper(const char* s) {
  std::string u(s);
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return u;
}

// The double-byte code pages the program reads through iconv, as their declarations name them.
bool isDoubleByteCodePage(const std::string& name) {
  return name == "GBK" || name == "GB2312" || name == "CP936";
}

// One character of a double-byte code page: its Unicode scalar, -1 where it has none.
int XMLCALL convertDoubleByte(void* data, const char* s) {
  auto cd = static_cast<iconv_t>(data);
  char in[2] = {s[0], s[1]};
  char* src = in;
  size_t srcLeft = 2;
  unsigned char out[4];
  char* dst = reinterpret_cast<char*>(out);
  size_t dstLeft = sizeof out;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1) || dstLeft != 0)
    return -1;
  return static_cast<int>(out[0] | out[1] << 8 | out[2] << 16 |
                          static_cast<uint32_t>(out[3]) << 24);
}

void XMLCALL releaseConverter(void* data) {
  iconv_close(static_cast<iconv_t>(data));
}

}  // namespace

bool declaresEncoding(std::string_view head) {
  auto startsWith = [&](std::string_view p) { return head.substr(0, p.size()) == p; };
  // Byte-order marks, and UTF-16 markup without one.
  if (startsWith("\xEF\xBB\xBF") || startsWith("\xFE\xFF") || startsWith("\xFF\xFE") ||
      startsWith(std::string_view("<\0?\0", 4)) || startsWith(std::string_view("\0<\0?", 4)))
    return true;
  if (!startsWith("<?xml") || head.size() < 6 || !isBlank(head[5])) return false;
  const size_t end = head.find("?>");
  const std::string_view decl = head.substr(0, end);
  for (size_t at = decl.find("encoding"); at != std::string_view::npos;
       at = decl.find("encoding", at + 1)) {
    if (!isBlank(decl[at - 1])) continue;
    size_t i = at + 8;
    while (i < decl.size() && isBlank(decl[i])) ++i;
    if (i < decl.size() && decl[i] == '=') return true;
  }
  return false;
}

TextUnits textUnits(std::string_view head) {
  if (head.size() < 2) return TextUnits::Bytes;
  const auto first = static_cast<unsigned char>(head[0]),
             second = static_cast<unsigned char>(head[1]);
  if ((first == 0xFF && second == 0xFE) || (first == '<' && second == 0))
    return TextUnits::Utf16LittleEndian;
  if ((first == 0xFE && second == 0xFF) || (first == 0 && second == '<'))
    return TextUnits::Utf16BigEndian;
  return TextUnits::Bytes;
}

int XMLCALL declaredEncodingHandler(void*, const XML_Char* name, XML_Encoding* info) {
  const std::string codePage = upper(name);
  if (!isDoubleByteCodePage(codePage)) return XML_STATUS_ERROR;
  iconv_t cd = iconv_open("UTF-32LE", codePage.c_str());
  if (cd == kNoConverter) return XML_STATUS_ERROR;
  for (int b = 0; b < 256; ++b) {
    if (b < 0x80) {
      info->map[b] = b;
    } else if (b >= 0x81 && b <= 0xFE) {
      info->map[b] = -2;  // the first of two bytes
    } else {
      // 0x80 and 0xFF stand alone where the code page gives them a character at all.
      char in = static_cast<char>(b);
      char* src = &in;
      size_t srcLeft = 1;
      unsigned char out[4];
      char* dst = reinterpret_cast<char*>(out);
      size_t dstLeft = sizeof out;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      const bool single =
          iconv(cd, &src, &srcLeft, &dst, &dstLeft) != static_cast<size_t>(-1) && dstLeft == 0;
      info->map[b] = single ? static_cast<int>(out[0] | out[1] << 8 | out[2] << 16) : -1;
    }
  }
  info->data = cd;
  info->convert = convertDoubleByte;
  info->release = releaseConverter;
  return XML_STATUS_OK;
}

Cp936Encoder::Cp936Encoder() : cd_(iconv_open("CP936", "UTF-8")) {}

Cp936Encoder::~Cp936Encoder() {
  if (static_cast<iconv_t>(cd_) != kNoConverter) iconv_close(static_cast<iconv_t>(cd_));
}

bool Cp936Encoder::encode(std::string_view utf8, std::string& out) {
  out.clear();
  auto cd = static_cast<iconv_t>(cd_);
  if (cd == kNoConverter) return false;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* src = const_cast<char*>(utf8.data());
  size_t srcLeft = utf8.size();
  char buf[256];
  while (srcLeft > 0) {
    char* dst = buf;
    size_t dstLeft = sizeof buf;
    const size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    out.append(buf, static_cast<size_t>(dst - buf));
    if (r == static_cast<size_t>(-1) && errno != E2BIG) return false;
    // glibc counts characters converted in a lossy way; code page 936 must hold each exactly.
    if (r != static_cast<size_t>(-1) && r != 0) return false;
  }
  return true;
}

}  // namespace kx
