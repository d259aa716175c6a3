#include "files/RecordFiles.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "files/DataPacket.h"
#include "files/InputFile.h"
#include "files/OutBuffer.h"
#include "files/SafeWriter.h"
#include "files/TextFile.h"

namespace kx {
namespace {

std::string lowerExtension(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

bool loadTextFile(RecordTable& table, const std::string& path, const LoadOptions& options) {
  InputFile in(options.afterRead);
  if (!in.open(path)) return false;
  const TimeText tt = options.timeText ? *options.timeText : TimeText::fromLocale();
  TextLoader loader(table, tt);
  std::vector<char> buffer(kFileIoChunk);
  for (;;) {
    const ssize_t n = in.read(buffer.data(), buffer.size());
    if (n < 0) return false;
    if (n == 0) return loader.finish();
    if (!loader.feed(std::string_view(buffer.data(), static_cast<size_t>(n)))) return false;
    // An endless device stops at its first failing line (a zero byte fails it).
    if (loader.ended()) return loader.finish();
  }
}

bool loadXmlFile(RecordTable& out, const std::string& path, const LoadOptions& options) {
  InputFile in(options.afterRead);
  if (!in.open(path)) return false;
  if (!in.seekable()) {
    // A packet may have to be read a second time, byte for byte: a pipe is kept in memory.
    std::string bytes;
    std::vector<char> buffer(kFileIoChunk);
    for (;;) {
      const ssize_t n = in.read(buffer.data(), buffer.size());
      if (n < 0) return false;
      if (n == 0) return loadXmlBytes(out, bytes);
      bytes.append(buffer.data(), static_cast<size_t>(n));
    }
  }
  return readDataPacket(
      out, [&](char* buffer, size_t max) { return in.read(buffer, max); },
      [&] { return in.rewind(); });
}

}  // namespace

RecordFileForm recordFileForm(const std::string& path) {
  return lowerExtension(path) == ".xml" ? RecordFileForm::XmlPacket : RecordFileForm::Text;
}

std::string textFileBytes(const RecordTable& table, const SaveOptions& options) {
  OutBuffer out;
  writeTextFile(table, options, out);
  return std::move(out.bytes());
}

std::string xmlPacketBytes(const RecordTable& table) {
  OutBuffer out;
  writeDataPacket(table, out);
  return std::move(out.bytes());
}

bool loadTextBytes(RecordTable& table, std::string_view bytes, const TimeText& timeText) {
  TextLoader loader(table, timeText);
  return loader.feed(bytes) && loader.finish();
}

bool loadXmlBytes(RecordTable& out, std::string_view bytes) {
  std::string_view rest = bytes;
  return readDataPacket(
      out,
      [&](char* buffer, size_t max) {
        const size_t n = std::min(rest.size(), max);
        std::memcpy(buffer, rest.data(), n);
        rest.remove_prefix(n);
        return static_cast<ssize_t>(n);
      },
      [&] {
        rest = bytes;
        return true;
      });
}

std::optional<std::string> saveRecordFile(const RecordTable& table, const std::string& path,
                                          const SaveOptions& options) {
  const RecordFileForm form = options.form ? *options.form : recordFileForm(path);
  SafeWriter writer(path);
  if (writer.open()) {
    OutBuffer out(&writer);
    if (form == RecordFileForm::XmlPacket)
      writeDataPacket(table, out);
    else
      writeTextFile(table, options, out);
    if (out.flush() && writer.commit()) return std::nullopt;
  }
  if (form == RecordFileForm::Text) return std::string(kSaveFailedPrefix) + path;
  return "Cannot create file \"" + path + "\". " + writer.errorText();
}

std::optional<std::string> loadRecordFile(RecordTable& table, const std::string& path,
                                          const LoadOptions& options) {
  bool ok = false;
  if ((options.form ? *options.form : recordFileForm(path)) == RecordFileForm::XmlPacket) {
    // Read aside: the table changes only when all of the packet was read.
    RecordTable loaded;
    ok = loadXmlFile(loaded, path, options);
    if (ok) table.replaceWith(loaded);
  } else {
    ok = loadTextFile(table, path, options);
  }
  if (ok) return std::nullopt;
  return std::string(kLoadFailedText);
}

}  // namespace kx
