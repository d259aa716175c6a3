#include "reports/ReportPdf.h"

#include <QByteArray>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "reports/PdfFont.h"
#include "reports/ReportChartPage.h"
#include "reports/ReportTestsPages.h"

namespace kx {
namespace {

constexpr double kPtPerPx = 72.0 / 96.0;
constexpr double kPageWidthPt = kPaperWidthMm / 25.4 * 72.0;
constexpr double kPageHeightPt = kPaperHeightMm / 25.4 * 72.0;
constexpr double kMarginPt = kMarginMm / 25.4 * 72.0;
constexpr int kCompression = 1;  // the fastest: pages of text compress well anyway
constexpr size_t kWriteSize = size_t{1} << 20;
constexpr int kChartDpi = 300;
constexpr int kTestsDpi = 200;  // text and curves: enough for print, pages stay small
// Objects: the catalog, the page tree (written last), the shared resources, the document
// information, then three for each font; the pages follow, two objects each.
constexpr int kCatalog = 1, kPageTree = 2, kResources = 3, kInfo = 4, kFonts = 5;
constexpr int kToUnicode = 11, kFirstPage = 12;

// What the codes mean, for copying text out of the document.
constexpr char kUnicodeMap[] =
    "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
    "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
    "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
    "1 begincodespacerange\n<00> <FF>\nendcodespacerange\n"
    "2 beginbfrange\n<20> <7E> <0020>\n<81> <81> <03A9>\nendbfrange\n"
    "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";

// Two decimals, written by integer arithmetic: the hot path of every page.
void number(std::string& out, double v) {
  long long hundredths = std::llround(v * 100);
  if (hundredths < 0) {
    out += '-';
    hundredths = -hundredths;
  }
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, hundredths / 100);
  out.append(buf, r.ptr);
  const int rest = static_cast<int>(hundredths % 100);
  if (rest) {
    out += '.';
    out += static_cast<char>('0' + rest / 10);
    if (rest % 10) out += static_cast<char>('0' + rest % 10);
  }
}

void number(std::string& out, long long v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

QByteArray deflate(const char* data, size_t size) {
  // qCompress puts the length in four bytes before the zlib stream.
  return qCompress(reinterpret_cast<const uchar*>(data), static_cast<qsizetype>(size), kCompression)
      .mid(4);
}

// One page's content stream, painted by the report.
class PdfCanvas : public ReportCanvas {
 public:
  PdfCanvas(const PdfFont& regular, const PdfFont& bold) : regular_(regular), bold_(bold) {}

  void start() {
    out_.clear();
    resetState();
  }
  const std::string& finish() {
    endText();
    return out_;
  }

  void drawText(size_t item, double x, double y, const QString& text) override {
    const ReportItem& it = kReportItems[item];
    const PdfFont& font = it.bold ? bold_ : regular_;
    const bool blue = it.colour == ItemColour::Blue;
    if (!inText_) {
      out_ += "BT\n";
      inText_ = true;
    }
    if (font_ != &font || size_ != it.points) {
      out_ += it.bold ? "/F2 " : "/F1 ";
      number(out_, static_cast<long long>(it.points));
      out_ += " Tf\n";
      font_ = &font;
      size_ = it.points;
    }
    if (colour_ != (blue ? 1 : 0)) {
      out_ += blue ? "0 0 1 rg\n" : "0 g\n";
      colour_ = blue ? 1 : 0;
    }
    const double left = kMarginPt + x * kPtPerPx;
    const double baseline =
        kPageHeightPt - kMarginPt - y * kPtPerPx - font.ascent() * it.points / 1000.0;
    out_ += "1 0 0 1 ";
    number(out_, left);
    out_ += ' ';
    number(out_, baseline);
    out_ += " Tm (";
    long long width = 0;
    for (const QChar c : text) {
      unsigned char code = PdfFont::codeOf(c);
      if (!code) code = '?';
      width += font.width(code);
      if (code == '(' || code == ')' || code == '\\') out_ += '\\';
      out_ += static_cast<char>(code);
    }
    out_ += ") Tj\n";
    if (it.underline) {
      endText();
      const double thickness = font.underlineThickness() * it.points / 1000.0;
      number(out_, left);
      out_ += ' ';
      number(out_, baseline - font.underlinePosition() * it.points / 1000.0 - thickness);
      out_ += ' ';
      number(out_, static_cast<double>(width) * it.points / 1000.0);
      out_ += ' ';
      number(out_, thickness);
      out_ += " re f\n";
    }
  }

  double textWidth(size_t item, const QString& text) override {
    const ReportItem& it = kReportItems[item];
    const PdfFont& font = it.bold ? bold_ : regular_;
    long long width = 0;
    for (const QChar c : text) {
      const unsigned char code = PdfFont::codeOf(c);
      width += font.width(code ? code : '?');
    }
    return static_cast<double>(width) * it.points / 1000.0 / kPtPerPx;
  }

  void beginClip(double x, double y, double width, double height) override {
    endText();
    out_ += "q ";
    number(out_, kMarginPt + x * kPtPerPx);
    out_ += ' ';
    number(out_, kPageHeightPt - kMarginPt - (y + height) * kPtPerPx);
    out_ += ' ';
    number(out_, width * kPtPerPx);
    out_ += ' ';
    number(out_, height * kPtPerPx);
    out_ += " re W n\n";
  }

  void endClip() override {
    endText();
    out_ += "Q\n";
    resetState();  // the graphics state is back as it was before the clip
  }

 private:
  void endText() {
    if (inText_) out_ += "ET\n";
    inText_ = false;
  }
  void resetState() {
    inText_ = false;
    font_ = nullptr;
    size_ = 0;
    colour_ = 0;  // black is the start colour
  }

  const PdfFont& regular_;
  const PdfFont& bold_;
  std::string out_;
  bool inText_ = false;
  const PdfFont* font_ = nullptr;
  int size_ = 0;
  int colour_ = 0;
};

// The document's bytes as they go out, with the offset of every object.
class PdfOut {
 public:
  explicit PdfOut(SafeWriter& file) : file_(file) { buffer_.reserve(kWriteSize + 65536); }

  void beginObject(int id) {
    if (offsets_.size() <= static_cast<size_t>(id)) offsets_.resize(static_cast<size_t>(id) + 1);
    offsets_[static_cast<size_t>(id)] = written_ + buffer_.size();
    number(buffer_, static_cast<long long>(id));
    buffer_ += " 0 obj\n";
  }
  void endObject() { buffer_ += "\nendobj\n"; }
  void object(int id, const std::string& body) {
    beginObject(id);
    buffer_ += body;
    endObject();
  }
  void stream(int id, const QByteArray& compressed, const std::string& extra = {}) {
    beginObject(id);
    buffer_ += "<< /Length ";
    number(buffer_, static_cast<long long>(compressed.size()));
    buffer_ += " /Filter /FlateDecode" + extra + " >>\nstream\n";
    buffer_.append(compressed.constData(), static_cast<size_t>(compressed.size()));
    buffer_ += "\nendstream";
    endObject();
  }
  std::string& raw() { return buffer_; }
  bool flush(bool force = false) {
    if (!force && buffer_.size() < kWriteSize) return true;
    const bool ok = file_.write(buffer_.data(), buffer_.size());
    written_ += buffer_.size();
    buffer_.clear();
    return ok;
  }
  bool finish(int objects) {
    const uint64_t xref = written_ + buffer_.size();
    buffer_ += "xref\n0 ";
    number(buffer_, static_cast<long long>(objects));
    buffer_ += "\n0000000000 65535 f \n";
    offsets_.resize(static_cast<size_t>(objects));
    for (int id = 1; id < objects; ++id) {
      char entry[24];
      std::snprintf(entry, sizeof entry, "%010llu 00000 n \n",
                    static_cast<unsigned long long>(offsets_[static_cast<size_t>(id)]));
      buffer_ += entry;
      if (!flush()) return false;
    }
    buffer_ += "trailer\n<< /Size ";
    number(buffer_, static_cast<long long>(objects));
    buffer_ += " /Root 1 0 R /Info 4 0 R >>\nstartxref\n";
    number(buffer_, static_cast<long long>(xref));
    buffer_ += "\n%%EOF\n";
    return flush(true);
  }

 private:
  SafeWriter& file_;
  std::string buffer_;
  uint64_t written_ = 0;
  std::vector<uint64_t> offsets_;
};

void writeFont(PdfOut& out, const PdfFont& font, int id) {
  std::string dict = "<< /Type /Font /Subtype /TrueType /BaseFont /" +
                     font.baseName().toStdString() + " /FirstChar " +
                     std::to_string(PdfFont::kFirstCode) + " /LastChar " +
                     std::to_string(PdfFont::kLastCode) + " /Widths [";
  for (int c = PdfFont::kFirstCode; c <= PdfFont::kLastCode; ++c) {
    if (c > PdfFont::kFirstCode) dict += ' ';
    dict += std::to_string(font.width(static_cast<unsigned char>(c)));
  }
  dict += "] /ToUnicode " + std::to_string(kToUnicode) + " 0 R /FontDescriptor " +
          std::to_string(id + 1) + " 0 R >>";
  out.object(id, dict);
  const auto& b = font.bbox();
  std::string descriptor =
      "<< /Type /FontDescriptor /FontName /" + font.baseName().toStdString() +
      " /Flags 4 /FontBBox [" + std::to_string(b[0]) + ' ' + std::to_string(b[1]) + ' ' +
      std::to_string(b[2]) + ' ' + std::to_string(b[3]) + "] /ItalicAngle 0 /Ascent " +
      std::to_string(font.ascent()) + " /Descent " + std::to_string(font.descent()) +
      " /CapHeight " + std::to_string(font.capHeight()) + " /StemV 80";
  if (!font.program().isEmpty()) descriptor += " /FontFile2 " + std::to_string(id + 2) + " 0 R";
  out.object(id + 1, descriptor + " >>");
  const QByteArray& program = font.program();
  out.stream(id + 2, deflate(program.constData(), static_cast<size_t>(program.size())),
             " /Length1 " + std::to_string(program.size()));
}

// The code of a character in the font of the text laid over image pages: WinAnsi, with the ohm
// sign at a code WinAnsi leaves free.
constexpr int kLayerOhmCode = 129;
unsigned char layerCode(char16_t u) {
  if ((u >= 32 && u < 127) || (u >= 0xA0 && u <= 0xFF)) return static_cast<unsigned char>(u);
  switch (u) {
    case 0x03A9:
      return kLayerOhmCode;
    case 0x2013:
      return 0x96;
    case 0x2014:
      return 0x97;
    case 0x2018:
      return 0x91;
    case 0x2019:
      return 0x92;
    case 0x201C:
      return 0x93;
    case 0x201D:
      return 0x94;
    case 0x2026:  // the ellipsis that ends a shortened text
      return 0x85;
    default:
      return '?';
  }
}

// The font of the text layer: Helvetica by name (never drawn: the layer is invisible), with the
// widths of the font the page was painted in, so that its words stand where the image shows them.
void writeLayerFont(PdfOut& out, int id, std::vector<double>& widths) {
  QFont font(QStringLiteral("Arial"));
  font.setPixelSize(1000);
  const QFontMetricsF metrics(font);
  widths.assign(256, 0);
  std::string dict =
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar 255 /Widths [";
  for (int code = 32; code <= 255; ++code) {
    char16_t u = static_cast<char16_t>(code);
    if (code == kLayerOhmCode) u = 0x03A9;
    const bool used = layerCode(u) == code;
    widths[static_cast<size_t>(code)] = used ? metrics.horizontalAdvance(QChar(u)) : 0;
    if (code > 32) dict += ' ';
    number(dict, static_cast<long long>(std::lround(widths[static_cast<size_t>(code)])));
  }
  dict += "] /Encoding << /Type /Encoding /BaseEncoding /WinAnsiEncoding /Differences [" +
          std::to_string(kLayerOhmCode) + " /uni03A9] >> >>";
  out.object(id, dict);
}

// Text that is not painted (render mode 3) over an image page, each piece where the image shows
// it: what a reader copies, searches and extracts from the page.
void appendTextLayer(std::string& content, const std::vector<PageText>& texts,
                     const std::vector<double>& widths, int dotsPerInch, double pageHeight) {
  const double pt = 72.0 / dotsPerInch;
  content += "BT 3 Tr\n";
  for (const PageText& t : texts) {
    std::string codes;
    double natural = 0;  // thousandths of the size
    for (const QChar c : t.text) {
      const unsigned char code = layerCode(c.unicode());
      natural += widths[code];
      if (code == '(' || code == ')' || code == '\\') {
        codes += '\\';
        codes += static_cast<char>(code);
      } else if (code < 32 || code >= 127) {
        char octal[8];
        std::snprintf(octal, sizeof octal, "\\%03o", code);
        codes += octal;
      } else {
        codes += static_cast<char>(code);
      }
    }
    if (codes.empty() || t.sizePx <= 0) continue;
    content += "/L1 ";
    number(content, t.sizePx * pt);
    content += " Tf ";
    number(content, natural > 0 ? 100 * t.widthPx / (natural * t.sizePx / 1000) : 100);
    content += " Tz 1 0 0 1 ";
    number(content, kMarginPt + t.baseline.x() * pt);
    content += ' ';
    number(content, pageHeight - kMarginPt - t.baseline.y() * pt);
    content += " Tm (" + codes + ") Tj\n";
  }
  content += "ET\n";
}

// A page that is one RGB image filling the area inside the margins: the chart (A4 landscape)
// and the Tests pages (A4 portrait), these with their texts laid over the image (`layer`, the
// font object `layerFont` of `widths`). Objects: the page, its content and the image.
bool writeImagePage(PdfOut& out, int id, const QImage& image, bool landscape,
                    const std::vector<PageText>* layer = nullptr, int layerFont = 0,
                    const std::vector<double>* widths = nullptr, int dotsPerInch = 0) {
  size_t width = 0, height = 0;
  QByteArray pixels;
  {
    width = static_cast<size_t>(image.width());
    height = static_cast<size_t>(image.height());
    pixels.resize(static_cast<qsizetype>(width * height * 3));
    char* to = pixels.data();
    for (size_t y = 0; y < height; ++y) {
      const auto* from = reinterpret_cast<const QRgb*>(image.constScanLine(static_cast<int>(y)));
      for (size_t x = 0; x < width; ++x) {
        *to++ = static_cast<char>(qRed(from[x]));
        *to++ = static_cast<char>(qGreen(from[x]));
        *to++ = static_cast<char>(qBlue(from[x]));
      }
    }
  }
  const double pageWidth = landscape ? kPageHeightPt : kPageWidthPt;
  const double pageHeight = landscape ? kPageWidthPt : kPageHeightPt;
  std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ";
  number(page, pageWidth);
  page += ' ';
  number(page, pageHeight);
  page += "] /Resources << /XObject << /Chart " + std::to_string(id + 2) + " 0 R >> ";
  if (layer) page += "/Font << /L1 " + std::to_string(layerFont) + " 0 R >> ";
  page += std::string("/ProcSet [/PDF /ImageC") + (layer ? " /Text" : "") + "] >> /Contents " +
          std::to_string(id + 1) + " 0 R >>";
  out.object(id, page);
  std::string content = "q ";
  number(content, pageWidth - 2 * kMarginPt);
  content += " 0 0 ";
  number(content, pageHeight - 2 * kMarginPt);
  content += ' ';
  number(content, kMarginPt);
  content += ' ';
  number(content, kMarginPt);
  content += " cm /Chart Do Q\n";
  if (layer) appendTextLayer(content, *layer, *widths, dotsPerInch, pageHeight);
  out.stream(id + 1, deflate(content.data(), content.size()));
  out.stream(id + 2, deflate(pixels.constData(), static_cast<size_t>(pixels.size())),
             " /Type /XObject /Subtype /Image /Width " + std::to_string(width) + " /Height " +
                 std::to_string(height) + " /ColorSpace /DeviceRGB /BitsPerComponent 8");
  return out.flush();
}

bool asciiOnly(const QString& s) {
  for (const QChar c : s)
    if (c.unicode() < 32 || c.unicode() >= 127) return false;
  return true;
}

}  // namespace

bool reportPdfCovers(const DataReport& report) {
  return asciiOnly(report.printDateText()) && asciiOnly(report.allpageCaption()) &&
         report.rows().plainTexts();
}

ReportOutcome writeReportPdf(const DataReport& report, SafeWriter& file,
                             const ReportProgress& progress, const ChartData* chart,
                             const TestsSummary* tests) {
  const PdfFont regular(false), bold(true);
  PdfOut out(file);
  out.raw() += "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  out.object(kCatalog, "<< /Type /Catalog /Pages 2 0 R >>");
  out.object(kResources, "<< /Font << /F1 " + std::to_string(kFonts) + " 0 R /F2 " +
                             std::to_string(kFonts + 3) + " 0 R >> /ProcSet [/PDF /Text] >>");
  out.object(kInfo, "<< /Creator (KX-3816) /Producer (KX-3816) /Title ( TEST DATA REPORT) >>");
  out.stream(kToUnicode, deflate(kUnicodeMap, sizeof kUnicodeMap - 1));
  writeFont(out, regular, kFonts);
  writeFont(out, bold, kFonts + 3);

  std::string mediaBox = "/MediaBox [0 0 ";
  number(mediaBox, kPageWidthPt);
  mediaBox += ' ';
  number(mediaBox, kPageHeightPt);
  mediaBox += ']';

  const int pages = report.pageCount();
  PdfCanvas canvas(regular, bold);
  for (int p = 0; p < pages; ++p) {
    const int id = kFirstPage + 2 * p;
    canvas.start();
    report.paintPage(canvas, p);
    const std::string& content = canvas.finish();
    out.object(id, "<< /Type /Page /Parent 2 0 R " + mediaBox + " /Resources 3 0 R /Contents " +
                       std::to_string(id + 1) + " 0 R >>");
    out.stream(id + 1, deflate(content.data(), content.size()));
    if (!out.flush()) return ReportOutcome::Failed;
    if (progress && !progress(static_cast<size_t>(p) + 1, static_cast<size_t>(pages)))
      return ReportOutcome::Cancelled;
  }

  // Pages after the report's own: the chart, then the Tests pages; three objects each.
  const int chartPage = kFirstPage + 2 * pages;
  if (chart && !writeImagePage(out, chartPage, chartPageImage(*chart, kChartDpi), true))
    return ReportOutcome::Failed;
  const int firstTestsPage = chartPage + (chart ? 3 : 0);
  const std::optional<TestsPages> laidOut =
      tests ? std::optional<TestsPages>(std::in_place, *tests) : std::nullopt;
  const int testsPages = laidOut ? laidOut->count() : 0;
  // The Tests pages' words as text over their images; the font follows the pages.
  const int layerFont = firstTestsPage + 3 * testsPages;
  std::vector<double> widths;
  if (testsPages > 0) writeLayerFont(out, layerFont, widths);
  for (int p = 0; p < testsPages; ++p) {
    const std::vector<PageText> texts = laidOut->texts(p, kTestsDpi);
    if (!writeImagePage(out, firstTestsPage + 3 * p, laidOut->image(p, kTestsDpi), false, &texts,
                        layerFont, &widths, kTestsDpi))
      return ReportOutcome::Failed;
  }

  // The page tree lists every page; written in pieces, it stays small in memory.
  out.beginObject(kPageTree);
  out.raw() +=
      "<< /Type /Pages /Count " + std::to_string(pages + (chart ? 1 : 0) + testsPages) + " /Kids [";
  for (int p = 0; p < pages; ++p) {
    number(out.raw(), static_cast<long long>(kFirstPage + 2 * p));
    out.raw() += " 0 R ";
    if (!out.flush()) return ReportOutcome::Failed;
  }
  if (chart) {
    number(out.raw(), static_cast<long long>(chartPage));
    out.raw() += " 0 R ";
  }
  for (int p = 0; p < testsPages; ++p) {
    number(out.raw(), static_cast<long long>(firstTestsPage + 3 * p));
    out.raw() += " 0 R ";
  }
  out.raw() += "] >>";
  out.endObject();
  return out.finish(layerFont + (testsPages > 0 ? 1 : 0)) ? ReportOutcome::Done
                                                          : ReportOutcome::Failed;
}

}  // namespace kx
