#include "files/SameFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include "files/InputFile.h"
#include "files/SafeWriter.h"

namespace kx {
namespace {

FileId idOf(const struct stat& st) {
  return {st.st_dev, st.st_ino, S_ISREG(st.st_mode)};
}

std::optional<FileId> descriptorId(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  return idOf(st);
}

}  // namespace

std::optional<FileId> savedFileId(const std::string& path) {
  if (path == SafeWriter::kStandardOutput) return descriptorId(STDOUT_FILENO);
  std::string target;
  struct stat st {};
  bool exists = false;
  if (followLinks(path, target, st, exists) != 0 || !exists) return std::nullopt;
  return idOf(st);
}

std::optional<FileId> loadedFileId(const std::string& path) {
  if (path == InputFile::kStandardInput) return descriptorId(STDIN_FILENO);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return idOf(st);
}

bool savesOver(const std::string& output, const std::string& input) {
  const auto in = loadedFileId(input);
  if (!in || !in->regular) return false;
  const auto out = savedFileId(output);
  return out && *out == *in;
}

}  // namespace kx
