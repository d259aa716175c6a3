#include "tests/reports/ReportTestSupport.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/AppState.h"
#include "core/Cp936.h"
#include "records/TimeText.h"
#include "reports/ReportLayout.h"

namespace kx::test {

std::string valueText(size_t i) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%zu.%03zu", i / 1000, i % 1000);
  return buf;
}

void fillTable(RecordTable& table, size_t count, size_t firstIndex) {
  for (size_t i = firstIndex; i < firstIndex + count; ++i) {
    table.append(static_cast<int32_t>(i + 1), static_cast<int32_t>((8 * 3600 + i % 50000) * 1000),
                 valueText(i), std::string("M") + kOhm, std::string("IR:500V 20G") + kOhm,
                 i % 2 ? "Continuous" : "Timed");
  }
}

std::shared_ptr<DataReport> reportOf(const RecordTable& table) {
  auto report = std::make_shared<DataReport>(
      std::make_shared<const ReportSnapshot>(table, TimeText("%H:%M:%S")));
  report->setAllpageCaption(QString::number(reportPageTotal(table.count())));
  return report;
}

bool havePoppler() {
  return !QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty() &&
         !QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty();
}

static QByteArray run(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(60000) || p.exitCode() != 0) return {};
  return p.readAllStandardOutput();
}

std::optional<int> pdfPageCount(const QString& path) {
  const QString out = QString::fromUtf8(run(QStringLiteral("pdfinfo"), {path}));
  const auto m =
      QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)"), QRegularExpression::MultilineOption)
          .match(out);
  if (!m.hasMatch()) return std::nullopt;
  return m.captured(1).toInt();
}

std::vector<PdfWord> pdfWords(const QString& path, int first, int last) {
  QStringList args{QStringLiteral("-bbox")};
  if (first > 0) args << QStringLiteral("-f") << QString::number(first);
  if (last > 0) args << QStringLiteral("-l") << QString::number(last);
  const QString out =
      QString::fromUtf8(run(QStringLiteral("pdftotext"), args << path << QStringLiteral("-")));
  std::vector<PdfWord> words;
  constexpr double kMmPerPt = 25.4 / 72.0;
  static const QRegularExpression token(
      QStringLiteral("<page |<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" "
                     "yMax=\"([\\d.]+)\">([^<]*)</word>"));
  int page = std::max(first, 1) - 1;
  for (auto it = token.globalMatch(out); it.hasNext();) {
    const auto m = it.next();
    if (m.captured(0) == QLatin1String("<page ")) {
      ++page;
      continue;
    }
    QString text = m.captured(5);
    text.replace(QLatin1String("&amp;"), QLatin1String("&"))
        .replace(QLatin1String("&lt;"), QLatin1String("<"))
        .replace(QLatin1String("&gt;"), QLatin1String(">"))
        .replace(QLatin1String("&quot;"), QLatin1String("\""))
        .replace(QLatin1String("&apos;"), QLatin1String("'"));
    words.push_back({page, m.captured(1).toDouble() * kMmPerPt, m.captured(2).toDouble() * kMmPerPt,
                     m.captured(3).toDouble() * kMmPerPt, m.captured(4).toDouble() * kMmPerPt,
                     text});
  }
  return words;
}

std::optional<PdfWord> findWord(const std::vector<PdfWord>& words, int page, const QString& text,
                                double leftMm, double topMm) {
  std::optional<PdfWord> best;
  double bestDistance = 0;
  for (const auto& w : words) {
    if (w.page != page || w.text != text) continue;
    const double d = std::hypot(w.left - leftMm, w.top - topMm);
    if (!best || d < bestDistance) {
      best = w;
      bestDistance = d;
    }
  }
  return best;
}

void fillTestRuns(RecordTable& table, int runs, bool chinese, int stepS) {
  const std::string ohm = kOhm;
  const std::string remark = utf8ToCp936("\u7ed5\u7ec4\u7edd\u7f18\u6d4b\u8bd5");  // 绕组绝缘测试
  const std::string longFunction =
      "IR:1000V 40G" + ohm +
      utf8ToCp936(
          " \u7535\u52a8\u673a\u5b9a\u5b50\u7ed5\u7ec4\u5bf9\u5730\u7edd\u7f18"
          "\u7535\u963b\u6d4b\u8bd5\uff08\u4e09\u76f8\uff09");
  // The readings at 0, 30, 60 and 600 s, in the unit given; straight lines between them.
  struct Kind {
    double at[4];
    const char* unit;
  };
  constexpr Kind kKinds[] = {{{80, 90, 99.96, 249.9}, "M"},
                             {{120, 140, 150, 375}, "M"},
                             {{4, 4.8, 5, 5}, "G"},
                             {{4, 4.8, 5.0004, 5.0004}, "G"},
                             {{60, 70, 80, 200}, "M"}};
  constexpr int kMarks[] = {0, 30, 60, 600};
  int32_t no = 1;
  for (int run = 0; run < runs; ++run) {
    const int32_t start = (5 * 3600 + run * 620) * 1000;
    const Kind& kind = kKinds[run % 5];
    const int end = run % 3 == 0 ? 600 : 60;
    const std::string function = chinese && run % 7 == 3 ? longFunction : "IR:1000V 40G" + ohm;
    const std::string note =
        chinese && run % 4 == 0 ? remark : std::string(end > 60 ? "PI" : "Timed");
    for (int t = 0; t <= end; t += stepS) {
      size_t k = 0;
      while (k + 2 < std::size(kMarks) && t > kMarks[k + 1]) ++k;
      const double share = static_cast<double>(t - kMarks[k]) / (kMarks[k + 1] - kMarks[k]);
      const double value = kind.at[k] + (kind.at[k + 1] - kind.at[k]) * share;
      char text[32];
      std::snprintf(text, sizeof text, "%.6g", value);
      table.append(no++, start + t * 1000, text, kind.unit + ohm, function, note);
    }
    table.append(no++, start + 610'000, "230.5", "V", "DCV  600V", "Continuous");
  }
}

QString runNumbers(const TestRun& run) {
  return QStringLiteral("%1-%2").arg(run.firstNo ? QString::number(*run.firstNo) : "?",
                                     run.lastNo ? QString::number(*run.lastNo) : "?");
}

std::vector<std::string> testsTableFaults(const std::vector<PdfWord>& words, int first, int last,
                                          const TestsSummary& tests) {
  constexpr double kSlackMm = 0.2;
  const double right = kPaperWidthMm - kMarginMm, bottom = kPaperHeightMm - kMarginMm;
  std::vector<std::string> faults;
  const auto where = [](const PdfWord& w) {
    return QStringLiteral("'%1' on page %2 at %3, %4-%5 mm")
        .arg(w.text)
        .arg(w.page)
        .arg(w.left, 0, 'f', 1)
        .arg(w.top, 0, 'f', 1)
        .arg(w.bottom, 0, 'f', 1)
        .toStdString();
  };
  std::vector<const PdfWord*> onPages;
  for (const PdfWord& w : words)
    if (w.page >= first && w.page <= last) onPages.push_back(&w);
  for (size_t i = 0; i < onPages.size(); ++i) {
    const PdfWord& a = *onPages[i];
    if (a.left < kMarginMm - kSlackMm || a.right > right + kSlackMm ||
        a.top < kMarginMm - kSlackMm || a.bottom > bottom + kSlackMm)
      faults.push_back(where(a) + " outside the page");
    for (size_t k = i + 1; k < onPages.size(); ++k) {
      const PdfWord& b = *onPages[k];
      if (b.page != a.page) continue;
      const double wide = std::min(a.right, b.right) - std::max(a.left, b.left);
      const double high = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
      if (wide > kSlackMm && high > kSlackMm) faults.push_back(where(a) + " over " + where(b));
    }
  }
  // Each run's "No." in the first column, once, below the run before it.
  const double firstColumn = kMarginMm + 70 * kMmPerPx;
  std::optional<PdfWord> before;
  for (const TestRun& run : tests.runs) {
    const QString label = runNumbers(run);
    std::vector<const PdfWord*> found;
    for (const PdfWord* w : onPages)
      if (w->text == label && w->left < firstColumn) found.push_back(w);
    if (found.size() != 1) {
      faults.push_back(
          QStringLiteral("run %1 found %2 times").arg(label).arg(found.size()).toStdString());
      continue;
    }
    if (before &&
        std::make_pair(found[0]->page, found[0]->top) <= std::make_pair(before->page, before->top))
      faults.push_back(where(*found[0]) + " not after " + where(*before));
    before = *found[0];
  }
  return faults;
}

}  // namespace kx::test
