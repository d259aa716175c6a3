#include "history/HistoryPicture.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QImage>
#include <QPageSize>
#include <QPainterPath>
#include <QPdfWriter>
#include <QSvgGenerator>
#include <algorithm>
#include <cmath>
#include <ctime>
#include <map>

#include "analysis/TestRunText.h"
#include "chart/TestRunPainter.h"
#include "files/FileDevice.h"
#include "files/SafeWriter.h"
#include "history/HistoryTest.h"

namespace kx::history {
namespace {

// Days since 1970-01-01 of a date "YYYY-MM-DD".
double dayOf(const std::string& date) {
  std::tm t{};
  if (date.size() != 10) return 0;
  t.tm_year = std::atoi(date.substr(0, 4).c_str()) - 1900;
  t.tm_mon = std::atoi(date.substr(5, 2).c_str()) - 1;
  t.tm_mday = std::atoi(date.substr(8, 2).c_str());
  return static_cast<double>(timegm(&t)) / 86400.0;
}

QString dateOfDay(double day) {
  const std::time_t when = static_cast<std::time_t>(std::floor(day) * 86400);
  std::tm t{};
  gmtime_r(&when, &t);
  char out[16];
  std::strftime(out, sizeof out, "%Y-%m-%d", &t);
  return QString::fromLatin1(out);
}

struct Point {
  double day;
  double value;
  bool failed;
  int volts;  // tests at one test voltage are joined by a line of their own
};

// A colour for each test voltage, the same in both panels.
QColor voltsColour(int volts) {
  static const QColor colours[] = {QColor(0x30, 0x60, 0xB0), QColor(0x2E, 0x8B, 0x57),
                                   QColor(0x8E, 0x44, 0xAD), QColor(0xD3, 0x84, 0x00)};
  return colours[static_cast<unsigned>(volts / 100) % std::size(colours)];
}

// One panel: points against the date, a minimum as a dashed line.
void paintPanel(QPainter& p, const QRectF& plot, const QString& title,
                const std::vector<Point>& pts, std::optional<double> minimum, bool log, double day0,
                double day1) {
  const QFontMetricsF fm(p.font(), p.device());
  double lo = 0, hi = 1;
  std::vector<double> values;
  for (const Point& pt : pts) values.push_back(pt.value);
  if (minimum) values.push_back(*minimum);
  if (!values.empty()) {
    lo = *std::min_element(values.begin(), values.end());
    hi = *std::max_element(values.begin(), values.end());
  }
  if (log) {
    lo = std::floor(std::log10(std::max(lo, 1.0)));
    hi = std::ceil(std::log10(std::max(hi, 1.0)));
    if (hi <= lo) hi = lo + 1;
  } else {
    lo = 0;
    hi = std::max(1.0, std::ceil(hi * 1.15));
  }
  const auto y = [&](double v) {
    const double a = log ? std::log10(std::max(v, 1e-3)) : v;
    return plot.bottom() - (a - lo) / (hi - lo) * plot.height();
  };
  const auto x = [&](double day) {
    return plot.left() + (day - day0) / (day1 - day0) * plot.width();
  };
  p.setPen(QPen(QColor(0xDD, 0xDD, 0xDD), 0));
  p.setBrush(Qt::NoBrush);
  // Value grid and labels.
  // As many value labels as fit, one per decade on the log axis at most.
  const int room = std::max(1, static_cast<int>(plot.height() / (fm.height() * 1.6)));
  const int steps = log ? static_cast<int>(hi - lo) : std::min(5, room);
  const int every = log ? std::max(1, (steps + room - 1) / room) : 1;
  for (int i = 0; i <= steps; i += every) {
    const double a = lo + (hi - lo) * i / steps;
    const double yy = plot.bottom() - plot.height() * i / steps;
    p.setPen(QPen(QColor(0xDD, 0xDD, 0xDD), 0));
    p.drawLine(QPointF(plot.left(), yy), QPointF(plot.right(), yy));
    p.setPen(Qt::black);
    const QString label =
        log ? QString::fromStdString(ohmsText(std::pow(10.0, a))) : QString::number(a, 'f', 1);
    p.drawText(QRectF(plot.left() - 90, yy - fm.height() / 2, 84, fm.height()),
               Qt::AlignRight | Qt::AlignVCenter, label);
  }
  p.setPen(Qt::black);
  p.drawText(QRectF(plot.left(), plot.top() - fm.height() * 1.4, plot.width(), fm.height()),
             Qt::AlignLeft | Qt::AlignVCenter, title);
  p.drawRect(plot);
  if (minimum) {
    QPen dashed(QColor(0xC0, 0x30, 0x30), 1.5, Qt::DashLine);
    p.setPen(dashed);
    p.drawLine(QPointF(plot.left(), y(*minimum)), QPointF(plot.right(), y(*minimum)));
    p.drawText(
        QRectF(plot.left() + 4, y(*minimum) - fm.height() - 1, plot.width() - 8, fm.height()),
        Qt::AlignRight | Qt::AlignBottom,
        QStringLiteral("minimum ") +
            (log ? QString::fromStdString(ohmsText(*minimum)) : QString::number(*minimum, 'f', 1)));
  }
  // The tests joined in date order, each a point: red where it failed.
  p.setRenderHint(QPainter::Antialiasing, true);
  std::map<int, QPainterPath> lines;
  for (const Point& pt : pts) {
    QPainterPath& line = lines[pt.volts];
    if (line.elementCount() == 0)
      line.moveTo(x(pt.day), y(pt.value));
    else
      line.lineTo(x(pt.day), y(pt.value));
  }
  for (const auto& [volts, line] : lines) {
    p.setPen(QPen(voltsColour(volts), 1.5));
    p.drawPath(line);
  }
  for (const Point& pt : pts) {
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(pt.failed ? QColor(0xD0, 0x20, 0x20) : voltsColour(pt.volts));
    p.drawEllipse(QPointF(x(pt.day), y(pt.value)), 4.5, 4.5);
  }
  p.setBrush(Qt::NoBrush);
  p.setRenderHint(QPainter::Antialiasing, false);
}

}  // namespace

void paintHistory(QPainter& p, const QRectF& rect, const Asset& asset,
                  const std::vector<HistoryTest>& tests) {
  p.save();
  p.fillRect(rect, Qt::white);
  QFont font = p.font();
  font.setPixelSize(std::max(11, static_cast<int>(rect.height() / 50)));
  p.setFont(font);
  const QFontMetricsF fm(font, p.device());
  std::vector<Point> r60, pi;
  double day0 = 0, day1 = 0;
  for (const HistoryTest& t : tests) {
    const double day = dayOf(t.date) + t.startMs / 86'400'000.0;
    if (r60.empty() && pi.empty()) day0 = day1 = day;
    day0 = std::min(day0, day);
    day1 = std::max(day1, day);
    const bool failed = t.verdict == "fail";
    const int volts = t.testVoltageV.value_or(0);
    if (t.r60At40C && *t.r60At40C > 0) r60.push_back({day, *t.r60At40C, failed, volts});
    if (t.pi) pi.push_back({day, *t.pi, failed, volts});
  }
  // A little room either side of the first and the last test.
  const double pad = std::max(15.0, (day1 - day0) * 0.05);
  day0 -= pad;
  day1 += pad;
  std::string error;
  const auto criteria = assetCriteria(asset, error);
  QString heading = QString::fromStdString(asset.tag);
  if (asset.description)
    heading += QStringLiteral(" \u2014 ") + QString::fromStdString(*asset.description);
  heading += QStringLiteral("   (%1 tests; criteria %2)")
                 .arg(tests.size())
                 .arg(QString::fromStdString(asset.criteria.value_or("none")));
  p.setPen(Qt::black);
  QFont bold = font;
  bold.setBold(true);
  p.setFont(bold);
  p.drawText(QRectF(rect.left() + 10, rect.top() + 6, rect.width() - 20, fm.height() * 1.3),
             Qt::AlignLeft | Qt::AlignVCenter, heading);
  p.setFont(font);
  // The test voltages' colours, and red for a test that failed.
  std::map<int, bool> voltages;
  for (const Point& pt : r60) voltages[pt.volts] = true;
  for (const Point& pt : pi) voltages[pt.volts] = true;
  double lx = rect.left() + 10;
  const double ly = rect.top() + 6 + fm.height() * 1.5;
  const auto key = [&](const QColor& colour, const QString& text) {
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(colour);
    p.drawEllipse(QPointF(lx + 5, ly + fm.height() / 2), 4.5, 4.5);
    p.setBrush(Qt::NoBrush);
    p.drawText(QRectF(lx + 13, ly, 200, fm.height()), Qt::AlignLeft | Qt::AlignVCenter, text);
    lx += 22 + fm.horizontalAdvance(text);
  };
  for (const auto& [volts, unused] : voltages)
    key(voltsColour(volts), volts ? QStringLiteral("%1 V").arg(volts) : QStringLiteral("? V"));
  if (!voltages.empty()) key(QColor(0xD0, 0x20, 0x20), QStringLiteral("failed"));
  const double left = rect.left() + 100, right = rect.right() - 20;
  const double top = rect.top() + fm.height() * 4.4, bottom = rect.bottom() - fm.height() * 2.2;
  const double gap = fm.height() * 2.6;
  const double h = (bottom - top - gap) / 2;
  const QRectF upper(left, top, right - left, h * 1.1);
  const QRectF lower(left, upper.bottom() + gap, right - left, bottom - upper.bottom() - gap);
  paintPanel(p, upper, QStringLiteral("R60 at 40 \u00B0C"), r60,
             criteria ? criteria->minOhms : std::nullopt, true, day0, day1);
  paintPanel(p, lower, QStringLiteral("PI"), pi, criteria ? criteria->minPi : std::nullopt, false,
             day0, day1);
  // Date labels under the lower panel.
  p.setPen(Qt::black);
  const int labels =
      std::max(2, static_cast<int>(lower.width() / (fm.horizontalAdvance("8888-88-88") * 1.8)));
  for (int i = 0; i <= labels; ++i) {
    const double day = day0 + (day1 - day0) * i / labels;
    const double xx = lower.left() + lower.width() * i / labels;
    p.drawLine(QPointF(xx, lower.bottom()), QPointF(xx, lower.bottom() + 4));
    // The last label ends at its tick, inside the picture.
    const bool last = i == labels;
    p.drawText(QRectF(last ? xx - 120 : xx - 60, lower.bottom() + 5, 120, fm.height()),
               (last ? Qt::AlignRight : Qt::AlignHCenter) | Qt::AlignVCenter, dateOfDay(day));
  }
  if (tests.empty()) p.drawText(rect, Qt::AlignCenter, QStringLiteral("No tests"));
  p.restore();
}

std::optional<std::string> saveHistoryPicture(const Asset& asset,
                                              const std::vector<HistoryTest>& tests,
                                              ChartFileFormat format, const std::string& path,
                                              QSize size) {
  return savePicture(format, path, size, QStringLiteral("History"), "the history's picture",
                     [&](QPainter& p, const QRectF& r) { paintHistory(p, r, asset, tests); });
}

}  // namespace kx::history

namespace kx::history {
namespace {

QString nameplateText(const Asset& a) {
  const auto or_ = [](const std::optional<std::string>& s) {
    return QString::fromStdString(s.value_or("-"));
  };
  return QStringLiteral("Asset %1   %2\nSite: %3   Kind: %4   Rated: %5   Criteria: %6")
      .arg(QString::fromStdString(a.tag), or_(a.description), or_(a.site), or_(a.kind),
           a.ratedKv ? QString::number(*a.ratedKv) + QStringLiteral(" kV") : QStringLiteral("-"),
           or_(a.criteria));
}

}  // namespace

std::vector<QStringList> historyTableRows(const std::vector<HistoryTest>& tests) {
  std::vector<QStringList> rows;
  for (const HistoryTest& t : tests) {
    QString change = QStringLiteral("-");
    if (t.changeR60At40CPct) change = QString::asprintf("%+.0f%%", *t.changeR60At40CPct);
    rows.push_back({QString::number(t.id), QString::fromStdString(t.date),
                    QString::fromStdString(timeOfDayText(t.startMs)),
                    QString::fromStdString(t.function), QString::fromStdString(ohmsText(t.r60)),
                    QString::fromStdString(ohmsText(t.r60At40C)), change,
                    QString::fromStdString(ratioText(t.dar)),
                    QString::fromStdString(ratioText(t.pi)), QString::fromStdString(t.verdict)});
  }
  return rows;
}

const QStringList& historyTableTitles() {
  static const QStringList titles = {"ID",     "Date", "Start", "Function", "R60", "R60 40\u00B0C",
                                     "Change", "DAR",  "PI",    "Verdict"};
  return titles;
}

std::optional<QString> saveHistoryPdf(const std::vector<AssetHistory>& assets,
                                      const QString& path) {
  const QString failed = QStringLiteral("Could not write the history to %1").arg(path);
  SafeWriter file(path.toLocal8Bit().toStdString());
  const auto reason = [&] {
    return failed + QStringLiteral(": ") + QString::fromLocal8Bit(file.errorText().c_str());
  };
  if (!file.open()) return reason();
  bool drawn = true;
  {
    FileDevice device(file);
    QPdfWriter pdf(&device);
    pdf.setResolution(96);
    pdf.setPageSize(QPageSize(QPageSize::A4));
    pdf.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
    pdf.setTitle(QStringLiteral("History"));
    pdf.setCreator(QStringLiteral("kx3816"));
    QPainter p;
    drawn = p.begin(&pdf);
    const QRectF page(QPointF(0, 0), QSizeF(pdf.width(), pdf.height()));
    bool first = true;
    for (const AssetHistory& a : assets) {
      if (!drawn) break;
      if (!first) pdf.newPage();
      first = false;
      QFont font = p.font();
      font.setPixelSize(11);
      p.setFont(font);
      const QFontMetricsF fm(font, &pdf);
      double y = 0;
      QFont bold = font;
      bold.setBold(true);
      bold.setPixelSize(14);
      p.setFont(bold);
      p.drawText(QRectF(0, y, page.width(), 40), Qt::AlignLeft | Qt::TextWordWrap,
                 nameplateText(a.asset));
      y += 44;
      p.setFont(font);
      // The table: as many rows as leave room for the picture; the rest go on in the curves.
      const std::vector<double> widths = {0.06, 0.1, 0.09, 0.17, 0.09, 0.1, 0.08, 0.07, 0.07, 0.17};
      const auto row = [&](const QStringList& cells) {
        double x = 0;
        for (int c = 0; c < cells.size(); ++c) {
          const double w = widths[static_cast<size_t>(c)] * page.width();
          p.drawText(QRectF(x, y, w - 4, fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     fm.elidedText(cells[c], Qt::ElideRight, w - 4));
          x += w;
        }
        y += fm.height() + 2;
      };
      row(historyTableTitles());
      p.drawLine(QPointF(0, y), QPointF(page.width(), y));
      y += 2;
      for (const QStringList& cells : historyTableRows(a.tests)) {
        if (y > page.height() * 0.45) {
          row({QString(), QStringLiteral("... %1 tests in all").arg(a.tests.size())});
          break;
        }
        row(cells);
      }
      paintHistory(p, QRectF(0, y + 8, page.width(), page.height() - y - 8), a.asset, a.tests);
      // Each test's curve, six to a page.
      int n = 0;
      for (const HistoryTest& t : a.tests) {
        if (t.readings.empty()) continue;
        if (n % 6 == 0) pdf.newPage();
        const double w = page.width() / 2, h = page.height() / 3;
        const QRectF cell((n % 2) * w, (n % 6 / 2) * h, w - 8, h - 8);
        p.drawText(QRectF(cell.left(), cell.top(), cell.width(), 16), Qt::AlignLeft,
                   QStringLiteral("Test %1, %2 %3")
                       .arg(t.id)
                       .arg(QString::fromStdString(t.date),
                            QString::fromStdString(timeOfDayText(t.startMs))));
        paintTestRunCurve(p, cell.adjusted(0, 18, 0, 0), runOf(t), t.readings);
        ++n;
      }
    }
    if (drawn) drawn = p.end();
    drawn = device.flush() && drawn;
  }
  if (file.error()) return reason();
  if (!drawn) return failed;
  if (!file.commit()) return reason();
  return std::nullopt;
}

}  // namespace kx::history
