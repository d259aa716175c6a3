#include "reports/ReportPreview.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <cmath>

#include "chart/ChartView.h"
#include "core/Prompts.h"
#include "files/LeftJournals.h"
#include "reports/ReportPageView.h"

namespace kx {
namespace {

constexpr int kZoomPercents[] = {25, 50, 75, 100, 150, 200, 400};
const QString kWholePage = QStringLiteral("Whole Page");
const QString kPageWidth = QStringLiteral("Page Width");

// A tool bar that asks for the room of all its items, so that none falls into an overflow
// menu: the window cannot be made narrower than its commands, whatever the page count.
class FullToolBar : public QToolBar {
 public:
  using QToolBar::QToolBar;
  QSize minimumSizeHint() const override { return sizeHint(); }
};

const QString kPdfFilter = QStringLiteral("PDF document (*.pdf)");
const QString kHtmlFilter = QStringLiteral("HTML document (*.htm *.html)");
const QString kTextFilter = QStringLiteral("Text file (*.txt)");
const QString kCsvFilter = QStringLiteral("Comma separated values (*.csv)");

// Qt's own save dialog (for the check boxes under its fields). A name without a report's
// extension is given the chosen type's, and the file so named is the one asked about before it
// is replaced, in the words Qt uses for the name typed: "run" with text files chosen is
// run.txt, which may be the recording the report comes from.
class ReportSaveDialog : public QFileDialog {
 public:
  using QFileDialog::QFileDialog;
  // The file to write, once the dialog is accepted.
  const QString& chosen() const { return chosen_; }

  void accept() override {
    const QStringList files = selectedFiles();
    const QString typed = files.size() == 1 ? files.first() : QString();
    if (typed.isEmpty() || QFileInfo(typed).isDir() || reportFormatForPath(typed)) {
      chosen_ = typed;
      QFileDialog::accept();  // asks before replacing a file so named
      return;
    }
    const QString filter = selectedNameFilter();
    const QString named = typed + (filter == kHtmlFilter   ? QStringLiteral(".htm")
                                   : filter == kTextFilter ? QStringLiteral(".txt")
                                   : filter == kCsvFilter  ? QStringLiteral(".csv")
                                                           : QStringLiteral(".pdf"));
    if (QFileInfo::exists(named) &&
        QMessageBox::warning(this, windowTitle(),
                             QStringLiteral("%1 already exists.\nDo you want to replace it?")
                                 .arg(QFileInfo(named).fileName()),
                             QMessageBox::Yes | QMessageBox::No,
                             QMessageBox::No) != QMessageBox::Yes)
      return;  // the dialog stays for another name
    chosen_ = named;
    QDialog::accept();  // Qt's own question would be about the name without the extension
  }

 private:
  QString chosen_;
};

}  // namespace

ReportPreview::ReportPreview(std::shared_ptr<DataReport> report, Prompts& prompts, QWidget* parent)
    : QWidget(parent, Qt::Window),
      report_(std::move(report)),
      prompts_(prompts),
      printer_(std::make_unique<QPrinter>(QPrinter::HighResolution)) {
  setObjectName(QStringLiteral("ReportPreview"));
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("Print Preview"));
  // Tall enough for a whole page, but never taller than the desktop leaves room for (with the
  // window manager's title bar), or "Whole Page" would show only part of the page.
  QSize size(820, 900);
  if (const QScreen* desktop = screen())
    size = size.boundedTo(desktop->availableGeometry().size() - QSize(0, 40));
  resize(size);

  DataReport::setupPage(*printer_);
  printer_->setCopyCount(1);
  printer_->setDuplex(QPrinter::DuplexNone);
  printer_->setPrintRange(QPrinter::AllPages);
  printer_->setDocName(QStringLiteral(" TEST DATA REPORT"));
  // The footer's total and the print date are fixed once, for the preview and every output.
  report_->begin();

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  bar_ = new FullToolBar(this);
  bar_->setObjectName(QStringLiteral("PreviewToolBar"));
  views_ = new QStackedWidget(this);
  views_->setObjectName(QStringLiteral("PreviewViews"));
  view_ = new ReportPageView(report_, views_);
  views_->addWidget(view_);
  layout->addWidget(bar_);
  layout->addWidget(views_, 1);

  productionBar_ = new QWidget(this);
  productionBar_->setObjectName(QStringLiteral("ProductionBar"));
  auto* foot = new QHBoxLayout(productionBar_);
  foot->setContentsMargins(8, 4, 8, 4);
  productionLabel_ = new QLabel(productionBar_);
  progress_ = new QProgressBar(productionBar_);
  progress_->setObjectName(QStringLiteral("ReportProgress"));
  progress_->setRange(0, 1000);
  cancel_ = new QPushButton(QStringLiteral("Cancel"), productionBar_);
  cancel_->setObjectName(QStringLiteral("CancelProduction"));
  connect(cancel_, &QPushButton::clicked, this, [this] { cancelProduction(); });
  foot->addWidget(productionLabel_);
  foot->addWidget(progress_, 1);
  foot->addWidget(cancel_);
  productionBar_->hide();
  layout->addWidget(productionBar_);

  auto add = [this](const char* name, const QString& text, const QKeySequence& key, auto slot) {
    QAction* a = bar_->addAction(text);
    a->setObjectName(QString::fromLatin1(name));
    if (!key.isEmpty()) a->setShortcut(key);
    connect(a, &QAction::triggered, this, slot);
    return a;
  };
  add("FirstPage", QStringLiteral("|<"), QKeySequence(Qt::Key_Home), [this] { showPage(1); });
  add("PriorPage", QStringLiteral("<"), QKeySequence(Qt::Key_PageUp),
      [this] { showPage(view_->currentPage() - 1); });
  add("NextPage", QStringLiteral(">"), QKeySequence(Qt::Key_PageDown),
      [this] { showPage(view_->currentPage() + 1); });
  add("LastPage", QStringLiteral(">|"), QKeySequence(Qt::Key_End),
      [this] { showPage(view_->pageCount()); });
  auto* pageWord = new QLabel(QStringLiteral(" Page "), bar_);
  bar_->addWidget(pageWord);
  pageNumber_ = new QSpinBox(bar_);
  pageNumber_->setObjectName(QStringLiteral("PageNumber"));
  pageNumber_->setRange(1, view_->pageCount());
  pageNumber_->setKeyboardTracking(false);  // a typed number counts on Enter
  pageNumber_->setAccelerated(true);
  bar_->addWidget(pageNumber_);
  connect(pageNumber_, &QSpinBox::valueChanged, this, [this](int page) {
    if (page != view_->currentPage()) view_->setCurrentPage(page);
  });
  pageLabel_ = new QLabel(bar_);
  pageLabel_->setObjectName(QStringLiteral("PageOfPages"));
  pageLabel_->setContentsMargins(4, 0, 8, 0);
  pageLabel_->setText(QStringLiteral("of %1").arg(view_->pageCount()));
  bar_->addWidget(pageLabel_);
  bar_->addSeparator();
  zoomBox_ = new QComboBox(bar_);
  zoomBox_->setObjectName(QStringLiteral("ZoomBox"));
  zoomBox_->setEditable(true);
  zoomBox_->setInsertPolicy(QComboBox::NoInsert);
  zoomBox_->setToolTip(QStringLiteral("Zoom: whole page, page width or a percentage"));
  zoomBox_->addItem(kWholePage);
  zoomBox_->addItem(kPageWidth);
  for (int p : kZoomPercents) zoomBox_->addItem(QStringLiteral("%1 %").arg(p));
  bar_->addWidget(zoomBox_);
  connect(zoomBox_, &QComboBox::textActivated, this, &ReportPreview::applyZoomText);
  // A typed zoom counts on Enter.
  connect(zoomBox_->lineEdit(), &QLineEdit::returnPressed, this,
          [this] { applyZoomText(zoomBox_->lineEdit()->text()); });
  add("ZoomOut", QStringLiteral("\u2212"), QKeySequence::ZoomOut, [this] {
    view_->zoomOut();
  })->setToolTip(QStringLiteral("Zoom Out"));
  add("ZoomIn", QStringLiteral("+"), QKeySequence::ZoomIn, [this] {
    view_->zoomIn();
  })->setToolTip(QStringLiteral("Zoom In"));
  bar_->addSeparator();
  productionActions_ << add("PrinterSetup", QStringLiteral("Printer Setup"), {},
                            [this] { pageSetup(); });
  productionActions_ << add("Print", QStringLiteral("Print"), QKeySequence::Print,
                            [this] { printWithDialog(); });
  productionActions_ << add("Save", QStringLiteral("Save"), QKeySequence::Save,
                            [this] { saveWithDialog(); });
  bar_->addSeparator();
  add("ClosePreview", QStringLiteral("Close"), {}, [this] { close(); });

  // The chart: the view is cheap; the chart itself is made when the view is first shown.
  chartView_ = new ChartView(views_);
  chartView_->setObjectName(QStringLiteral("ChartView"));
  QAction* showChart = addView(QStringLiteral("ShowChart"), QStringLiteral("Chart"), chartView_);
  showChart->setToolTip(QStringLiteral("The chart of the report's readings"));
  connect(showChart, &QAction::triggered, this, [this] {
    if (!chartView_->chart()) chartView_->setChart(chart());
  });

  connect(view_, &ReportPageView::currentPageChanged, this, [this](int page) {
    const QSignalBlocker block(pageNumber_);
    pageNumber_->setValue(page);
  });
  connect(view_, &ReportPageView::zoomChanged, this, [this] { showZoom(); });
  showZoom();
}

ReportPreview::~ReportPreview() = default;

void ReportPreview::showPage(int page) {
  views_->setCurrentWidget(view_);
  if (viewGroup_) viewGroup_->actions().first()->setChecked(true);
  view_->setCurrentPage(page);
}

void ReportPreview::applyZoomText(const QString& text) {
  if (text == kWholePage) {
    view_->setZoomMode(ReportPageView::ZoomMode::WholePage);
  } else if (text == kPageWidth) {
    view_->setZoomMode(ReportPageView::ZoomMode::PageWidth);
  } else {
    bool ok = false;
    const double percent = QString(text).remove(QLatin1Char('%')).trimmed().toDouble(&ok);
    if (ok && percent > 0) view_->setZoomFactor(percent / 100.0);
  }
  showZoom();  // also puts back the zoom in force after a text that is not a zoom
}

void ReportPreview::showZoom() {
  const QString text = view_->zoomMode() == ReportPageView::ZoomMode::WholePage ? kWholePage
                       : view_->zoomMode() == ReportPageView::ZoomMode::PageWidth
                           ? kPageWidth
                           : QStringLiteral("%1 %").arg(std::lround(view_->zoomFactor() * 100));
  zoomBox_->setEditText(text);
}

QAction* ReportPreview::addView(const QString& name, const QString& text, QWidget* view) {
  if (!viewGroup_) {
    viewGroup_ = new QActionGroup(this);
    QAction* pages = new QAction(QStringLiteral("Pages"), this);
    pages->setObjectName(QStringLiteral("PagesView"));
    pages->setCheckable(true);
    pages->setChecked(true);
    viewGroup_->addAction(pages);
    bar_->insertAction(productionActions_.first(), pages);
    connect(pages, &QAction::triggered, this, [this] { views_->setCurrentWidget(view_); });
  }
  views_->addWidget(view);
  QAction* a = new QAction(text, this);
  a->setObjectName(name);
  a->setCheckable(true);
  viewGroup_->addAction(a);
  bar_->insertAction(productionActions_.first(), a);
  connect(a, &QAction::triggered, this, [this, view] { views_->setCurrentWidget(view); });
  return a;
}

std::shared_ptr<const ChartData> ReportPreview::chart() {
  if (!chart_) {
    // One pass over the records of the report, not over the table: records added since the
    // preview opened are not in it.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    chart_ =
        std::make_shared<const ChartData>(buildChart(report_->rows().records(), decimalSymbol_));
    QApplication::restoreOverrideCursor();
  }
  return chart_;
}

void ReportPreview::setTestsJudging(std::optional<Criteria> criteria,
                                    std::optional<double> temperatureC,
                                    std::optional<double> ratedKv) {
  testsCriteria_ = std::move(criteria);
  testsTemperatureC_ = temperatureC;
  testsRatedKv_ = ratedKv;
}

TestsSummary ReportPreview::testsSummary() {
  TestRunOptions runs;
  runs.decimalSymbol = decimalSymbol_;
  return makeTestsSummary(report_->rows().records(), runs, testsCriteria_, testsTemperatureC_,
                          testsRatedKv_);
}

void ReportPreview::startProduction() {
  producing_ = true;
  cancelRequested_ = false;
  for (QAction* a : productionActions_) a->setEnabled(false);
}

void ReportPreview::finishProduction() {
  productionBar_->hide();
  for (QAction* a : productionActions_) a->setEnabled(true);
  producing_ = false;
  if (closeRequested_) QTimer::singleShot(0, this, &QWidget::close);
}

ReportProgress ReportPreview::progressFor(const QString& label) {
  productionLabel_->setText(label);
  progress_->setValue(0);
  auto shown = std::make_shared<QElapsedTimer>();
  shown->start();
  return [this, shown](size_t done, size_t total) {
    // The event loop keeps running about every 50 ms: meter frames, recording, paging through
    // the preview and the Cancel button all go on meanwhile.
    if (done == 1 || done == total || shown->elapsed() >= 50) {
      productionBar_->show();
      progress_->setValue(static_cast<int>(done * 1000 / std::max<size_t>(total, 1)));
      QCoreApplication::processEvents();
      shown->restart();
    }
    return !cancelRequested_ && !closeRequested_;
  };
}

bool ReportPreview::printOn(QPrinter& printer) {
  PrintRun run;
  if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
    run.firstPage = printer.fromPage();
    run.lastPage = printer.toPage();
  }
  if (!printer.supportsMultipleCopies()) {
    run.copies = printer.copyCount();
    run.collate = printer.collateCopies();
  }
  startProduction();
  complete_ = report_->print(printer, progressFor(QStringLiteral("Printing...")), true, run);
  finishProduction();
  return complete_;
}

void ReportPreview::setPrintFileName(const QString& path) {
  // The report's title (the document's name) begins with a blank: the file's name does not.
  const QString base = QFileInfo(path).completeBaseName().trimmed();
  printFileName_ = base.isEmpty() ? QStringLiteral("kx3816-report.pdf") : base + ".pdf";
}

void ReportPreview::printWithDialog() {
  if (producing_) return;
  QPrintDialog dialog(printer_.get(), this);
  dialog.setObjectName(QStringLiteral("PrintDialog"));
  // Qt's dialog offers the document's name, the report's title, for printing to a file (or
  // only a folder on some platforms): the file name is put in its place, in the folder Qt
  // chose. A file printed to before is offered again.
  auto* fileName = dialog.findChild<QLineEdit*>(QStringLiteral("filename"));
  if (fileName && printer_->outputFileName().isEmpty()) {
    QString folder = fileName->text();
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
      folder = QFileInfo(folder).path() + QLatin1Char('/');
    fileName->setText(folder + printFileName_);
  }
  dialog.setMinMax(1, report_->pageCount());
  dialog.setOption(QAbstractPrintDialog::PrintPageRange);
  dialog.setOption(QAbstractPrintDialog::PrintCollateCopies);
  if (dialog.exec() != QDialog::Accepted) return;
  if (!printOn(*printer_) && !cancelRequested_ && !closeRequested_)
    prompts_.error("The report was not printed.");
}

void ReportPreview::pageSetup() {
  if (producing_) return;
  QPageSetupDialog dialog(printer_.get(), this);
  dialog.exec();
}

bool ReportPreview::saveAs(const QString& path, bool withChart, bool withTests) {
  // A journal may hold the only copy of records (the window's own, or a run's that crashed):
  // a report never goes over one (run.txt is a text report's name as well), nor beside them.
  const std::string folder = journalFolder();
  if (writesInJournalFolder(folder, QFile::encodeName(path).toStdString())) {
    prompts_.error("Could not save the report to " + QFile::encodeName(path).toStdString() +
                   "\nThe folder of the recovery journals (" + folder +
                   ") holds only journals: save it elsewhere.");
    return false;
  }
  const auto format = reportFormatForPath(path);
  if (!format) {
    prompts_.error("Unknown file type: " + QFile::encodeName(path).toStdString());
    return false;
  }
  std::shared_ptr<const ChartData> withIt;
  if (withChart && reportFormatTakesChart(*format)) withIt = chart();
  std::optional<TestsSummary> tests;
  if (withTests && reportFormatTakesChart(*format)) tests = testsSummary();
  startProduction();
  // The name as the dialog's file system name: the bytes the system gives the file.
  const auto error = saveReport(*report_, *format, QFile::encodeName(path).toStdString(),
                                progressFor(QStringLiteral("Saving the report...")), withIt.get(),
                                tests ? &*tests : nullptr);
  complete_ = !error;
  finishProduction();
  if (error && *error != "Cancelled") {
    prompts_.error(*error);
    return false;
  }
  return !error;
}

void ReportPreview::saveWithDialog() {
  if (producing_) return;
  ReportSaveDialog dialog(this, QStringLiteral("Save Report"));
  dialog.setObjectName(QStringLiteral("SaveDialog"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilters({kPdfFilter, kHtmlFilter, kTextFilter, kCsvFilter});
  auto* withChart = new QCheckBox(
      QStringLiteral("Add the chart of the readings as a last page (PDF and HTML)"), &dialog);
  withChart->setObjectName(QStringLiteral("SaveWithChart"));
  withChart->setChecked(chartInSaves_);
  auto* withTests = new QCheckBox(
      QStringLiteral("Add the Tests summary of the insulation test runs (PDF and HTML)"), &dialog);
  withTests->setObjectName(QStringLiteral("SaveWithTests"));
  withTests->setChecked(testsInSaves_);
  if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
    grid->addWidget(withChart, grid->rowCount(), 0, 1, grid->columnCount());
    grid->addWidget(withTests, grid->rowCount(), 0, 1, grid->columnCount());
  }
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  chartInSaves_ = withChart->isChecked();
  testsInSaves_ = withTests->isChecked();
  // The name the dialog took, the type's extension included, and asked about if it exists.
  const QString path = dialog.chosen();
  if (path.isEmpty()) return;
  saveAs(path, chartInSaves_, testsInSaves_);
}

void ReportPreview::closeEvent(QCloseEvent* e) {
  if (producing_) {
    // Production stops at the next page and the window closes then.
    closeRequested_ = true;
    e->ignore();
    return;
  }
  emit closed();
  QWidget::closeEvent(e);
}

}  // namespace kx
