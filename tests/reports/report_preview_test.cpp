// The report's preview window and Print Data in the main window, on Qt's offscreen platform.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QWheelEvent>
#include <optional>

#include "app/TFrmTest.h"
#include "chart/ChartView.h"
#include "files/RecordFiles.h"
#include "reports/ReportPageView.h"
#include "reports/ReportPreview.h"
#include "reports/ReportTestsPages.h"
#include "tests/reports/ReportTestSupport.h"
#include "tests/support/FakePrompts.h"

using kx::test::FakePrompts;

class ReportPreviewTest : public QObject {
  Q_OBJECT

  static int gridRows(kx::TFrmTest& w) {
    return w.findChild<QTableView*>("DBGrid1")->model()->rowCount();
  }
  static kx::ReportPageView* pagesOf(QWidget* preview) {
    return preview->findChild<kx::ReportPageView*>("PreviewPages");
  }
  static void trigger(QWidget* preview, const char* action) {
    QAction* a = preview->findChild<QAction*>(action);
    QVERIFY2(a, action);
    a->trigger();
  }

 private slots:
  void previewShowsEveryPageAndPrintsAndSaves() {
    kx::RecordTable table;
    kx::test::fillTable(table, 75);
    FakePrompts prompts;
    auto* preview = new kx::ReportPreview(kx::test::reportOf(table), prompts);
    preview->show();
    QVERIFY(QTest::qWaitForWindowExposed(preview));
    QCOMPARE(preview->view()->pageCount(), 3);

    QTemporaryDir dir;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath("printed.pdf"));
    QVERIFY(preview->printOn(printer));
    QVERIFY(preview->complete());
    if (kx::test::havePoppler()) QCOMPARE(kx::test::pdfPageCount(dir.filePath("printed.pdf")), 3);

    QVERIFY(preview->saveAs(dir.filePath("saved.csv")));
    QVERIFY(QFile::exists(dir.filePath("saved.csv")));
    QVERIFY(!preview->saveAs(dir.filePath("saved.doc")));
    QCOMPARE(prompts.shown.size(), size_t{1});
    QCOMPARE(prompts.shown[0].kind, std::string("error"));

    QSignalSpy closed(preview, &kx::ReportPreview::closed);
    preview->close();
    QCOMPARE(closed.count(), 1);
  }

  // A report is never saved over a recovery journal (a journal is a .txt file, a text report's
  // name too) nor into their folder: the journal stays byte for byte, and the preview says why.
  void aReportIsNeverSavedOverAJournal() {
    QTemporaryDir dir;
    // The journals' folder of this test alone, for as long as it runs.
    struct StateHome {
      QByteArray before = qgetenv("XDG_STATE_HOME");
      explicit StateHome(const QString& path) { qputenv("XDG_STATE_HOME", path.toLocal8Bit()); }
      ~StateHome() {
        if (before.isNull())
          qunsetenv("XDG_STATE_HOME");
        else
          qputenv("XDG_STATE_HOME", before);
      }
    } stateHome(dir.filePath("state"));
    const QString folder = dir.filePath("state/kx3816");
    QVERIFY(QDir().mkpath(folder));
    const QString left = folder + "/window-20261213-100000-11.txt";
    const QByteArray bytes =
        "Measurement No.\tTime\tValue\tUnit\tFunction\tRemark\r\n1\t01:00:00\t1.5\tV\tDCV  "
        "600V\tNULL\r\n";
    {
      QFile f(left);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write(bytes);
    }
    QVERIFY(QFile::link(left, dir.filePath("link.txt")));
    kx::RecordTable table;
    kx::test::fillTable(table, 5);
    FakePrompts prompts;
    auto* preview = new kx::ReportPreview(kx::test::reportOf(table), prompts);
    for (const QString& name : {left, dir.filePath("link.txt"), folder + "/report.pdf"})
      QVERIFY2(!preview->saveAs(name), qPrintable(name));
    QCOMPARE(prompts.shown.size(), size_t{3});
    for (const auto& shown : prompts.shown) {
      QCOMPARE(shown.kind, std::string("error"));
      QVERIFY2(shown.text.find("recovery journals") != std::string::npos, shown.text.c_str());
    }
    QFile f(left);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), bytes);
    QVERIFY(!QFile::exists(folder + "/report.pdf"));
    QVERIFY(preview->saveAs(dir.filePath("report.txt")));
    delete preview;
  }

  // On a small desktop the preview is no taller than the room left, so "Whole Page" shows the
  // whole page (the offscreen desktop is 800 x 600).
  void previewFitsTheDesktop() {
    kx::RecordTable table;
    kx::test::fillTable(table, 10);
    FakePrompts prompts;
    auto* preview = new kx::ReportPreview(kx::test::reportOf(table), prompts);
    preview->show();
    QVERIFY(QTest::qWaitForWindowExposed(preview));
    const QRect desktop = preview->screen()->availableGeometry();
    QVERIFY2(preview->frameGeometry().height() <= desktop.height(),
             qPrintable(QStringLiteral("%1 > %2")
                            .arg(preview->frameGeometry().height())
                            .arg(desktop.height())));
    QVERIFY(preview->width() <= desktop.width() + 20);
    preview->close();
  }

  // The page total of Print Data and the pages of its preview, as many records as there are.
  void pageTotalFollowsTheRecordCount_data() {
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("pages");
    QTest::newRow("0") << 0 << 1;
    QTest::newRow("1") << 1 << 1;
    QTest::newRow("37") << 37 << 1;
    QTest::newRow("38") << 38 << 2;
    QTest::newRow("74") << 74 << 2;
    QTest::newRow("75") << 75 << 3;
  }
  void pageTotalFollowsTheRecordCount() {
    QFETCH(int, records);
    QFETCH(int, pages);
    kx::AppState state;
    FakePrompts prompts;
    kx::TFrmTest w(state, &prompts);
    kx::test::fillTable(w.cds1(), static_cast<size_t>(records));
    state.DataReportPages = 9;
    w.MajPrintClick();
    QCOMPARE(state.DataReportPages, pages);
    auto* preview = qobject_cast<kx::ReportPreview*>(w.reportPreview());
    QVERIFY(preview);
    QCOMPARE(pagesOf(preview)->pageCount(), pages);
    QCOMPARE(preview->report().allpageCaption(), QString::number(pages));
    QCOMPARE(preview->findChild<QSpinBox*>("PageNumber")->maximum(), pages);
    preview->close();
  }

  void pagingStopsAtTheEndsAndTakesATypedPage() {
    kx::RecordTable table;
    kx::test::fillTable(table, 37 * 9 + 1);  // 10 pages
    FakePrompts prompts;
    auto* preview = new kx::ReportPreview(kx::test::reportOf(table), prompts);
    preview->show();
    QVERIFY(QTest::qWaitForWindowExposed(preview));
    kx::ReportPageView* view = preview->view();
    auto* number = preview->findChild<QSpinBox*>("PageNumber");
    QCOMPARE(view->currentPage(), 1);
    trigger(preview, "PriorPage");
    QCOMPARE(view->currentPage(), 1);
    trigger(preview, "NextPage");
    QCOMPARE(view->currentPage(), 2);
    QCOMPARE(number->value(), 2);
    trigger(preview, "LastPage");
    QCOMPARE(view->currentPage(), 10);
    QCOMPARE(number->value(), 10);
    trigger(preview, "NextPage");
    QCOMPARE(view->currentPage(), 10);
    trigger(preview, "PriorPage");
    QCOMPARE(view->currentPage(), 9);
    trigger(preview, "FirstPage");
    QCOMPARE(view->currentPage(), 1);

    // A typed number counts on Enter.
    number->selectAll();
    QTest::keyClicks(number, "7");
    QTest::keyClick(number, Qt::Key_Return);
    QCOMPARE(view->currentPage(), 7);
    number->selectAll();
    QTest::keyClicks(number, "10");
    QTest::keyClick(number, Qt::Key_Return);
    QCOMPARE(view->currentPage(), 10);

    // Zoom: whole page and page width fit the window; percentages are kept; paging keeps them.
    auto* zoom = preview->findChild<QComboBox*>("ZoomBox");
    emit zoom->textActivated("Page Width");
    QCOMPARE(view->zoomMode(), kx::ReportPageView::ZoomMode::PageWidth);
    const double width = view->zoomFactor();
    emit zoom->textActivated("Whole Page");
    QCOMPARE(view->zoomMode(), kx::ReportPageView::ZoomMode::WholePage);
    QVERIFY(view->zoomFactor() < width);
    QCOMPARE(zoom->currentText(), QString("Whole Page"));
    zoom->setCurrentText("200 %");
    emit zoom->textActivated("200 %");
    QCOMPARE(view->zoomFactor(), 2.0);
    trigger(preview, "ZoomOut");
    QCOMPARE(view->zoomFactor(), 1.6);
    QCOMPARE(zoom->currentText(), QString("160 %"));
    emit zoom->textActivated("none");  // not a zoom: nothing changes
    QCOMPARE(view->zoomFactor(), 1.6);
    QCOMPARE(zoom->currentText(), QString("160 %"));
    zoom->lineEdit()->selectAll();
    QTest::keyClicks(zoom->lineEdit(), "75");  // typed, with Enter
    QTest::keyClick(zoom->lineEdit(), Qt::Key_Return);
    QCOMPARE(view->zoomFactor(), 0.75);
    QCOMPARE(zoom->currentText(), QString("75 %"));
    trigger(preview, "ZoomIn");
    trigger(preview, "ZoomIn");
    trigger(preview, "ZoomOut");
    trigger(preview, "ZoomOut");
    QCOMPARE(view->zoomFactor(), 0.75);
    // Ctrl and the wheel zoom; the wheel alone scrolls.
    const QPointF at(20, 20);
    QWheelEvent up(at, view->viewport()->mapToGlobal(at), {}, {0, 120}, Qt::NoButton,
                   Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->viewport(), &up);
    QCOMPARE(view->zoomFactor(), 0.75 * 1.25);
    QWheelEvent down(at, view->viewport()->mapToGlobal(at), {}, {0, -120}, Qt::NoButton,
                     Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->viewport(), &down);
    QCOMPARE(view->zoomFactor(), 0.75);
    trigger(preview, "FirstPage");
    trigger(preview, "NextPage");
    QCOMPARE(view->currentPage(), 2);
    QCOMPARE(view->zoomFactor(), 0.75);
    preview->close();
  }

  // A report of many pages opens with the pages in view painted, and nothing else.
  void largeReportPaintsOnlyThePagesInView() {
    kx::RecordTable table;
    kx::test::fillTable(table, 37 * 20000);
    FakePrompts prompts;
    auto* preview = new kx::ReportPreview(kx::test::reportOf(table), prompts);
    preview->show();
    QVERIFY(QTest::qWaitForWindowExposed(preview));
    kx::ReportPageView* view = preview->view();
    QCOMPARE(view->pageCount(), 20000);
    QTRY_VERIFY(view->pagesPainted() > 0);
    QVERIFY(view->pagesPainted() <= 3);
    const long long before = view->pagesPainted();
    trigger(preview, "LastPage");
    QCOMPARE(view->currentPage(), 20000);
    view->viewport()->repaint();
    QVERIFY(view->pagesPainted() - before <= 3);
    preview->close();
  }

  // Every command of the tool bar stays on it, none in an overflow menu, at the preview's
  // smallest size and at page counts of five digits. A table cannot hold the records of seven
  // digits of pages: their widths are given to the page number and its total before the window
  // opens, with a further view's button as well.
  void toolBarKeepsEveryCommandInReach_data() {
    QTest::addColumn<bool>("sevenDigits");
    QTest::newRow("20000 pages") << false;
    QTest::newRow("seven digits") << true;
  }
  void toolBarKeepsEveryCommandInReach() {
    QFETCH(bool, sevenDigits);
    kx::RecordTable table;
    kx::test::fillTable(table, 37 * 20000);
    FakePrompts prompts;
    auto* preview = new kx::ReportPreview(kx::test::reportOf(table), prompts);
    if (sevenDigits) {
      preview->findChild<QSpinBox*>("PageNumber")->setMaximum(9'999'999);
      preview->findChild<QLabel*>("PageOfPages")->setText("of 9999999");
      preview->addView("TestsView", "Tests", new QWidget);
    }
    preview->show();
    QVERIFY(QTest::qWaitForWindowExposed(preview));
    QToolBar* bar = preview->toolBar();
    preview->resize(1, 1);  // as small as it goes
    QTRY_COMPARE(preview->width(), preview->minimumWidth());
    QVERIFY(bar->width() >= bar->sizeHint().width());
    const auto* more = bar->findChild<QWidget*>("qt_toolbar_ext_button");
    QVERIFY(!more || !more->isVisible());
    for (QAction* a : bar->actions()) {
      if (a->isSeparator()) continue;
      const QWidget* w = bar->widgetForAction(a);
      const QString what = a->objectName() + a->text();
      QVERIFY2(w && w->isVisible(), qPrintable(what));
      QVERIFY2(bar->rect().contains(w->geometry()), qPrintable(what));
    }
    preview->close();
  }

  // Print offers to print to a file named after the record file the report comes from, in
  // the folder Qt's dialog chose; the report's title, which begins with a blank, stays the
  // document's name.
  void printToFileOffersTheRecordFilesName_data() {
    QTest::addColumn<QString>("recordFile");  // empty: none opened
    QTest::addColumn<QString>("offered");
    QTest::newRow("none") << QString() << "kx3816-report.pdf";
    QTest::newRow("readings.xls") << "readings.xls"
                                  << "readings.pdf";
    QTest::newRow("a blank first") << " run 2.txt"
                                   << "run 2.pdf";
    QTest::newRow("no base name") << ".xml"
                                  << "kx3816-report.pdf";
  }
  void printToFileOffersTheRecordFilesName() {
    QFETCH(QString, recordFile);
    QFETCH(QString, offered);
    kx::AppState state;
    FakePrompts prompts;
    kx::TFrmTest w(state, &prompts);
    QTemporaryDir dir;
    if (!recordFile.isEmpty()) {
      kx::RecordTable table;
      kx::test::fillTable(table, 3);
      const std::string path = QFile::encodeName(dir.filePath(recordFile)).toStdString();
      QVERIFY(!kx::saveRecordFile(table, path, {}).has_value());
      w.openRecordFile(path);
      QCOMPARE(w.cds1().count(), size_t{3});
    }
    w.MajPrintClick();
    auto* preview = qobject_cast<kx::ReportPreview*>(w.reportPreview());
    QVERIFY(preview);
    QString name;
    QTimer::singleShot(0, preview, [&] {
      QWidget* dialog = QApplication::activeModalWidget();
      if (!dialog) return;
      if (auto* edit = dialog->findChild<QLineEdit*>("filename")) name = edit->text();
      QMetaObject::invokeMethod(dialog, "reject");
    });
    preview->printWithDialog();
    QVERIFY2(name.endsWith(QLatin1Char('/') + offered), qPrintable(name));
    QCOMPARE(QFileInfo(name).fileName(), offered);
    preview->close();
  }

  void printsAPageRangeAndCopies() {
    kx::RecordTable table;
    kx::test::fillTable(table, 37 * 4);  // 4 pages
    FakePrompts prompts;
    auto* preview = new kx::ReportPreview(kx::test::reportOf(table), prompts);
    QTemporaryDir dir;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath("range.pdf"));
    kx::DataReport::setupPage(printer);  // as the preview's own printer is set up
    printer.setPrintRange(QPrinter::PageRange);
    printer.setFromTo(2, 3);
    printer.setCopyCount(2);
    QVERIFY(preview->printOn(printer));
    const int perCopy = printer.supportsMultipleCopies() ? 1 : 2;
    if (kx::test::havePoppler()) {
      QCOMPARE(kx::test::pdfPageCount(dir.filePath("range.pdf")), 2 * perCopy);
      // Report pages 2 and 3 (records 38 and 75 first), once per copy.
      const auto words = kx::test::pdfWords(dir.filePath("range.pdf"));
      const double left = kx::kMarginMm + 32 * kx::kMmPerPx,
                   top = kx::kMarginMm + 88 * kx::kMmPerPx;
      const auto first = kx::test::findWord(words, 1, "38", left, top);
      QVERIFY(first && std::abs(first->left - left) < 1 && std::abs(first->top - top) < 1);
      const auto last = kx::test::findWord(words, 2 * perCopy, "75", left, top);
      QVERIFY(last && std::abs(last->left - left) < 1 && std::abs(last->top - top) < 1);
    }
    preview->close();
  }

  // Cancel stops a save under way; no file is left, and the preview stays open.
  void cancelledSaveLeavesNoFile() {
    kx::RecordTable table;
    kx::test::fillTable(table, 37 * 30);
    FakePrompts prompts;
    auto* preview = new kx::ReportPreview(kx::test::reportOf(table), prompts);
    preview->show();
    QTemporaryDir dir;
    for (const char* name : {"cancelled.pdf", "cancelled.csv"}) {
      bool sawProgress = false;
      QTimer::singleShot(0, preview, [&] {
        auto* bar = preview->findChild<QProgressBar*>("ReportProgress");
        sawProgress = bar && bar->isVisible() && preview->producing();
        QTest::mouseClick(preview->findChild<QPushButton*>("CancelProduction"), Qt::LeftButton);
      });
      QVERIFY(!preview->saveAs(dir.filePath(name)));
      QVERIFY(sawProgress);
      QVERIFY(!preview->complete());
      QVERIFY(!QFile::exists(dir.filePath(name)));
      QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 0);
    }
    QVERIFY(prompts.shown.empty());
    QVERIFY(preview->isVisible());
    QVERIFY(!preview->producing());
    // The next save runs to its end.
    QVERIFY(preview->saveAs(dir.filePath("whole.csv")));
    preview->close();
  }

  void closingDuringASaveCancelsItAndThenCloses() {
    kx::RecordTable table;
    kx::test::fillTable(table, 37 * 30);
    FakePrompts prompts;
    auto* preview = new kx::ReportPreview(kx::test::reportOf(table), prompts);
    preview->show();
    QPointer<QWidget> alive(preview);
    QTemporaryDir dir;
    QTimer::singleShot(0, preview, [&] { preview->close(); });
    QVERIFY(!preview->saveAs(dir.filePath("closed.pdf")));
    QVERIFY(!QFile::exists(dir.filePath("closed.pdf")));
    QTRY_VERIFY(!alive);
  }

  void printDataSuspendsTheGridUntilThePreviewCloses() {
    kx::AppState state;
    FakePrompts prompts;
    kx::TFrmTest w(state, &prompts);
    kx::test::fillTable(w.cds1(), 38);
    QCOMPARE(gridRows(w), 38);
    w.show();

    w.MajPrintClick();
    QWidget* preview = w.reportPreview();
    QVERIFY(preview);
    QCOMPARE(preview->objectName(), QString("ReportPreview"));
    QVERIFY(preview->isVisible());
    QVERIFY(!preview->isModal());
    QCOMPARE(state.DataReportPages, 2);
    QCOMPARE(pagesOf(preview)->pageCount(), 2);
    QVERIFY(w.cds1().controlsDisabled());

    // Recording goes on while the preview is open; the grid catches up when it closes.
    kx::test::fillTable(w.cds1(), 40, 38);
    QCOMPARE(gridRows(w), 38);
    // A second Print Data brings the open preview to the front instead of another one.
    w.MajPrintClick();
    QCOMPARE(w.reportPreview(), preview);
    QCOMPARE(state.DataReportPages, 2);
    QCOMPARE(w.findChildren<kx::ReportPreview*>().size(), 1);

    preview->close();
    QTRY_VERIFY(!w.reportPreview());
    QVERIFY(!w.cds1().controlsDisabled());
    QCOMPARE(gridRows(w), 78);
    QVERIFY(prompts.shown.empty());

    // The next Print Data counts the records present then.
    w.MajPrintClick();
    QCOMPARE(state.DataReportPages, 3);
    QCOMPARE(pagesOf(w.reportPreview())->pageCount(), 3);
    w.reportPreview()->close();
  }

  // The report lists the records present at Print Data, while the table is appended to,
  // emptied and replaced, also in the middle of a save.
  void previewSurvivesAppendsDeleteDataAndALoad() {
    kx::AppState state;
    FakePrompts prompts;
    kx::TFrmTest w(state, &prompts);
    kx::test::fillTable(w.cds1(), 74);
    w.MajPrintClick();
    auto* preview = qobject_cast<kx::ReportPreview*>(w.reportPreview());
    QVERIFY(preview);
    kx::test::fillTable(w.cds1(), 5, 74);
    w.cds1().clear();
    kx::RecordTable loaded;
    kx::test::fillTable(loaded, 3, 500);
    w.cds1().replaceWith(loaded);
    QCOMPARE(preview->view()->pageCount(), 2);
    preview->view()->viewport()->repaint();
    QTemporaryDir dir;
    bool changedDuringTheSave = false;
    QTimer::singleShot(0, preview, [&] {
      changedDuringTheSave = preview->producing();
      kx::test::fillTable(w.cds1(), 100, 600);
      w.cds1().clear();
    });
    QVERIFY(preview->saveAs(dir.filePath("r.csv")));
    QVERIFY(changedDuringTheSave);
    QFile csv(dir.filePath("r.csv"));
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = csv.readAll().split('\n');
    QCOMPARE(lines.size(), 76);  // header, 74 records, nothing after the last line end
    QVERIFY(lines[1].startsWith("1,08:00:00,0.000,"));
    QVERIFY(lines[74].startsWith("74,"));
    preview->close();
    QTRY_VERIFY(!w.reportPreview());
    QCOMPARE(gridRows(w), 0);
  }

  // A further view of the report gets a button of its own; the pages are one click away.
  void aFurtherViewGetsAButton() {
    kx::RecordTable table;
    FakePrompts prompts;
    auto* preview = new kx::ReportPreview(kx::test::reportOf(table), prompts);
    auto* extra = new QWidget;
    QAction* show = preview->addView("ChartView", "Chart", extra);
    QVERIFY(preview->toolBar()->actions().contains(show));
    show->trigger();
    QVERIFY(extra->isVisibleTo(preview));
    QVERIFY(!preview->view()->isVisibleTo(preview));
    trigger(preview, "PagesView");
    QVERIFY(preview->view()->isVisibleTo(preview));
    preview->close();
  }

  // The chart beside the pages is made when first shown, from the records the report lists:
  // readings recorded while the preview is open are not in it. It reads the values with the
  // window's decimal symbol.
  void chartShowsTheReportsRecordsOnly() {
    kx::AppState state;
    FakePrompts prompts;
    kx::TFrmTest w(state, &prompts);
    kx::test::fillTable(w.cds1(), 40);
    w.MajPrintClick();
    auto* preview = qobject_cast<kx::ReportPreview*>(w.reportPreview());
    QVERIFY(preview);
    QCOMPARE(preview->decimalSymbol(), w.SystemDecimalSeparator());
    auto* chartView = preview->findChild<kx::ChartView*>("ChartView");
    QVERIFY(chartView);
    QVERIFY(!chartView->chart());  // not made before it is asked for
    kx::test::fillTable(w.cds1(), 20, 40);
    trigger(preview, "ShowChart");
    QVERIFY(chartView->isVisibleTo(preview));
    QVERIFY(!preview->view()->isVisibleTo(preview));
    QVERIFY(chartView->chart());
    QCOMPARE(chartView->chart()->records, uint64_t{40});
    QCOMPARE(chartView->chart()->of(kx::UnitFamily::Ohms).stats.count, uint64_t{40});
    QCOMPARE(chartView->chart().get(), preview->chart().get());  // made once
    trigger(preview, "PagesView");
    QVERIFY(preview->view()->isVisibleTo(preview));
    preview->close();
  }

  void chartReadsValuesWithTheGivenDecimalSymbol_data() {
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<int>("values");
    QTest::addColumn<int>("gaps");
    QTest::newRow("comma") << "," << 3 << 0;
    QTest::newRow("dot only") << "." << 1 << 2;
  }
  void chartReadsValuesWithTheGivenDecimalSymbol() {
    QFETCH(QString, symbol);
    QFETCH(int, values);
    QFETCH(int, gaps);
    kx::RecordTable table;
    table.append(1, 8 * 3600 * 1000, "1,5", "V", "DCV  600V", "Continuous");
    table.append(2, 8 * 3600 * 1000 + 1000, "-2,25", "V", "DCV  600V", "Continuous");
    table.append(3, 8 * 3600 * 1000 + 2000, "3.5", "V", "DCV  600V", "Continuous");
    FakePrompts prompts;
    auto* preview = new kx::ReportPreview(kx::test::reportOf(table), prompts);
    preview->setDecimalSymbol(symbol.toStdString());
    trigger(preview, "ShowChart");
    const auto chart = preview->chartView()->chart();
    QVERIFY(chart);
    QCOMPARE(chart->of(kx::UnitFamily::Volts).stats.count, uint64_t(values));
    QCOMPARE(chart->gaps, uint64_t(gaps));
    preview->close();
  }

  // The recording the window opened, run.txt, and the preview's Save with text files chosen
  // and "run" typed: the name the dialog takes is run.txt, and it asks before replacing it.
  // No keeps the recording byte for byte and the dialog open for another name; Yes (saving
  // over it on purpose) writes the report there. A name with a report's extension is asked
  // about by Qt's own question, and a typed name with another extension gets the type's too.
  void aSaveAsksBeforeReplacingTheRecordingItsTypeNames() {
    kx::AppState state;
    FakePrompts prompts;
    kx::TFrmTest w(state, &prompts);
    QTemporaryDir dir;
    kx::RecordTable table;
    kx::test::fillTable(table, 3);
    const QString run = dir.filePath("run.txt");
    QVERIFY(!kx::saveRecordFile(table, QFile::encodeName(run).toStdString(), {}).has_value());
    const auto bytesOf = [](const QString& path) {
      QFile f(path);
      return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray recording = bytesOf(run);
    w.openRecordFile(QFile::encodeName(run).toStdString());
    QCOMPARE(w.cds1().count(), size_t{3});
    w.MajPrintClick();
    auto* preview = qobject_cast<kx::ReportPreview*>(w.reportPreview());
    QVERIFY(preview);

    const struct {
      const char* typed;
      const char* filter;
      QMessageBox::StandardButton answer;
      const char* asked;  // the question about the file, none if the dialog asks nothing
      bool stays;         // the dialog is still open for another name
    } saves[] = {
        {"run", "Text file (*.txt)", QMessageBox::No,
         "run.txt already exists.\nDo you want to replace it?", true},
        {"run.txt", "Text file (*.txt)", QMessageBox::No, "run.txt already exists.", true},
        {"run", "Text file (*.txt)", QMessageBox::Yes,
         "run.txt already exists.\nDo you want to replace it?", false},
    };
    for (const auto& save : saves) {
      QString asked;
      bool stayed = false;
      QTimer::singleShot(0, preview, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        dialog->selectNameFilter(QString::fromLatin1(save.filter));
        dialog->selectFile(dir.filePath(QString::fromLatin1(save.typed)));
        // The question opens while the dialog takes the name: answered from its own loop.
        QTimer::singleShot(0, dialog, [&] {
          auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
          if (!box) return;
          asked = box->text();
          box->button(save.answer)->click();
        });
        QMetaObject::invokeMethod(dialog, "accept");
        stayed = dialog->isVisible();
        if (stayed) dialog->reject();
      });
      preview->saveWithDialog();
      QVERIFY2(asked.startsWith(QString::fromLatin1(save.asked)), qPrintable(asked));
      QCOMPARE(stayed, save.stays);
      if (save.answer == QMessageBox::No) QCOMPARE(bytesOf(run), recording);
    }
    // Replaced on purpose: the report's text.
    QVERIFY(bytesOf(run).contains("TEST DATA REPORT"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList({"run.txt"}));
    QVERIFY(prompts.shown.empty());
    preview->close();
  }

  // The save dialog's check box adds the chart to a PDF or HTML file; the choice stays for
  // the next save of the same preview.
  void saveDialogCheckBoxAddsTheChart() {
    kx::RecordTable table;
    kx::test::fillTable(table, 40);
    FakePrompts prompts;
    auto* preview = new kx::ReportPreview(kx::test::reportOf(table), prompts);
    preview->show();
    QTemporaryDir dir;
    // Fills in the dialog once it is open; without the check box it cancels the dialog.
    bool hadBox = true;
    auto saveWith = [&](const QString& name, std::optional<bool> check, bool& wasChecked) {
      QTimer::singleShot(0, preview, [&, name, check] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        auto* box = dialog->findChild<QCheckBox*>("SaveWithChart");
        hadBox = hadBox && box;
        if (!box) return dialog->reject();
        wasChecked = box->isChecked();
        if (check) box->setChecked(*check);
        dialog->selectFile(dir.filePath(name));
        QMetaObject::invokeMethod(dialog, "accept");
      });
      preview->saveWithDialog();
      QVERIFY(hadBox);
    };
    bool wasChecked = true;
    saveWith("with.pdf", true, wasChecked);
    QVERIFY(!wasChecked);  // off at first
    bool again = false;
    saveWith("with.htm", std::nullopt, again);
    QVERIFY(again);
    bool third = false;
    saveWith("without.pdf", false, third);
    QVERIFY(prompts.shown.empty());
    QFile html(dir.filePath("with.htm"));
    QVERIFY(html.open(QIODevice::ReadOnly));
    QVERIFY(html.readAll().contains("data:image/svg+xml;base64,"));
    if (kx::test::havePoppler()) {
      QCOMPARE(kx::test::pdfPageCount(dir.filePath("with.pdf")), 3);
      QCOMPARE(kx::test::pdfPageCount(dir.filePath("without.pdf")), 2);
    }
    preview->close();
  }

  // The save dialog's second check box adds the Tests pages of the insulation test runs after
  // the report's; the runs are no view of the preview (they are in the Trend window).
  void testsPagesOfASave() {
    kx::RecordTable table;
    const std::string ohm = "\xA6\xB8";
    for (int t = 0; t <= 70; ++t)
      table.append(t + 1, (9 * 3600 + t) * 1000, std::to_string(100 + t), "M" + ohm,
                   "IR:1000V 40G" + ohm, "Timed");
    FakePrompts prompts;
    auto* preview = new kx::ReportPreview(kx::test::reportOf(table), prompts);
    preview->show();
    QVERIFY(!preview->findChild<QAction*>("ShowTests"));

    QTemporaryDir dir;
    QTimer::singleShot(0, preview, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      auto* box = dialog->findChild<QCheckBox*>("SaveWithTests");
      if (!box) return dialog->reject();
      QVERIFY(!box->isChecked());
      box->setChecked(true);
      dialog->selectFile(dir.filePath("tests.htm"));
      QMetaObject::invokeMethod(dialog, "accept");
    });
    preview->saveWithDialog();
    QVERIFY(prompts.shown.empty());
    QFile html(dir.filePath("tests.htm"));
    QVERIFY(html.open(QIODevice::ReadOnly));
    const QByteArray saved = html.readAll();
    QVERIFY(saved.contains("<div id=\"tests\""));
    QVERIFY(saved.contains("<td>1.23</td>"));
    preview->close();
  }

  // 30 runs with Chinese remarks and fails among them, saved from the preview with the Tests
  // pages (by Qt's PDF writer): each run's row stands inside a table page of their layout, and
  // the file shows each run there, inside the page, no word over another.
  void testsPagesOfASaveHoldEveryRun() {
    kx::RecordTable table;
    kx::test::fillTestRuns(table, 30, true, 5);
    FakePrompts prompts;
    auto* preview = new kx::ReportPreview(kx::test::reportOf(table), prompts);
    std::string error;
    preview->setTestsJudging(kx::presetCriteria("ieee43-form-b", std::nullopt, error), std::nullopt,
                             6.6);
    preview->show();
    const kx::TestsSummary tests = preview->testsSummary();
    QCOMPARE(tests.runs.size(), size_t(30));
    const kx::TestsPages pages(tests);
    const QRectF inside(QPointF(0, 0), QSizeF(kx::testsPageSizePx()));
    size_t next = 0;
    for (int p = 0; p < pages.tablePages(); ++p) {
      for (const auto& row : pages.rows(p)) {
        QCOMPARE(row.run, next++);
        QVERIFY2(inside.contains(row.area), qPrintable(QString::number(row.run)));
      }
    }
    QCOMPARE(next, tests.runs.size());
    QVERIFY(pages.tablePages() >= 2);

    QTemporaryDir dir;
    const QString path = dir.filePath("tests.pdf");
    QVERIFY(preview->saveAs(path, false, true));
    QVERIFY(prompts.shown.empty());
    if (kx::test::havePoppler()) {
      const int reportPages = preview->view()->pageCount();
      QCOMPARE(kx::test::pdfPageCount(path), reportPages + pages.count());
      const int first = reportPages + 1, last = reportPages + pages.tablePages();
      const auto faults =
          kx::test::testsTableFaults(kx::test::pdfWords(path, first, last), first, last, tests);
      QVERIFY2(faults.empty(), faults.empty() ? "" : faults.front().c_str());
    }
    preview->close();
  }
};

QTEST_MAIN(ReportPreviewTest)
#include "report_preview_test.moc"
