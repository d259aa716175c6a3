#include "chart/TestRunsView.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "analysis/TestRunText.h"
#include "chart/TestRunPainter.h"
#include "core/Cp936.h"

namespace kx {
namespace {

QString text(const std::string& utf8) {
  return QString::fromStdString(utf8);
}

// The lowest value of the spin boxes stands for "not given".
constexpr double kNotGiven = -100;

}  // namespace

class TestRunsView::CurveArea : public QWidget {
 public:
  explicit CurveArea(QWidget* parent) : QWidget(parent) { setMinimumSize(320, 200); }
  void show(const TestRun* run, TestRunReadings readings) {
    run_ = run ? std::optional<TestRun>(*run) : std::nullopt;
    readings_ = std::move(readings);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    if (!run_) {
      painter.fillRect(rect(), Qt::white);
      painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("Select a test run"));
      return;
    }
    TestRunCurveStyle style;
    style.fontPx = fontMetrics().height() * 0.8;
    paintTestRunCurve(painter, QRectF(rect()), *run_, readings_, style);
  }

 private:
  std::optional<TestRun> run_;
  TestRunReadings readings_;
};

TestRunsView::TestRunsView(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);

  // Two rows, so that no label is cut however narrow the panel: the criteria, then the rated
  // voltage and the winding temperature.
  auto* bar = new QGridLayout;
  bar->addWidget(new QLabel(QStringLiteral("Criteria:"), this), 0, 0);
  criteria_ = new QComboBox(this);
  criteria_->setObjectName(QStringLiteral("TestCriteria"));
  criteria_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  criteria_->setMinimumContentsLength(12);
  criteria_->addItem(QStringLiteral("None"), QString());
  for (const CriteriaPreset& p : criteriaPresets()) {
    criteria_->addItem(QString::fromLatin1(p.name), QString::fromLatin1(p.name));
    criteria_->setItemData(criteria_->count() - 1, text(p.description), Qt::ToolTipRole);
  }
  bar->addWidget(criteria_, 0, 1, 1, 3);
  bar->addWidget(new QLabel(QStringLiteral("Rated kV:"), this), 1, 0);
  ratedKv_ = new QDoubleSpinBox(this);
  ratedKv_->setObjectName(QStringLiteral("TestRatedKv"));
  ratedKv_->setRange(0, 100);
  ratedKv_->setDecimals(2);
  ratedKv_->setSpecialValueText(QStringLiteral("-"));
  ratedKv_->setToolTip(
      QStringLiteral("The winding's rated voltage: for the (kV + 1) M\u03A9 criteria, and a test "
                     "voltage outside IEEE 43's guideline for it is noted"));
  bar->addWidget(ratedKv_, 1, 1);
  bar->addWidget(new QLabel(QStringLiteral("Winding \u00B0C:"), this), 1, 2);
  temperature_ = new QDoubleSpinBox(this);
  temperature_->setObjectName(QStringLiteral("TestTemperature"));
  temperature_->setRange(kNotGiven, 200);
  temperature_->setDecimals(1);
  temperature_->setSpecialValueText(QStringLiteral("not given"));
  temperature_->setValue(kNotGiven);
  temperature_->setToolTip(QStringLiteral("R60 is corrected to 40 \u00B0C from this temperature"));
  bar->addWidget(temperature_, 1, 3);
  bar->setColumnStretch(1, 1);
  bar->setColumnStretch(3, 1);
  auto* store = new QPushButton(QStringLiteral("Store in History..."), this);
  store->setObjectName(QStringLiteral("StoreInHistory"));
  store->setToolTip(QStringLiteral("Keep the selected runs as tests of an asset"));
  connect(store, &QPushButton::clicked, this, [this] { emit storeRequested(selectedRuns()); });
  bar->addWidget(store, 2, 0, 1, 4, Qt::AlignRight);
  layout->addLayout(bar);

  auto* split = new QSplitter(Qt::Vertical, this);
  list_ = new QTableWidget(split);
  list_->setObjectName(QStringLiteral("TestRunList"));
  // The last column: the reason the verdict rests on, all of them in its tooltip.
  const QStringList titles = {"No.",    "Start", "Time s", "Function", "R30",    "R60",
                              "R10min", "DAR",   "PI",     "Verdict",  "Reasons"};
  list_->setColumnCount(static_cast<int>(titles.size()));
  list_->setHorizontalHeaderLabels(titles);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->verticalHeader()->hide();
  list_->horizontalHeader()->setStretchLastSection(true);
  // Tab moves on to the next control, not from cell to cell.
  list_->setTabKeyNavigation(false);
  // Where the panel is too narrow for every column, the user chooses those shown.
  QHeaderView* header = list_->horizontalHeader();
  header->setContextMenuPolicy(Qt::CustomContextMenu);
  header->setToolTip(QStringLiteral("Right-click to choose the columns shown"));
  connect(header, &QHeaderView::customContextMenuRequested, this, [this](const QPoint& at) {
    QMenu menu(this);
    for (int c = 0; c < list_->columnCount(); ++c) {
      QAction* a = menu.addAction(list_->horizontalHeaderItem(c)->text());
      a->setCheckable(true);
      a->setChecked(!list_->isColumnHidden(c));
      connect(a, &QAction::toggled, this, [this, c](bool on) { list_->setColumnHidden(c, !on); });
    }
    menu.exec(list_->horizontalHeader()->mapToGlobal(at));
  });
  auto* lower = new QWidget(split);
  auto* lowerLayout = new QVBoxLayout(lower);
  lowerLayout->setContentsMargins(0, 0, 0, 0);
  curve_ = new CurveArea(lower);
  curve_->setObjectName(QStringLiteral("TestRunCurve"));
  reasons_ = new QLabel(lower);
  reasons_->setObjectName(QStringLiteral("TestRunReasons"));
  reasons_->setWordWrap(true);
  lowerLayout->addWidget(curve_, 1);
  lowerLayout->addWidget(reasons_);
  split->addWidget(list_);
  split->addWidget(lower);
  split->setStretchFactor(0, 1);
  split->setStretchFactor(1, 2);
  layout->addWidget(split, 1);

  connect(list_, &QTableWidget::itemSelectionChanged, this, [this] { showCurrent(); });
  connect(list_, &QTableWidget::activated, this, [this](const QModelIndex& index) {
    if (index.row() >= 0 && static_cast<size_t>(index.row()) < runs_.size())
      emit recordActivated(runs_[static_cast<size_t>(index.row())].firstRow);
  });
  const auto changed = [this] {
    readControls();
    judge();
    fillList();
  };
  connect(criteria_, &QComboBox::currentIndexChanged, this, changed);
  connect(ratedKv_, &QDoubleSpinBox::valueChanged, this, changed);
  connect(temperature_, &QDoubleSpinBox::valueChanged, this, changed);
  showCurrent();
}

TestRunsView::~TestRunsView() = default;

void TestRunsView::setRecords(const RecordView& rows) {
  rows_ = rows;
  pyramid_.reset();
  hasRecords_ = true;
  findRuns();
}

void TestRunsView::setRuns(const RecordView& rows, std::vector<TestRun> runs, size_t unchanged,
                           std::shared_ptr<const ReadingPyramid> pyramid) {
  rows_ = rows;
  pyramid_ = std::move(pyramid);
  hasRecords_ = true;
  runs_ = std::move(runs);
  unchanged = std::min({unchanged, runs_.size(), judged_.size()});
  judge(unchanged);
  fillList(unchanged);
}

void TestRunsView::setOptions(const TestRunsViewOptions& options) {
  const bool refind = options.runs.maxGapS != options_.runs.maxGapS ||
                      options.runs.decimalSymbol != options_.runs.decimalSymbol;
  options_ = options;
  {
    const QSignalBlocker b1(criteria_), b2(ratedKv_), b3(temperature_);
    const int at = criteria_->findData(QString::fromStdString(options.criteria));
    criteria_->setCurrentIndex(at < 0 ? 0 : at);
    ratedKv_->setValue(options.ratedKv.value_or(0));
    temperature_->setValue(options.temperatureC.value_or(kNotGiven));
  }
  if (refind && hasRecords_)
    findRuns();
  else {
    judge();
    fillList();
  }
}

void TestRunsView::readControls() {
  options_.criteria = criteria_->currentData().toString().toStdString();
  options_.ratedKv =
      ratedKv_->value() > 0 ? std::optional<double>(ratedKv_->value()) : std::nullopt;
  options_.temperatureC = temperature_->value() > kNotGiven
                              ? std::optional<double>(temperature_->value())
                              : std::nullopt;
}

void TestRunsView::findRuns() {
  runs_ = findTestRuns(rows_, options_.runs);
  judge();
  fillList();
}

void TestRunsView::judge(size_t from) {
  std::optional<Criteria> criteria;
  QString problem;
  if (!options_.criteria.empty()) {
    std::string error;
    criteria = presetCriteria(options_.criteria, options_.ratedKv, error);
    if (!criteria) problem = text(error);
  }
  judged_.resize(std::min(from, judged_.size()));
  for (size_t i = judged_.size(); i < runs_.size(); ++i) {
    judged_.push_back(judgeTestRun(runs_[i], criteria, options_.temperatureC, options_.ratedKv));
    if (!problem.isEmpty()) {
      judged_.back().reasons.insert(judged_.back().reasons.begin(), problem.toStdString());
      judged_.back().mainReason = 0;
    }
  }
}

void TestRunsView::fillList(size_t from) {
  const int keep = currentRun();
  const QSignalBlocker block(list_);
  list_->setRowCount(static_cast<int>(runs_.size()));
  for (size_t i = from; i < runs_.size(); ++i) {
    const TestRun& r = runs_[i];
    const Judgement& j = judged_[i];
    QStringList cells;
    for (const std::string& cell : runCells(r, j)) cells << text(cell);
    const int verdict = static_cast<int>(cells.size()) - 1;
    cells << text(mainReasonText(j));
    QStringList reasons;
    for (const std::string& reason : j.reasons) reasons << text(reason);
    for (int c = 0; c < cells.size(); ++c) {
      auto* item = new QTableWidgetItem(cells[c]);
      if (c >= verdict) item->setToolTip(reasons.join(QLatin1Char('\n')));
      if (c == verdict) {
        if (j.verdict == Verdict::Fail) item->setForeground(QColor(190, 0, 0));
        if (j.verdict == Verdict::Pass) item->setForeground(QColor(0, 120, 0));
      }
      list_->setItem(static_cast<int>(i), c, item);
    }
  }
  list_->resizeColumnsToContents();
  if (keep >= 0 && static_cast<size_t>(keep) < runs_.size())
    list_->selectRow(keep);
  else if (!runs_.empty())
    list_->selectRow(0);
  // A run listed as before keeps its curve: drawing it walks the run's records again.
  const int now = currentRun();
  if (now < 0 || now != keep || static_cast<size_t>(now) >= from) showCurrent();
}

std::vector<size_t> TestRunsView::selectedRuns() const {
  std::vector<size_t> out;
  if (list_->selectionModel())
    for (const QModelIndex& i : list_->selectionModel()->selectedRows())
      out.push_back(static_cast<size_t>(i.row()));
  std::sort(out.begin(), out.end());
  return out;
}

int TestRunsView::currentRun() const {
  const auto rows =
      list_->selectionModel() ? list_->selectionModel()->selectedRows() : QModelIndexList();
  return rows.isEmpty() ? -1 : rows.first().row();
}

void TestRunsView::setCurrentRun(int index) {
  if (index < 0 || static_cast<size_t>(index) >= runs_.size())
    list_->clearSelection();
  else
    list_->selectRow(index);
  showCurrent();
}

void TestRunsView::showCurrent() {
  const int i = currentRun();
  if (i < 0) {
    curve_->show(nullptr, {});
    reasons_->setText(runs_.empty() && hasRecords_ ? QStringLiteral("No insulation test runs.")
                                                   : QString());
    return;
  }
  const TestRun& run = runs_[static_cast<size_t>(i)];
  // The shared pyramid serves where it reads values as the runs were found.
  if (pyramid_ && pyramid_->firstRow() == 0 &&
      pyramid_->decimalSymbol() == options_.runs.decimalSymbol)
    curve_->show(&run, {pyramid_, rows_});
  else
    curve_->show(&run, testRunReadings(rows_, run, options_.runs.decimalSymbol));
  QStringList lines;
  for (const std::string& r : judged_[static_cast<size_t>(i)].reasons) lines << text(r);
  QString head = QStringLiteral("%1: %2").arg(
      QString::fromLatin1(verdictName(judged_[static_cast<size_t>(i)].verdict)),
      lines.join(QStringLiteral("; ")));
  if (const auto& r40 = judged_[static_cast<size_t>(i)].r60At40C;
      r40 && !head.contains(QStringLiteral("R60 at 40")))
    head += QStringLiteral(" (R60 at 40 \u00B0C %1)").arg(text(ohmsText(r40)));
  reasons_->setText(head);
}

}  // namespace kx
