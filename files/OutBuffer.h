#pragma once
// Output of the record files: bytes gathered in a buffer and handed to the file writer in large
// pieces, or kept whole when writing to memory.

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "files/SafeWriter.h"

namespace kx {

// The size of the pieces the record files are written and read in.
inline constexpr size_t kFileIoChunk = size_t{1} << 20;

class OutBuffer {
 public:
  // The buffer is not cleared: a fresh page costs its first touch, and only bytes written are
  // ever handed on.
  explicit OutBuffer(SafeWriter* file = nullptr)
      : file_(file),
        size_(file ? kFileIoChunk + 64 * 1024 : 64 * 1024),
        buf_(std::make_unique_for_overwrite<char[]>(size_)) {}
  void put(std::string_view s) {
    if (pos_ + s.size() > size_) makeRoom(s.size());
    std::memcpy(buf_.get() + pos_, s.data(), s.size());
    pos_ += s.size();
  }
  void put(char c) { put(std::string_view(&c, 1)); }
  void putInt(int64_t v) {
    char tmp[24];
    auto r = std::to_chars(tmp, tmp + sizeof tmp, v);
    put(std::string_view(tmp, static_cast<size_t>(r.ptr - tmp)));
  }
  // Room for `n` more bytes, written straight into the buffer; advance() takes the end of
  // what was written.
  char* room(size_t n) {
    if (pos_ + n > size_) makeRoom(n);
    return buf_.get() + pos_;
  }
  void advance(const char* end) { pos_ = static_cast<size_t>(end - buf_.get()); }
  // Called between records: hands a full buffer to the file.
  void maybeFlush() {
    if (file_ && pos_ >= kFileIoChunk) flush();
  }
  bool flush() {
    if (!file_) return true;
    const bool ok = file_->write(buf_.get(), pos_);
    pos_ = 0;  // after a write error the rest is dropped; the writer keeps the error
    return ok;
  }
  // Everything written, when writing to memory.
  std::string bytes() const { return std::string(buf_.get(), pos_); }

 private:
  void makeRoom(size_t n) {
    if (file_) flush();
    if (pos_ + n <= size_) return;
    const size_t size = std::max(size_ * 2, pos_ + n);
    auto grown = std::make_unique_for_overwrite<char[]>(size);
    std::memcpy(grown.get(), buf_.get(), pos_);
    buf_ = std::move(grown);
    size_ = size;
  }

  SafeWriter* file_;
  size_t size_;
  std::unique_ptr<char[]> buf_;
  size_t pos_ = 0;
};

}  // namespace kx
