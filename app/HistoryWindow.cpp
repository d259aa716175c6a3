#include "app/HistoryWindow.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>
#include <functional>

#include "app/HistoryDatabaseSetting.h"
#include "app/HistoryWorker.h"
#include "chart/TestRunPainter.h"
#include "history/HistoryPicture.h"
#include "history/HistoryTest.h"

namespace kx {
namespace {

constexpr char kGeometryKey[] = "History/geometry";

QSettings settings() {
  return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("kx3816"),
                   QStringLiteral("kx3816"));
}

}  // namespace

// A drawing that fills its widget: the trend picture or a test's curve.
class HistoryWindow::Picture : public QWidget {
 public:
  using Paint = std::function<void(QPainter&, const QRectF&)>;
  explicit Picture(QWidget* parent) : QWidget(parent) { setMinimumSize(240, 160); }
  void setPaint(Paint paint) {
    paint_ = std::move(paint);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    if (paint_) paint_(p, QRectF(rect()));
  }

 private:
  Paint paint_;
};

HistoryWindow::HistoryWindow(history::DatabaseLocation where, QWidget* parent)
    : QWidget(parent, Qt::Window),
      where_(std::move(where)),
      worker_(new HistoryWorker(where_, this)) {
  setWindowTitle(QStringLiteral("History"));
  setObjectName(QStringLiteral("HistoryWindow"));
  auto* layout = new QVBoxLayout(this);
  auto* split = new QSplitter(Qt::Horizontal, this);

  auto* left = new QWidget(split);
  auto* leftLayout = new QVBoxLayout(left);
  leftLayout->setContentsMargins(0, 0, 0, 0);
  filter_ = new QLineEdit(left);
  filter_->setObjectName(QStringLiteral("AssetFilter"));
  filter_->setPlaceholderText(QStringLiteral("Filter assets"));
  filter_->setClearButtonEnabled(true);
  assetList_ = new QListWidget(left);
  assetList_->setObjectName(QStringLiteral("AssetList"));
  leftLayout->addWidget(filter_);
  leftLayout->addWidget(assetList_, 1);

  auto* right = new QSplitter(Qt::Vertical, split);
  auto* top = new QWidget(right);
  auto* topLayout = new QVBoxLayout(top);
  topLayout->setContentsMargins(0, 0, 0, 0);
  nameplate_ = new QLabel(top);
  nameplate_->setObjectName(QStringLiteral("Nameplate"));
  nameplate_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  table_ = new QTableWidget(top);
  table_->setObjectName(QStringLiteral("TestTable"));
  table_->setColumnCount(static_cast<int>(history::historyTableTitles().size()));
  table_->setHorizontalHeaderLabels(history::historyTableTitles());
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->verticalHeader()->hide();
  table_->horizontalHeader()->setStretchLastSection(true);
  topLayout->addWidget(nameplate_);
  topLayout->addWidget(table_, 1);
  auto* pictures = new QSplitter(Qt::Horizontal, right);
  trend_ = new Picture(pictures);
  trend_->setObjectName(QStringLiteral("HistoryTrend"));
  curve_ = new Picture(pictures);
  curve_->setObjectName(QStringLiteral("HistoryCurve"));
  right->addWidget(top);
  right->addWidget(pictures);
  right->setStretchFactor(0, 1);
  right->setStretchFactor(1, 1);
  right->setSizes({330, 420});
  split->addWidget(left);
  split->addWidget(right);
  split->setStretchFactor(1, 1);
  layout->addWidget(split, 1);

  auto* buttons = new QHBoxLayout;
  whereLabel_ = new QLabel(this);
  whereLabel_->setObjectName(QStringLiteral("HistoryDatabase"));
  whereLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* database = new QPushButton(QStringLiteral("Database..."), this);
  database->setObjectName(QStringLiteral("ChooseHistoryDatabase"));
  auto* whereRow = new QHBoxLayout;
  whereRow->addWidget(whereLabel_, 1);
  whereRow->addWidget(database);
  layout->addLayout(whereRow);
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("HistoryStatus"));
  deleteTest_ = new QPushButton(QStringLiteral("Delete Test..."), this);
  deleteAsset_ = new QPushButton(QStringLiteral("Delete Asset..."), this);
  deleteTest_->setObjectName(QStringLiteral("DeleteTest"));
  deleteAsset_->setObjectName(QStringLiteral("DeleteAsset"));
  auto* pdf = new QPushButton(QStringLiteral("Save as PDF..."), this);
  pdf->setObjectName(QStringLiteral("SaveHistoryPdf"));
  buttons->addWidget(status_, 1);
  buttons->addWidget(deleteTest_);
  buttons->addWidget(deleteAsset_);
  buttons->addWidget(pdf);
  layout->addLayout(buttons);

  connect(filter_, &QLineEdit::textChanged, this, [this] { filter(); });
  connect(assetList_, &QListWidget::currentRowChanged, this, [this] { showSelectedAsset(); });
  connect(table_, &QTableWidget::itemSelectionChanged, this, [this] { showSelectedTest(); });
  connect(deleteTest_, &QPushButton::clicked, this, [this] { deleteTest(); });
  connect(deleteAsset_, &QPushButton::clicked, this, [this] { deleteAsset(); });
  connect(pdf, &QPushButton::clicked, this, [this] { saveAsPdf(); });
  connect(database, &QPushButton::clicked, this, [this] { askDatabase(); });
  connect(worker_, &HistoryWorker::busyChanged, this, [this](bool busy) { busyChanged(busy); });
  resize(1100, 760);
  showWhere();
  reload();
}

HistoryWindow::~HistoryWindow() {
  if (placed_) settings().setValue(kGeometryKey, saveGeometry());
}

void HistoryWindow::showEvent(QShowEvent* e) {
  if (!placed_) {
    placed_ = true;
    const QByteArray geometry = settings().value(kGeometryKey).toByteArray();
    if (!geometry.isEmpty()) restoreGeometry(geometry);
  }
  QWidget::showEvent(e);
}

void HistoryWindow::ask(const QString& what, HistoryWorker::Job job, std::function<void()> then) {
  worker_->run(std::move(job), [this, what, then = std::move(then)](const QString& error) {
    if (!error.isEmpty()) {
      failed(what, error);
      return;
    }
    if (then) then();
  });
}

void HistoryWindow::failed(const QString& what, const QString& error) {
  // Said in the status line, where it stays until the history is read again.
  lastError_ = what + QStringLiteral(": ") + error;
  status_->setText(lastError_);
}

void HistoryWindow::busyChanged(bool busy) {
  if (busy) {
    setCursor(Qt::BusyCursor);
    if (lastError_.isEmpty()) status_->setText(QStringLiteral("Reading the history..."));
  } else {
    unsetCursor();
    status_->setText(lastError_.isEmpty() ? steady_ : lastError_);
  }
}

void HistoryWindow::reload(const QString& select) {
  const QString current = !select.isEmpty() ? select
                          : asset_          ? QString::fromStdString(asset_->tag)
                                            : QString();
  auto got = std::make_shared<std::vector<history::AssetSummary>>();
  auto name = std::make_shared<std::string>();
  worker_->run(
      [got, name](history::History& h) {
        *got = h.assets();
        *name = h.database().name();
      },
      [this, got, name, current](const QString& error) {
        assets_ = std::move(*got);
        if (error.isEmpty()) {
          lastError_.clear();
          steady_ = QStringLiteral("%1 assets in %2")
                        .arg(assets_.size())
                        .arg(QString::fromStdString(*name));
          status_->setText(steady_);
        } else {
          failed(QStringLiteral("Cannot read the assets"), error);
        }
        filter();
        if (!current.isEmpty()) showAsset(current);
      });
}

void HistoryWindow::filter() {
  const QString text = filter_->text().trimmed();
  const QSignalBlocker block(assetList_);
  assetList_->clear();
  for (const auto& a : assets_) {
    const QString tag = QString::fromStdString(a.asset.tag);
    const QString what = QString::fromStdString(a.asset.description.value_or(""));
    if (!text.isEmpty() && !tag.contains(text, Qt::CaseInsensitive) &&
        !what.contains(text, Qt::CaseInsensitive))
      continue;
    auto* item = new QListWidgetItem(what.isEmpty() ? tag : tag + QStringLiteral("  ") + what);
    item->setData(Qt::UserRole, tag);
    assetList_->addItem(item);
  }
  if (assetList_->count() == 1) assetList_->setCurrentRow(0);
  showSelectedAsset();
}

void HistoryWindow::showAsset(const QString& tag) {
  for (int i = 0; i < assetList_->count(); ++i)
    if (assetList_->item(i)->data(Qt::UserRole).toString() == tag) assetList_->setCurrentRow(i);
}

void HistoryWindow::showSelectedAsset() {
  const QListWidgetItem* item = assetList_->currentItem();
  const QString tag = item ? item->data(Qt::UserRole).toString() : QString();
  shownTag_ = tag;
  if (tag.isEmpty()) {
    showTests(std::nullopt, {});
    return;
  }
  struct Got {
    std::optional<history::Asset> asset;
    std::vector<history::HistoryTest> tests;
  };
  auto got = std::make_shared<Got>();
  const std::string wanted = tag.toStdString();
  ask(
      QStringLiteral("Cannot read the asset"),
      [got, wanted](history::History& h) {
        got->asset = h.asset(wanted);
        if (auto tests = h.tests(wanted, true)) got->tests = std::move(*tests);
      },
      [this, got, tag] {
        if (tag == shownTag_) showTests(std::move(got->asset), std::move(got->tests));
      });
}

void HistoryWindow::showTests(std::optional<history::Asset> asset,
                              std::vector<history::HistoryTest> tests) {
  asset_ = std::move(asset);
  tests_ = std::move(tests);
  nameplate_->setText(
      asset_ ? QStringLiteral("<b>%1</b> %2<br>Site: %3 &nbsp; Kind: %4 &nbsp; Rated: %5 &nbsp; "
                              "Criteria: %6")
                   .arg(QString::fromStdString(asset_->tag).toHtmlEscaped(),
                        QString::fromStdString(asset_->description.value_or("")).toHtmlEscaped(),
                        QString::fromStdString(asset_->site.value_or("-")).toHtmlEscaped(),
                        QString::fromStdString(asset_->kind.value_or("-")),
                        asset_->ratedKv ? QString::number(*asset_->ratedKv) + " kV" : "-",
                        QString::fromStdString(asset_->criteria.value_or("none")))
             : QString());
  const auto rows = history::historyTableRows(tests_);
  const QSignalBlocker block(table_);
  table_->clearSelection();
  table_->setRowCount(static_cast<int>(rows.size()));
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    for (int c = 0; c < rows[static_cast<size_t>(r)].size(); ++c)
      table_->setItem(r, c, new QTableWidgetItem(rows[static_cast<size_t>(r)][c]));
    table_->item(r, 0)->setToolTip(QString::fromStdString([&] {
      std::string text;
      for (const auto& reason : tests_[static_cast<size_t>(r)].reasons)
        text += (text.empty() ? "" : "\n") + reason;
      return text;
    }()));
  }
  table_->resizeColumnsToContents();
  if (asset_) {
    const history::Asset shown = *asset_;
    const auto kept = tests_;
    trend_->setPaint(
        [shown, kept](QPainter& p, const QRectF& r) { history::paintHistory(p, r, shown, kept); });
  } else {
    trend_->setPaint({});
  }
  deleteAsset_->setEnabled(asset_.has_value());
  if (!tests_.empty()) table_->selectRow(static_cast<int>(tests_.size()) - 1);
  showSelectedTest();
}

void HistoryWindow::showSelectedTest() {
  const int row = table_->currentRow();
  deleteTest_->setEnabled(row >= 0 && row < static_cast<int>(tests_.size()));
  if (row < 0 || row >= static_cast<int>(tests_.size())) {
    curve_->setPaint({});
    return;
  }
  const history::HistoryTest test = tests_[static_cast<size_t>(row)];
  curve_->setPaint([test](QPainter& p, const QRectF& r) {
    paintTestRunCurve(p, r, history::runOf(test), test.readings);
  });
}

void HistoryWindow::deleteTest() {
  const int row = table_->currentRow();
  if (!asset_ || row < 0 || row >= static_cast<int>(tests_.size())) return;
  const auto& t = tests_[static_cast<size_t>(row)];
  if (QMessageBox::question(this, windowTitle(),
                            QStringLiteral("Delete test %1 of %2 (%3)?")
                                .arg(t.id)
                                .arg(QString::fromStdString(asset_->tag),
                                     QString::fromStdString(t.date))) != QMessageBox::Yes)
    return;
  const std::string tag = asset_->tag;
  const int64_t id = t.id;
  ask(
      QStringLiteral("Cannot delete the test"),
      [tag, id](history::History& h) { h.forgetTest(tag, id); }, [this] { reload(); });
}

void HistoryWindow::deleteAsset() {
  if (!asset_) return;
  if (QMessageBox::question(this, windowTitle(),
                            QStringLiteral("Delete the asset %1 with its %2 tests?")
                                .arg(QString::fromStdString(asset_->tag))
                                .arg(tests_.size())) != QMessageBox::Yes)
    return;
  const std::string tag = asset_->tag;
  ask(
      QStringLiteral("Cannot delete the asset"), [tag](history::History& h) { h.forgetAsset(tag); },
      [this] {
        asset_.reset();
        reload();
      });
}

void HistoryWindow::saveAsPdf() {
  const QString path =
      QFileDialog::getSaveFileName(this, QStringLiteral("Save as PDF"),
                                   QStringLiteral("history.pdf"), QStringLiteral("PDF (*.pdf)"));
  if (path.isEmpty()) return;
  auto all = std::make_shared<std::vector<history::AssetHistory>>();
  std::vector<history::Asset> assets;
  for (const auto& a : assets_) assets.push_back(a.asset);
  ask(
      QStringLiteral("Cannot read the history"),
      [all, assets](history::History& h) {
        for (const auto& a : assets)
          all->push_back({a, h.tests(a.tag, true).value_or(std::vector<history::HistoryTest>{})});
      },
      [this, all, path] {
        if (const auto error = history::saveHistoryPdf(*all, path))
          QMessageBox::critical(this, windowTitle(), *error);
        else
          status_->setText(QStringLiteral("Saved %1").arg(path));
      });
}

void HistoryWindow::showWhere() {
  const QString url = where_.dialect == history::Dialect::Sqlite
                          ? QStringLiteral("sqlite:") + QString::fromStdString(where_.target)
                          : QString::fromStdString(history::maskPassword(where_.target));
  whereLabel_->setText(QStringLiteral("Database: ") + url);
}

void HistoryWindow::chooseDatabase(const QString& url) {
  if (const auto error = setHistoryDatabaseSetting(url)) {
    status_->setText(QStringLiteral("Database not changed: ") + *error);
    return;
  }
  where_ = windowDatabase();
  worker_->setLocation(where_);
  asset_.reset();
  lastError_.clear();
  showWhere();
  reload();
}

void HistoryWindow::askDatabase() {
  // The setting is shown with its password masked; given back unchanged, it stays as it is.
  const QString kept = historyDatabaseSetting();
  const QString shown = QString::fromStdString(history::maskPassword(kept.toStdString()));
  bool ok = false;
  const QString url = QInputDialog::getText(
      this, QStringLiteral("History Database"),
      QStringLiteral("The database of the history: sqlite:PATH or postgresql://user@host/db.\n"
                     "Leave it empty to use %1, else your own file.")
          .arg(QString::fromLatin1(history::kDatabaseVariable)),
      QLineEdit::Normal, shown, &ok);
  if (!ok || (url == shown && !kept.isEmpty())) return;
  chooseDatabase(url);
}

}  // namespace kx
