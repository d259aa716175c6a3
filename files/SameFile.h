#pragma once
// Whether two names are one file, as the program's saves and loads meet it: by device and
// inode, so that another path, a symbolic link or a hard link is the same file. The commands
// refuse an output that is one of their inputs (kx3816-cli report run.xls --csv run.xls would
// replace the recording by its report), and two outputs that are one file.

#include <sys/types.h>

#include <optional>
#include <string>

namespace kx {

struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  bool regular = false;  // a regular file, whose content a save replaces
  bool operator==(const FileId& other) const { return dev == other.dev && ino == other.ino; }
};

// The file a save to `path` writes: the one at the end of its links, followed as SafeWriter
// follows them, or for SafeWriter::kStandardOutput what standard output is now. None where
// there is no file yet (or the links cannot be followed).
std::optional<FileId> savedFileId(const std::string& path);
// The file a load of `path` reads; for InputFile::kStandardInput what standard input is now.
std::optional<FileId> loadedFileId(const std::string& path);

// Whether a save to `output` would replace or write into the regular file that a load of
// `input` reads: the same path, a symbolic or a hard link to it, or standard output (`-`,
// /dev/stdout) where the shell opened that file for it (`>>`). A terminal, a pipe or a device
// both read and written holds no content a save could lose: never.
bool savesOver(const std::string& output, const std::string& input);

}  // namespace kx
