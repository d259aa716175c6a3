#include "reports/ReportSnapshot.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "core/Cp936.h"

namespace kx {
namespace {

bool isBreak(char c) {
  return c == '\t' || c == '\r' || c == '\n' || c == '\0';
}

}  // namespace

ReportSnapshot::ReportSnapshot(const RecordTable& table, TimeText timeText)
    : rows_(table.view()), timeText_(std::move(timeText)) {}

QString ReportSnapshot::textOfId(uint32_t id) const {
  if (id == TextPool::kNull) return {};
  CachedText& slot = texts_[id % texts_.size()];
  if (slot.id != id) {
    std::string_view bytes = rows_.textOfId(id);
    // TAB, CR, LF (a data packet can bring them) and a zero byte would break a line of the
    // text report or jump a column of a page: blanks, as a text save writes them.
    std::string blanked;
    if (std::any_of(bytes.begin(), bytes.end(), isBreak)) {
      blanked.assign(bytes);
      std::replace_if(blanked.begin(), blanked.end(), isBreak, ' ');
      bytes = blanked;
    }
    const bool ascii =
        std::all_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) == 0; });
    slot.text = ascii ? QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()))
                      : QString::fromStdString(cp936ToUtf8(bytes));
    slot.id = id;
  }
  return slot.text;
}

bool ReportSnapshot::plainTexts() const {
  for (size_t id = 1; id < rows_.textCount(); ++id) {
    const std::string_view t = rows_.textOfId(static_cast<uint32_t>(id));
    for (size_t i = 0; i < t.size(); ++i) {
      const auto c = static_cast<unsigned char>(t[i]);
      if (c >= 0x20 && c < 0x7F) continue;
      if (c == 0xA6 && i + 1 < t.size() && static_cast<unsigned char>(t[i + 1]) == 0xB8) {
        ++i;
        continue;
      }
      return false;
    }
  }
  return true;
}

QString ReportSnapshot::text(size_t r, Field f) const {
  switch (f) {
    case Field::No: {
      const auto no = rows_.fields(r).no;
      return no ? QString::number(*no) : QString();
    }
    case Field::Time: {
      const auto ms = rows_.fields(r).timeMs;
      if (!ms) return {};
      // Neighbouring records mostly fall in the same second.
      if (*ms / 1000 != lastSecond_) {
        lastTime_ = QString::fromStdString(timeText_.text(*ms));
        lastSecond_ = *ms / 1000;
      }
      return lastTime_;
    }
    default:
      return textOfId(rows_.textId(r, f));
  }
}

}  // namespace kx
