// kx3816-cli chart: the same chart from a record file as PNG, SVG and PDF of the size asked
// for; a bad file ends it with status 1 and the load message, and writes nothing.

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QSvgRenderer>
#include <QTemporaryDir>

#include "files/RecordFiles.h"
#include "records/RecordTable.h"
#include "records/TimeText.h"
#include "tests/support/CliRun.h"

namespace kx {
namespace {

using test::CliRun;

CliRun cli(const QStringList& args) {
  return test::runCli(QStringLiteral("chart"), args);
}

QByteArray contents(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class ChartCliTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  QString path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }
  QTemporaryDir dir_;
};

TEST_F(ChartCliTest, WritesPngSvgAndPdfOfTheGivenSize) {
  RecordTable table;
  for (int i = 0; i < 500; ++i) {
    const std::string v = i % 50 == 7 ? "OL" : std::to_string(100 + i % 17) + ".5";
    table.append(i + 1, 36'000'000 + i * 2000, v, i < 200 ? "V" : "M\xA6\xB8", "IR:500V 20G",
                 "Continuous");
  }
  for (const char* in : {"in.xls", "in.xml"}) {
    SCOPED_TRACE(in);
    const auto saved =
        saveRecordFile(table, path(in).toStdString(), {.timeText = TimeText::fromLocale()});
    ASSERT_FALSE(saved.has_value()) << *saved;
    const CliRun r = cli({path(in), "--png", path("c.png"), "--svg", path("c.svg"), "--pdf",
                          path("c.pdf"), "--width", "900", "--height", "500"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();

    const QByteArray png = contents(path("c.png"));
    EXPECT_TRUE(png.startsWith("\x89PNG\r\n\x1a\n"));
    EXPECT_EQ(QImage::fromData(png, "PNG").size(), QSize(900, 500));

    QSvgRenderer svg(contents(path("c.svg")));
    EXPECT_TRUE(svg.isValid());
    EXPECT_EQ(svg.viewBox(), QRect(0, 0, 900, 500));

    EXPECT_TRUE(contents(path("c.pdf")).startsWith("%PDF-"));
    const QString pdfinfo = QStandardPaths::findExecutable(QStringLiteral("pdfinfo"));
    if (pdfinfo.isEmpty()) continue;  // poppler-utils: installed by the set-up
    QProcess info;
    info.start(pdfinfo, {path("c.pdf")});
    ASSERT_TRUE(info.waitForFinished(30000));
    EXPECT_EQ(info.exitCode(), 0);
    const QString out = QString::fromUtf8(info.readAllStandardOutput());
    EXPECT_TRUE(out.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n"))))
        << out.toStdString();
    EXPECT_TRUE(out.contains(QRegularExpression(QStringLiteral("Page size:\\s+675 x 375 pts"))))
        << out.toStdString();
  }
}

TEST_F(ChartCliTest, ReadsValuesWithTheDecimalSymbolGiven) {
  {
    QFile in(path("comma.xls"));
    ASSERT_TRUE(in.open(QIODevice::WriteOnly));
    in.write("header\r\n1\t10:00:00\t1,5\tV\tDCV\tC\r\n2\t10:00:01\t2,5\tV\tDCV\tC\r\n");
  }
  // The tests run with LC_ALL=C.UTF-8, whose decimal symbol is ".".
  ASSERT_EQ(cli({path("comma.xls"), "--svg", path("dot.svg")}).status, 0);
  EXPECT_TRUE(contents(path("dot.svg")).contains("No readings to chart"));
  ASSERT_EQ(cli({path("comma.xls"), "--svg", path("comma.svg"), "--decimal-separator", ","}).status,
            0);
  const QByteArray svg = contents(path("comma.svg"));
  EXPECT_FALSE(svg.contains("No readings to chart"));
  EXPECT_TRUE(svg.contains(">2.5 V<")) << "the maximum under the chart";

  // A symbol beyond ASCII is typed in UTF-8 and stands in the file in code page 936: the
  // full-width comma, A3 AC there.
  {
    QFile in(path("wide.xls"));
    ASSERT_TRUE(in.open(QIODevice::WriteOnly));
    in.write(
        "header\r\n1\t10:00:00\t1\xA3\xAC"
        "5\tV\tDCV\tC\r\n2\t10:00:01\t3\xA3\xAC"
        "5\tV\tDCV\tC\r\n");
  }
  ASSERT_EQ(cli({path("wide.xls"), "--svg", path("wide.svg"), "--decimal-separator",
                 QString::fromUtf8("\uFF0C")})
                .status,
            0);
  EXPECT_TRUE(contents(path("wide.svg")).contains(">3.5 V<")) << "the maximum under the chart";
}

// --from and --to draw a stretch of the recording, on a later day written as the chart's labels
// write it: its value axis spans the readings in it alone.
TEST_F(ChartCliTest, DrawsTheStretchOfTimeAsked) {
  RecordTable table;
  // From 22:00 for four hours, a reading every 10 s: 100 V from 23:30 to 00:30, 500 V else.
  for (int i = 0; i < 4 * 360; ++i) {
    const int64_t at = 22LL * 3'600'000 + int64_t{i} * 10'000;
    const bool inside = at >= 23LL * 3'600'000 + 1'800'000 && at <= 24LL * 3'600'000 + 1'800'000;
    table.append(i + 1, static_cast<int32_t>(at % kMsPerDay), inside ? "100" : "500", "V", "DCV",
                 "Continuous");
  }
  ASSERT_FALSE(
      saveRecordFile(table, path("days.xls").toStdString(), {.timeText = TimeText::fromLocale()})
          .has_value());
  auto texts = [&](const QStringList& range) {
    const CliRun r = cli(QStringList{path("days.xls"), "--svg", path("r.svg")} + range);
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    return QString::fromUtf8(contents(path("r.svg")));
  };
  const QString whole = texts({});
  EXPECT_TRUE(whole.contains(">400 V<"));
  for (const QString& to : {QStringLiteral("00:30:00+1d"), QStringLiteral("00:30:00 +1d")}) {
    const QString part = texts({"--from", "23:30:00", "--to", to});
    EXPECT_FALSE(part.contains(">400 V<")) << "only the readings of 100 V on the axis";
    EXPECT_TRUE(part.contains(">23:30<") || part.contains(">23:30:00<"));
    EXPECT_TRUE(part.contains(">00:30 +1d<") || part.contains(">00:30:00 +1d<"));
    EXPECT_FALSE(part.contains(">22:00<") || part.contains(">01:00 +1d<"));
    EXPECT_TRUE(part.contains("1440 records")) << "the statistics of the whole recording";
  }
}

TEST_F(ChartCliTest, RefusesBadInputAndBadArguments) {
  {
    QFile bad(path("bad.xml"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("<not a data packet");
    QFile empty(path("empty.xls"));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    QFile good(path("good.xls"));
    ASSERT_TRUE(good.open(QIODevice::WriteOnly));
    good.write("header\r\n1\t10:00:00\t1.5\tV\tDCV\tContinuous\r\n");
  }
  struct Case {
    const char* what;
    QStringList args;
    int status;
    QString message;  // the start of the message
  };
  const Case cases[] = {
      {"broken data packet", {path("bad.xml"), "--png", path("o.png")}, 1, "Failed to Load File!"},
      {"missing file", {path("none.txt"), "--svg", path("o.svg")}, 1, "Failed to Load File!"},
      {"empty file", {path("empty.xls"), "--pdf", path("o.pdf")}, 1, "Failed to Load File!"},
      {"folder that does not exist",
       {path("good.xls"), "--png", path("none/o.png")},
       1,
       "Could not write the chart to " + path("none/o.png")},
      {"no output", {path("good.xls")}, 2, "usage"},
      {"output without a name", {path("good.xls"), "--png"}, 2, "kx3816-cli chart: --png needs"},
      {"width not a number",
       {path("good.xls"), "--png", path("o.png"), "--width", "wide"},
       2,
       "kx3816-cli chart: --width takes"},
      {"height too small",
       {path("good.xls"), "--png", path("o.png"), "--height", "10"},
       2,
       "kx3816-cli chart: --height takes"},
      {"unknown option",
       {path("good.xls"), "--jpg", path("o.jpg")},
       2,
       "kx3816-cli chart: unknown"},
      {"time not a time of day",
       {path("good.xls"), "--png", path("o.png"), "--from", "25:00:00"},
       2,
       "kx3816-cli chart: --from takes a time"},
      {"day not a number",
       {path("good.xls"), "--png", path("o.png"), "--to", "10:00:00+xd"},
       2,
       "kx3816-cli chart: --to takes a time"},
      {"end before the start",
       {path("good.xls"), "--png", path("o.png"), "--from", "11:00:00", "--to", "10:00:00"},
       2,
       "kx3816-cli chart: --from must come before --to"},
      {"start after the recording",
       {path("good.xls"), "--png", path("o.png"), "--from", "11:00:00"},
       1,
       "kx3816-cli chart: --from comes after the recording ends"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CliRun r = cli(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(r.err.startsWith(c.message)) << r.err.toStdString();
    if (c.status == 1 && c.message.startsWith("Failed")) {
      // The window's text, then one line with the file, where and why.
      EXPECT_EQ(r.err.trimmed().count(QLatin1Char('\n')), 1) << r.err.toStdString();
      EXPECT_TRUE(r.err.contains(QLatin1Char('\n') + c.args[0] + QLatin1String(": ")))
          << r.err.toStdString();
    }
  }
  for (const char* out : {"o.png", "o.svg", "o.pdf", "o.jpg"})
    EXPECT_FALSE(QFile::exists(path(out))) << out;
}

}  // namespace
}  // namespace kx
