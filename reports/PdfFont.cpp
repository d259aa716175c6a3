#include "reports/PdfFont.h"

#include <QFont>
#include <QRawFont>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <vector>

namespace kx {
namespace {

uint16_t u16(const QByteArray& b, qsizetype at) {
  return at + 2 <= b.size() ? qFromBigEndian<uint16_t>(b.constData() + at) : 0;
}
uint32_t u32(const QByteArray& b, qsizetype at) {
  return at + 4 <= b.size() ? qFromBigEndian<uint32_t>(b.constData() + at) : 0;
}
void put16(QByteArray& b, uint16_t v) {
  char c[2];
  qToBigEndian(v, c);
  b.append(c, 2);
}
void put32(QByteArray& b, uint32_t v) {
  char c[4];
  qToBigEndian(v, c);
  b.append(c, 4);
}

uint32_t tableChecksum(const QByteArray& t) {
  uint32_t sum = 0;
  QByteArray padded = t;
  while (padded.size() % 4) padded.append('\0');
  for (qsizetype i = 0; i < padded.size(); i += 4) sum += u32(padded, i);
  return sum;
}

// The glyphs a composite glyph is made of.
void addComponents(const QByteArray& glyph, std::set<uint32_t>& out) {
  if (glyph.size() < 10 || static_cast<int16_t>(u16(glyph, 0)) >= 0) return;
  qsizetype at = 10;
  for (;;) {
    const uint16_t flags = u16(glyph, at);
    out.insert(u16(glyph, at + 2));
    at += 4 + ((flags & 0x0001) ? 4 : 2);  // arguments are words or bytes
    if (flags & 0x0008)
      at += 2;  // one scale
    else if (flags & 0x0040)
      at += 4;  // x and y scales
    else if (flags & 0x0080)
      at += 8;                                           // a 2 by 2 matrix
    if (!(flags & 0x0020) || at >= glyph.size()) break;  // no more components
  }
}

// A character map from the codes the writer uses straight to glyphs (Macintosh platform,
// trimmed table): with it, a symbolic font's codes need no encoding to find their glyphs.
QByteArray codeMap(const std::vector<uint16_t>& glyphOfCode, int firstCode) {
  QByteArray sub;
  put16(sub, 6);  // format
  put16(sub, static_cast<uint16_t>(10 + 2 * glyphOfCode.size()));
  put16(sub, 0);  // language
  put16(sub, static_cast<uint16_t>(firstCode));
  put16(sub, static_cast<uint16_t>(glyphOfCode.size()));
  for (uint16_t g : glyphOfCode) put16(sub, g);
  QByteArray cmap;
  put16(cmap, 0);  // version
  put16(cmap, 1);  // one subtable
  put16(cmap, 1);  // Macintosh
  put16(cmap, 0);  // Roman
  put32(cmap, 12);
  return cmap + sub;
}

// A TrueType program of the font's tables in which only `keep` glyphs keep their outlines.
QByteArray subsetProgram(const QRawFont& font, std::set<uint32_t> keep, const QByteArray& cmap) {
  const QByteArray head = font.fontTable("head");
  const QByteArray maxp = font.fontTable("maxp");
  const QByteArray loca = font.fontTable("loca");
  const QByteArray glyf = font.fontTable("glyf");
  if (head.size() < 54 || maxp.size() < 6 || loca.isEmpty() || glyf.isEmpty()) return {};
  const bool longLoca = u16(head, 50) == 1;
  const uint32_t glyphs = u16(maxp, 4);
  auto offset = [&](uint32_t g) {
    return longLoca ? u32(loca, g * 4) : uint32_t{u16(loca, g * 2)} * 2;
  };
  auto glyphData = [&](uint32_t g) {
    const uint32_t from = offset(g), to = offset(g + 1);
    return to > from && to <= static_cast<uint32_t>(glyf.size()) ? glyf.mid(from, to - from)
                                                                 : QByteArray();
  };
  // Components of composites, to the end of the chain.
  for (std::set<uint32_t> next = keep; !next.empty();) {
    std::set<uint32_t> found;
    for (uint32_t g : next) addComponents(glyphData(g), found);
    next.clear();
    for (uint32_t g : found)
      if (g < glyphs && keep.insert(g).second) next.insert(g);
  }
  QByteArray newGlyf, newLoca;
  for (uint32_t g = 0; g < glyphs; ++g) {
    put32(newLoca, static_cast<uint32_t>(newGlyf.size()));
    if (keep.count(g)) {
      newGlyf.append(glyphData(g));
      while (newGlyf.size() % 4) newGlyf.append('\0');
    }
  }
  put32(newLoca, static_cast<uint32_t>(newGlyf.size()));
  QByteArray newHead = head;
  qToBigEndian<uint32_t>(0, newHead.data() + 8);   // checksum adjustment: not kept
  qToBigEndian<uint16_t>(1, newHead.data() + 50);  // long offsets

  std::map<QByteArray, QByteArray> tables;
  tables["head"] = newHead;
  tables["loca"] = newLoca;
  tables["glyf"] = newGlyf;
  tables["cmap"] = cmap;
  for (const char* tag : {"hhea", "hmtx", "maxp", "cvt ", "fpgm", "prep", "OS/2", "post"}) {
    const QByteArray t = font.fontTable(tag);
    if (!t.isEmpty()) tables[QByteArray(tag)] = t;
  }
  QByteArray out;
  const auto n = static_cast<uint16_t>(tables.size());
  uint16_t power = 1, log2 = 0;
  while (power * 2 <= n) {
    power *= 2;
    ++log2;
  }
  put32(out, 0x00010000);
  put16(out, n);
  put16(out, static_cast<uint16_t>(power * 16));
  put16(out, log2);
  put16(out, static_cast<uint16_t>(n * 16 - power * 16));
  uint32_t at = 12 + 16u * n;
  QByteArray data;
  for (const auto& [tag, t] : tables) {
    out.append(tag.leftJustified(4, ' ', true));
    put32(out, tableChecksum(t));
    put32(out, at + static_cast<uint32_t>(data.size()));
    put32(out, static_cast<uint32_t>(t.size()));
    data.append(t);
    while (data.size() % 4) data.append('\0');
  }
  return out + data;
}

}  // namespace

PdfFont::PdfFont(bool bold) {
  QFont f(QStringLiteral("Arial"));
  f.setStyleHint(QFont::SansSerif);
  f.setBold(bold);
  f.setPixelSize(1000);
  QRawFont raw = QRawFont::fromFont(f);
  raw.setPixelSize(1000);
  QByteArray family = raw.familyName().toLatin1();
  family.replace(' ', "");
  if (family.isEmpty()) family = "Arial";
  name_ = (bold ? "KXRPTB+" : "KXRPTA+") + family + (bold ? "-Bold" : "");

  QString chars;
  for (int c = kFirstCode; c <= kLastCode; ++c)
    chars.append(c == kOhmCode ? QChar(0x03A9) : c < 127 ? QChar(c) : QChar(' '));
  const QList<quint32> glyphs = raw.glyphIndexesForString(chars);
  const QList<QPointF> advances = raw.advancesForGlyphIndexes(glyphs);
  std::set<uint32_t> keep{0};
  std::vector<uint16_t> glyphOfCode(widths_.size(), 0);
  for (qsizetype i = 0; i < glyphs.size() && i < static_cast<qsizetype>(widths_.size()); ++i) {
    widths_[static_cast<size_t>(i)] = static_cast<int>(std::lround(advances[i].x()));
    glyphOfCode[static_cast<size_t>(i)] = static_cast<uint16_t>(glyphs[i]);
    keep.insert(glyphs[i]);
  }
  if (raw.isValid()) {
    ascent_ = static_cast<int>(std::lround(raw.ascent()));
    descent_ = -static_cast<int>(std::lround(raw.descent()));
    capHeight_ = static_cast<int>(std::lround(raw.capHeight()));
    underlinePos_ = raw.underlinePosition();
    underlineThickness_ = raw.lineThickness();
    const QByteArray head = raw.fontTable("head");
    const double units = raw.unitsPerEm() > 0 ? raw.unitsPerEm() : 1000;
    if (head.size() >= 54)
      for (int i = 0; i < 4; ++i)
        bbox_[static_cast<size_t>(i)] = static_cast<int>(
            std::lround(static_cast<int16_t>(u16(head, 36 + 2 * i)) * 1000 / units));
    program_ = subsetProgram(raw, keep, codeMap(glyphOfCode, kFirstCode));
  }
}

int PdfFont::width(unsigned char code) const {
  if (code < kFirstCode || code > kLastCode) return 0;
  return widths_[code - kFirstCode];
}

}  // namespace kx
