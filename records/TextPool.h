#pragma once
// Interned texts of the record table. The reading, unit, function and remark texts repeat
// endlessly, so every distinct text is stored once and a record keeps a 32-bit id.

#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kx {

class TextPool {
 public:
  static constexpr uint32_t kNull = 0;  // id of "no value"

  TextPool();
  uint32_t intern(std::string_view text);
  std::string_view text(uint32_t id) const { return texts_[id]; }
  size_t size() const { return texts_.size(); }
  void clear();

 private:
  struct Hash {
    using is_transparent = void;
    // Texts are short (20 bytes at most in the table): eight bytes at a time, mixed.
    size_t operator()(std::string_view s) const {
      uint64_t h = 0x9E3779B97F4A7C15ull ^ s.size();
      size_t i = 0;
      for (; i + 8 <= s.size(); i += 8) {
        uint64_t w;
        std::memcpy(&w, s.data() + i, 8);
        h = (h ^ w) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
      }
      uint64_t w = 0;
      for (size_t k = 0; i + k < s.size(); ++k)
        w |= uint64_t{static_cast<unsigned char>(s[i + k])} << (8 * k);
      h = (h ^ w) * 0xC4CEB9FE1A85EC53ull;
      return static_cast<size_t>(h ^ (h >> 29));
    }
  };
  // A text with its hash, for finding it in ids_ without hashing it again.
  struct Hashed {
    std::string_view text;
    size_t hash;
  };
  struct HashOf : Hash {
    using Hash::operator();
    size_t operator()(const Hashed& h) const { return h.hash; }
  };
  struct Same {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return a == b; }
    bool operator()(const Hashed& a, std::string_view b) const { return a.text == b; }
    bool operator()(std::string_view a, const Hashed& b) const { return a == b.text; }
  };

  std::deque<std::string> texts_;  // a deque keeps the views in ids_ valid as it grows
  std::unordered_map<std::string_view, uint32_t, HashOf, Same> ids_;
  // The texts interned lately, by hash: a reading's value repeats among a few dozen texts,
  // and a look here costs less than one in ids_.
  struct Recent {
    uint32_t id = kNull;
    std::string_view text;
  };
  static constexpr size_t kRecent = 64;
  std::array<Recent, kRecent> recent_{};
};

}  // namespace kx
