#pragma once
// A font for the report's own PDF writer: the metrics and the embeddable TrueType program of
// the font Qt resolves for "Arial" (regular or bold), reduced to the glyphs the writer uses.
//
// The writer uses a simple symbolic font whose own character map takes the codes to glyphs:
// the printable ASCII characters under their own codes and the ohm sign under code 129.

#include <QByteArray>
#include <QString>
#include <array>

namespace kx {

class PdfFont {
 public:
  static constexpr int kFirstCode = 32, kLastCode = 129;
  static constexpr unsigned char kOhmCode = 129;

  explicit PdfFont(bool bold);

  // The PostScript name of the font, with the tag of a subset.
  const QByteArray& baseName() const { return name_; }
  // Advance widths in thousandths of the font size, codes kFirstCode to kLastCode.
  int width(unsigned char code) const;
  int ascent() const { return ascent_; }  // thousandths of the font size
  int descent() const { return descent_; }
  int capHeight() const { return capHeight_; }
  double underlinePosition() const { return underlinePos_; }  // below the baseline
  double underlineThickness() const { return underlineThickness_; }
  const std::array<int, 4>& bbox() const { return bbox_; }
  // The TrueType program, empty when the font's tables are not available.
  const QByteArray& program() const { return program_; }

  // The code of a character, or 0 when the font has no code for it.
  static unsigned char codeOf(QChar c) {
    const char16_t u = c.unicode();
    if (u >= 32 && u < 127) return static_cast<unsigned char>(u);
    if (u == 0x03A9) return kOhmCode;
    return 0;
  }

 private:
  QByteArray name_;
  std::array<int, kLastCode - kFirstCode + 1> widths_{};
  int ascent_ = 905, descent_ = -212, capHeight_ = 716;
  double underlinePos_ = 106, underlineThickness_ = 73;
  std::array<int, 4> bbox_{-665, -325, 2000, 1006};
  QByteArray program_;
};

}  // namespace kx
