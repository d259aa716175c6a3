#pragma once
// The character encoding an XML data packet declares, and the way from its characters to the
// table's code page 936 bytes. A packet that declares nothing is read as the bytes it holds.

#include <expat.h>

#include <optional>
#include <string>
#include <string_view>

namespace kx {

// Whether the start of a document declares its encoding: a byte-order mark, UTF-16 markup, or
// an `encoding` in the XML declaration. False for a document read as its bytes.
bool declaresEncoding(std::string_view head);

// How a document's characters are made of bytes, as expat tells them from its first two: a
// byte-order mark, or the first character '<' in UTF-16. Bytes for anything else (UTF-8, code
// page 936, ISO-8859-1, where every character of the markup is one byte).
enum class TextUnits { Bytes, Utf16LittleEndian, Utf16BigEndian };
TextUnits textUnits(std::string_view head);

// Expat's handler for the encodings it does not know itself: GBK, GB2312 and CP936 (through
// iconv); any other name fails the parse.
int XMLCALL declaredEncodingHandler(void* data, const XML_Char* name, XML_Encoding* info);

// UTF-8 to code page 936 bytes; empty when a character has no code page 936 form.
class Cp936Encoder {
 public:
  Cp936Encoder();
  ~Cp936Encoder();
  Cp936Encoder(const Cp936Encoder&) = delete;
  Cp936Encoder& operator=(const Cp936Encoder&) = delete;

  // Converts into `out`; false for a character code page 936 cannot hold.
  bool encode(std::string_view utf8, std::string& out);

 private:
  void* cd_;
};

}  // namespace kx
