#include "records/TextPool.h"

#include <stdexcept>

namespace kx {

TextPool::TextPool() {
  texts_.emplace_back();  // id 0: no value
}

void TextPool::clear() {
  recent_ = {};
  ids_.clear();
  texts_.clear();
  texts_.emplace_back();  // id 0: no value
}

uint32_t TextPool::intern(std::string_view text) {
  const Hashed key{text, Hash{}(text)};
  Recent& recent = recent_[key.hash % kRecent];
  if (recent.id != kNull && recent.text == text) return recent.id;
  if (auto it = ids_.find(key); it != ids_.end()) {
    recent = {it->second, it->first};
    return it->second;
  }
  if (texts_.size() >= UINT32_MAX) throw std::length_error("too many distinct texts");
  const auto id = static_cast<uint32_t>(texts_.size());
  const std::string& stored = texts_.emplace_back(text);
  ids_.emplace(std::string_view(stored), id);
  recent = {id, stored};
  return id;
}

}  // namespace kx
