// A report written while its records are still being read: the file is byte for byte the one
// written of the whole table, however the records arrive, and nothing stays of one that is
// dropped.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "reports/ReportExport.h"

namespace kx {
namespace {

QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

std::string bytesOf(const QString& path) {
  return QFile::encodeName(path).toStdString();
}

// Record i of a table whose texts each format has to treat with care, with texts that come
// back and texts first met late, fields without a value, and times of every second of a day.
void appendRecord(RecordTable& table, size_t i) {
  static const char* const tricky[] = {
      "a,b", "say \"hi\"", "x<y>&z", "tab\there", "\xB2\xE2\xCA\xD4", "M\xA6\xB8", " blanks ", ""};
  const size_t n = std::size(tricky);
  const std::string distinct = std::to_string(i * 7919 % 5003);
  std::array<std::optional<std::string_view>, 4> texts{tricky[i % n], distinct, tricky[(i + 3) % n],
                                                       tricky[(i + 5) % n]};
  if (i % 5 == 0) texts[i / 5 % 4].reset();
  const std::optional<int32_t> no =
      i % 11 == 3 ? std::nullopt : std::optional<int32_t>(static_cast<int32_t>(i) + 1);
  const std::optional<int32_t> time =
      i % 13 == 4 ? std::nullopt
                  : std::optional<int32_t>(static_cast<int32_t>(i * 1700 % kMsPerDay));
  table.append(no, time, texts);
}

TEST(ReportTextStream, WritesTheFileOfTheWholeTableHoweverTheRecordsArrive) {
  constexpr size_t kRecords = 9000;  // more than one write's worth of lines
  RecordTable whole;
  for (size_t i = 0; i < kRecords; ++i) appendRecord(whole, i);
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString date = QStringLiteral("12/13/26");
  for (const char* timeFormat : {"%H:%M:%S", "%I:%M:%S %p"}) {
    auto report = std::make_shared<DataReport>(
        std::make_shared<const ReportSnapshot>(whole, TimeText(timeFormat)));
    report->setPrintDate(QDate(2026, 12, 13));
    const struct {
      ReportFormat format;
      const char* name;
    } formats[] = {
        {ReportFormat::Csv, "csv"}, {ReportFormat::Html, "html"}, {ReportFormat::Text, "txt"}};
    for (const auto& f : formats) {
      const QString expectedPath = dir.filePath(QStringLiteral("whole.") + f.name);
      ASSERT_FALSE(saveReportText(*report, f.format, bytesOf(expectedPath)).has_value());
      const QByteArray expected = readAll(expectedPath);
      ASSERT_EQ(report->printDateText(), date);
      // Records one by one, in uneven slices, all at once, and none before the end.
      for (const size_t slice : {size_t{1}, size_t{7}, size_t{4099}, kRecords, size_t{0}}) {
        SCOPED_TRACE(std::string(timeFormat) + " " + f.name + " slice " + std::to_string(slice));
        const QString path = dir.filePath(QStringLiteral("stream.") + f.name);
        ReportTextStream stream(f.format, bytesOf(path), TimeText(timeFormat));
        ASSERT_FALSE(stream.begin(date).has_value());
        RecordTable growing;
        for (size_t i = 0; i < kRecords; ++i) {
          appendRecord(growing, i);
          if (slice != 0 && ((i + 1) % slice == 0)) {
            ASSERT_TRUE(stream.append(growing));
            ASSERT_TRUE(stream.append(growing));  // nothing new: nothing written
          }
        }
        ASSERT_TRUE(stream.append(growing));
        ASSERT_FALSE(stream.finish().has_value());
        EXPECT_EQ(readAll(path), expected);
      }
    }
  }
}

// The HTML's tail goes after the table, as saveReportText puts it.
TEST(ReportTextStream, HtmlTailGoesAfterTheTable) {
  RecordTable table;
  appendRecord(table, 1);
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath("r.html");
  ReportTextStream stream(ReportFormat::Html, bytesOf(path), TimeText("%H:%M:%S"));
  ASSERT_FALSE(stream.begin("1/2/27").has_value());
  ASSERT_TRUE(stream.append(table));
  ASSERT_FALSE(stream.finish(QStringLiteral("<p>end</p>\n")).has_value());
  EXPECT_TRUE(readAll(path).endsWith("</tbody>\n</table>\n<p>end</p>\n</body>\n</html>\n"));
}

// Dropped before finish(), a stream leaves the old file as it was and no temporary file; a
// place that cannot be written says so at begin().
TEST(ReportTextStream, DroppedStreamLeavesNothingAndFailuresSayWhy) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath("r.csv");
  {
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old report");
  }
  RecordTable table;
  for (size_t i = 0; i < 5000; ++i) appendRecord(table, i);
  {
    ReportTextStream stream(ReportFormat::Csv, bytesOf(path), TimeText("%H:%M:%S"));
    ASSERT_FALSE(stream.begin("1/2/27").has_value());
    ASSERT_TRUE(stream.append(table));
  }
  EXPECT_EQ(readAll(path), QByteArray("old report"));
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"r.csv"});

  ReportTextStream nowhere(ReportFormat::Csv, bytesOf(dir.filePath("missing/r.csv")),
                           TimeText("%H:%M:%S"));
  const auto error = nowhere.begin("1/2/27");
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->find("missing/r.csv: No such file or directory"), std::string::npos) << *error;
  ReportTextStream pdf(ReportFormat::Pdf, bytesOf(dir.filePath("r.pdf")), TimeText("%H:%M:%S"));
  EXPECT_TRUE(pdf.begin("1/2/27").has_value());
  EXPECT_FALSE(QFile::exists(dir.filePath("r.pdf")));
}

}  // namespace
}  // namespace kx
