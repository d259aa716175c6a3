#pragma once
// The report's preview window: its pages painted as they come into view, paging, zoom, printer
// set-up, print (a page range, copies) and save as PDF, HTML, text or CSV. Printing and saving
// go page by page with a progress bar and a Cancel button at the foot of the window. It does
// not block the window that opened it; it tells when it closes.
//
// Beside the pages it shows the chart of the same records, made when it is first asked for; a
// saved PDF or HTML report ends with that chart and with the Tests summary of the records'
// insulation test runs when the user asks for them.

#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>

#include "chart/ChartData.h"
#include "reports/DataReport.h"
#include "reports/ReportExport.h"

class QAction;
class QActionGroup;
class QLabel;
class QPrinter;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QComboBox;
class QStackedWidget;
class QToolBar;

namespace kx {

class Prompts;
class ChartView;
class ReportPageView;

class ReportPreview : public QWidget {
  Q_OBJECT
 public:
  // `prompts` shows errors; the preview deletes itself when closed. Production of the report
  // begins here (the before-print event is raised once).
  ReportPreview(std::shared_ptr<DataReport> report, Prompts& prompts, QWidget* parent = nullptr);
  ~ReportPreview() override;

  ReportPageView* view() const { return view_; }
  DataReport& report() const { return *report_; }

  // The tool bar, for further commands, and a further view of the report beside its pages:
  // `view` gets a tool bar button named `name` that shows it ("Pages" goes back).
  QToolBar* toolBar() const { return bar_; }
  QAction* addView(const QString& name, const QString& text, QWidget* view);

  // The decimal symbol the records' values were written with ("." is read as well); the
  // chart reads them with it.
  void setDecimalSymbol(std::string symbol) { decimalSymbol_ = std::move(symbol); }
  const std::string& decimalSymbol() const { return decimalSymbol_; }
  // The name Print offers for printing to a file: that of the record file the report comes
  // from (`path`), with ".pdf" for its extension; "kx3816-report.pdf" when there is none.
  void setPrintFileName(const QString& path);
  const QString& printFileName() const { return printFileName_; }
  // The chart of the report's records, made on first use.
  std::shared_ptr<const ChartData> chart();
  ChartView* chartView() const { return chartView_; }
  // The insulation test runs of the report's records as the Tests pages of a save show them,
  // judged by `criteria` (none: not judged) and corrected from the winding temperature; the
  // rated voltage notes test voltages outside IEEE 43's guideline.
  void setTestsJudging(std::optional<Criteria> criteria, std::optional<double> temperatureC,
                       std::optional<double> ratedKv = std::nullopt);
  TestsSummary testsSummary();

  // Produces the report on `printer` as it is set up: its page range and, unless the printer
  // makes them itself, its copies.
  bool printOn(QPrinter& printer);
  // Saves the report in the format the file's extension names, a PDF or HTML file ending with
  // the chart if `withChart` and with the Tests pages if `withTests`; errors go to the prompts.
  bool saveAs(const QString& path, bool withChart = false, bool withTests = false);

  // Whether a print or a save is under way, and whether the last one ran to its end.
  bool producing() const { return producing_; }
  bool complete() const { return complete_; }
  // Stops the print or save under way at its next page; it leaves nothing behind.
  void cancelProduction() { cancelRequested_ = true; }

 public slots:
  void printWithDialog();
  void pageSetup();
  void saveWithDialog();

 signals:
  void closed();

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  ReportProgress progressFor(const QString& label);
  void startProduction();
  void finishProduction();
  void showPage(int page);
  void showZoom();
  void applyZoomText(const QString& text);

  std::shared_ptr<DataReport> report_;
  Prompts& prompts_;
  std::string decimalSymbol_ = ".";
  QString printFileName_ = QStringLiteral("kx3816-report.pdf");
  std::shared_ptr<const ChartData> chart_;
  ChartView* chartView_ = nullptr;
  bool chartInSaves_ = false;
  std::optional<Criteria> testsCriteria_;
  std::optional<double> testsTemperatureC_;
  std::optional<double> testsRatedKv_;
  bool testsInSaves_ = false;
  std::unique_ptr<QPrinter> printer_;
  QToolBar* bar_ = nullptr;
  QStackedWidget* views_ = nullptr;
  QActionGroup* viewGroup_ = nullptr;
  ReportPageView* view_ = nullptr;
  QSpinBox* pageNumber_ = nullptr;
  QLabel* pageLabel_ = nullptr;
  QComboBox* zoomBox_ = nullptr;
  QWidget* productionBar_ = nullptr;
  QLabel* productionLabel_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QList<QAction*> productionActions_;
  bool producing_ = false;
  bool cancelRequested_ = false;
  bool closeRequested_ = false;
  bool complete_ = false;
};

}  // namespace kx
