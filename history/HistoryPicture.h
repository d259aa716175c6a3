#pragma once
// The trend of an asset's tests: R60 at 40 °C on a logarithmic axis and the PI, each against
// the test's date, one point per test, with the asset's criteria's minimums as lines.

#include <QPainter>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <vector>

#include "chart/ChartFiles.h"
#include "history/HistoryTypes.h"

namespace kx::history {

// Fills `rect` with the trend picture on a white background.
void paintHistory(QPainter& p, const QRectF& rect, const Asset& asset,
                  const std::vector<HistoryTest>& tests);

// The history of `assets` as a PDF of A4 pages: for each asset its nameplate, the table of its
// tests and the trend picture, then each test's curve. Empty on success, else a message that
// names the file.
struct AssetHistory {
  Asset asset;
  std::vector<HistoryTest> tests;  // with their readings
};
std::optional<QString> saveHistoryPdf(const std::vector<AssetHistory>& assets, const QString& path);

// The table of tests as the window and the PDF show it: titles and a row of texts per test.
const QStringList& historyTableTitles();
std::vector<QStringList> historyTableRows(const std::vector<HistoryTest>& tests);

// Writes it to `path`, the file name's bytes as given (through the program's file writer). A
// message that names the file when it cannot.
std::optional<std::string> saveHistoryPicture(const Asset& asset,
                                              const std::vector<HistoryTest>& tests,
                                              ChartFileFormat format, const std::string& path,
                                              QSize size = QSize(1000, 700));

}  // namespace kx::history
