#pragma once
// The temporary files of the saves in progress in this process, so that a program ended by a
// signal can take them away before it goes: a save writes aside and renames its file over the
// target once complete (see SafeWriter), and a file written aside that is never renamed is
// only clutter, often large.
//
// The names are kept in a fixed table that a signal handler may read; a name is noted once its
// file exists and forgotten once it has been renamed or removed. A signal that comes on another
// thread in the moment between a file's creation and its noting misses that one file.
//
// No Qt.

#include <string>

namespace kx {

// Notes `path`, a temporary file this process has just created. When the table is full the
// file is not noted (it is still removed by its save's own end).
void noteTemporaryFile(const std::string& path);
// Forgets `path`, renamed or removed.
void forgetTemporaryFile(const std::string& path);
// Removes every noted file. Async-signal-safe: for a handler that ends the program.
void removeTemporaryFiles() noexcept;

}  // namespace kx
