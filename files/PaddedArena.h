#pragma once
// Texts kept one after another, the last one followed by kPadBytes zero bytes, so that a text
// of up to kPadBytes bytes is copied with one copy of that fixed size (copyPadded): cheaper
// than a copy of each text's own size, for the short texts that fill record lines.

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

namespace kx {

inline constexpr size_t kPadBytes = 32;

class PaddedArena {
 public:
  PaddedArena() : bytes_(kPadBytes, '\0') {}
  // Keeps what `write` appends to the string it is given; the offset and size of it. Views of
  // earlier texts stay valid only until the next call.
  template <typename Write>
  std::pair<size_t, size_t> add(Write&& write) {
    const size_t at = bytes_.size() - kPadBytes;
    bytes_.resize(at);
    write(bytes_);
    const size_t size = bytes_.size() - at;
    bytes_.append(kPadBytes, '\0');
    return {at, size};
  }
  std::string_view text(size_t at, size_t size) const {
    return std::string_view(bytes_.data() + at, size);
  }

 private:
  std::string bytes_;
};

// Copies `s`, which stands in padded memory, to `to`, which has kPadBytes of room past it;
// the end of the copy.
inline char* copyPadded(char* to, std::string_view s) {
  // Two copies, so that the short one has a size the compiler knows and does inline.
  if (s.size() <= kPadBytes)
    std::memcpy(to, s.data(), kPadBytes);
  else
    std::memcpy(to, s.data(), s.size());
  return to + s.size();
}

}  // namespace kx
