#include "chart/TrendWindow.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <exception>
#include <iterator>

#include "chart/TestRunsView.h"
#include "chart/TrendView.h"

namespace kx {
namespace {

// At most this many rows are charted, and taken by the test runs' finder, before the event
// loop runs again (under twenty milliseconds).
constexpr size_t kRowsPerSlice = 200'000;
constexpr int kRedrawMs = 100;    // at most ten redraws a second
constexpr qint64 kRunsMs = 1000;  // the test runs are shown anew at most once a second

const char* const kSpanCaptions[] = {"2 min", "10 min", "1 h", "All"};
static_assert(std::size(kSpanCaptions) == std::size(TrendView::kSpansMs));

std::unique_ptr<QSettings> settings() {
  return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                     QStringLiteral("kx3816"), QStringLiteral("kx3816"));
}

ChartFileFormat formatOf(const QString& path) {
  const QString lower = path.toLower();
  if (lower.endsWith(QLatin1String(".svg"))) return ChartFileFormat::Svg;
  if (lower.endsWith(QLatin1String(".pdf"))) return ChartFileFormat::Pdf;
  return ChartFileFormat::Png;
}

}  // namespace

TrendWindow::TrendWindow(RecordTable& table, std::string decimalSymbol, QWidget* parent)
    : QWidget(parent, Qt::Window), table_(table), series_(decimalSymbol) {
  setObjectName("Trend");
  setWindowTitle("Trend");
  if (parent) setWindowIcon(parent->windowIcon());

  view_ = new TrendView(series_, table_, this);
  view_->setObjectName("TrendView");

  auto* bar = new QHBoxLayout;
  bar->setContentsMargins(8, 6, 8, 0);
  bar->setSpacing(4);
  bar->addWidget(new QLabel(QStringLiteral("Span:"), this));
  spans_ = new QButtonGroup(this);
  for (size_t i = 0; i < std::size(kSpanCaptions); ++i) {
    auto* b = new QToolButton(this);
    b->setText(QString::fromLatin1(kSpanCaptions[i]));
    b->setObjectName(QStringLiteral("Span%1").arg(i));
    b->setCheckable(true);
    b->setChecked(i == 0);
    b->setFocusPolicy(Qt::StrongFocus);
    b->setToolTip(QStringLiteral("Follow the newest readings over this span"));
    spans_->addButton(b, static_cast<int>(i));
    bar->addWidget(b);
  }
  connect(spans_, &QButtonGroup::idClicked, this,
          [this](int id) { followSpan(TrendView::kSpansMs[id]); });
  bar->addSpacing(8);
  followButton_ = new QPushButton(QStringLiteral("Follow"), this);
  followButton_->setObjectName("Follow");
  followButton_->setCheckable(true);
  followButton_->setChecked(true);
  followButton_->setToolTip(
      QStringLiteral("Follow the newest readings again (or double-click the chart)"));
  connect(followButton_, &QPushButton::clicked, this, [this] {
    followSpan(view_->spanMs());
    followButton_->setChecked(true);
  });
  followButton_->setFocusPolicy(Qt::StrongFocus);
  // A span is checked only while the chart follows it.
  connect(view_, &TrendView::followingChanged, this, [this](bool on) {
    followButton_->setChecked(on);
    showSpan();
  });
  bar->addWidget(followButton_);
  bar->addStretch(1);
  hint_ = new QLabel(
      QStringLiteral(
          "Wheel, +/-: zoom \u00b7 drag, arrows: pan \u00b7 Home: follow \u00b7 click: select"),
      this);
  hint_->setObjectName("TrendHint");
  hint_->setEnabled(false);  // greyed: a hint, not a control
  hintAt_ = bar->count();
  bar->addWidget(hint_);
  bar->addSpacing(8);
  auto* save = new QPushButton(QStringLiteral("Save View..."), this);
  save->setObjectName("SaveView");
  connect(save, &QPushButton::clicked, this, [this] { saveViewAs(); });
  bar->addWidget(save);

  splitter_ = new QSplitter(Qt::Horizontal, this);
  splitter_->setObjectName("TrendSplitter");
  splitter_->setChildrenCollapsible(false);
  splitter_->addWidget(view_);
  splitter_->setStretchFactor(0, 3);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  layout->addLayout(bar);
  bar_ = bar;
  layout->addWidget(splitter_, 1);

  runsView_ = new TestRunsView(this);
  runsView_->setObjectName("TestRunsView");
  TestRunsViewOptions options = runsView_->options();
  options.runs.decimalSymbol = std::move(decimalSymbol);
  runsView_->setOptions(options);
  runs_ = LiveTestRuns(options.runs);
  addSidePanel(runsView_);
  connect(runsView_, &TestRunsView::recordActivated, this,
          [this](qulonglong row) { emit recordChosen(static_cast<qint64>(row)); });
  runsTimer_.setSingleShot(true);
  connect(&runsTimer_, &QTimer::timeout, this, [this] { showRuns(); });
  sinceRuns_.start();

  connect(view_, &TrendView::recordClicked, this, &TrendWindow::recordChosen);
  pump_.setSingleShot(true);
  connect(&pump_, &QTimer::timeout, this, [this] { pump(); });
  sinceRedraw_.start();

  // What the table holds already is charted in slices, as after a load.
  announced_ = table_.count();
  table_.addObserver(this);
  schedule();
  if (table_.empty()) showRuns();
}

TrendWindow::~TrendWindow() {
  table_.removeObserver(this);
  if (placed_) keepPlace();
  delete view_;  // it draws the series, which goes before the window's children do
}

void TrendWindow::addSidePanel(QWidget* panel) {
  splitter_->addWidget(panel);
  splitter_->setStretchFactor(splitter_->count() - 1, 1);
}

void TrendWindow::appended(size_t first, size_t last) {
  announced_ = last + 1;
  schedule();
  emit recordsAppended(static_cast<qint64>(first), static_cast<qint64>(last));
}

void TrendWindow::reset() {
  series_.clear();
  runs_.reset();
  announced_ = table_.count();
  // Other records: the chart starts afresh, following them over the span chosen last.
  view_->follow();
  view_->seriesChanged();
  schedule();
  if (table_.empty()) {
    showRuns();  // at once: nothing to take up
    emit recordsCleared();
  } else {
    runsChanged();
    emit recordsReloaded();
  }
}

void TrendWindow::schedule() {
  if (pump_.isActive()) return;
  pump_.start(std::max<qint64>(0, kRedrawMs - sinceRedraw_.elapsed()));
}

void TrendWindow::pump() {
  // The table may have been emptied since the rows were announced, without a word while its
  // updates were suspended: the rows are read only while they are there.
  const size_t end = std::min(announced_, table_.count());
  series_.addFrom(table_, end, kRowsPerSlice);
  runs_.addFrom(table_, end, kRowsPerSlice);
  if (runs_.changed()) runsChanged();
  const bool behind = series_.rows() < end || runs_.rows() < end;
  if (sinceRedraw_.elapsed() >= kRedrawMs) {
    view_->seriesChanged();
    sinceRedraw_.restart();
    if (behind) pump_.start(0);
  } else {
    pump_.start(behind ? 0 : static_cast<int>(kRedrawMs - sinceRedraw_.elapsed()));
  }
}

void TrendWindow::catchUp() {
  series_.addFrom(table_, std::min(announced_, table_.count()), table_.count());
  runs_.addFrom(table_, std::min(announced_, table_.count()), table_.count());
  view_->seriesChanged();
  showRuns();
}

void TrendWindow::runsChanged() {
  // Hidden, the list waits: showing the window shows the runs.
  if (!isVisible() || runsTimer_.isActive()) return;
  runsTimer_.start(static_cast<int>(std::max<qint64>(0, kRunsMs - sinceRuns_.elapsed())));
}

void TrendWindow::showRuns() {
  runsTimer_.stop();
  if (!runs_.changed()) return;
  LiveTestRuns::Update update = runs_.take();
  std::vector<TrendView::MarkedSpan> spans;
  spans.reserve(update.runs.size());
  for (const TestRun& r : update.runs)
    spans.push_back({r.startMs, std::llround(r.durationS * 1000)});
  runsView_->setRuns(table_.view(), std::move(update.runs), update.unchanged, series_.pyramid());
  view_->setMarkedSpans(std::move(spans));
  sinceRuns_.restart();
}

std::optional<QString> TrendWindow::saveView(const QString& path) {
  try {
    const QSize size = view_->size().isEmpty() ? view_->sizeHint() : view_->size();
    // The name as the dialog's file system name: the bytes the system gives the file.
    const auto failure =
        saveChart(view_->shownChart(), formatOf(path), QFile::encodeName(path).toStdString(), size,
                  view_->shownStyle());
    if (!failure) return std::nullopt;
    return QString::fromLocal8Bit(*failure);
  } catch (const std::exception& e) {
    return QStringLiteral("Could not write the chart to %1: %2")
        .arg(path, QString::fromLocal8Bit(e.what()));
  }
}

void TrendWindow::saveViewAs() {
  QString filter;
  const QString path = QFileDialog::getSaveFileName(
      this, QStringLiteral("Save View"), QString(),
      QStringLiteral("PNG image (*.png);;SVG drawing (*.svg);;PDF document (*.pdf)"), &filter);
  if (path.isEmpty()) return;
  QString target = path;
  // A name without one of the three endings gets the chosen type's.
  const QString lower = path.toLower();
  if (!lower.endsWith(".png") && !lower.endsWith(".svg") && !lower.endsWith(".pdf"))
    target += filter.contains("svg") ? ".svg" : filter.contains("pdf") ? ".pdf" : ".png";
  if (const auto failure = saveView(target))
    QMessageBox::warning(this, QStringLiteral("Save View"), *failure);
}

void TrendWindow::showEvent(QShowEvent* e) {
  if (!placed_) {
    placed_ = true;
    restorePlace();
    // The chart takes two thirds of the width (of the height, the runs under it), the panel
    // beside it the rest.
    const int along = stacked() ? height() : width();
    if (splitter_->count() == 2) splitter_->setSizes({along * 2 / 3, along / 3});
  }
  QWidget::showEvent(e);
  if (runs_.changed()) runsChanged();
}

void TrendWindow::showSpan() {
  const bool following = view_->following();
  // An exclusive group always keeps one checked: it lets go while none is.
  spans_->setExclusive(false);
  for (size_t i = 0; i < std::size(TrendView::kSpansMs); ++i)
    spans_->button(static_cast<int>(i))
        ->setChecked(following && TrendView::kSpansMs[i] == view_->spanMs());
  spans_->setExclusive(true);
}

void TrendWindow::followSpan(int64_t spanMs) {
  view_->follow(spanMs);
  showSpan();
}

bool TrendWindow::stacked() const {
  return splitter_->orientation() == Qt::Vertical;
}

void TrendWindow::setStacked(bool on) {
  if (on == stacked()) return;
  splitter_->setOrientation(on ? Qt::Vertical : Qt::Horizontal);
  // Narrow, the hint takes a row of its own under the buttons.
  auto* rows = static_cast<QBoxLayout*>(layout());
  if (on) {
    bar_->removeWidget(hint_);
    hint_->setContentsMargins(8, 0, 8, 0);
    rows->insertWidget(1, hint_);
  } else {
    rows->removeWidget(hint_);
    hint_->setContentsMargins(0, 0, 0, 0);
    bar_->insertWidget(hintAt_, hint_);
  }
  // The window's least size follows at once, for placing it.
  layout()->activate();
}

void TrendWindow::restorePlace() {
  const auto kept = settings();
  const QByteArray geometry = kept->value(kGeometryKey).toByteArray();
  if (!geometry.isEmpty()) {
    setStacked(kept->value(kStackedKey).toBool());
    if (restoreGeometry(geometry)) return;
    setStacked(false);
  }
  // The first time: beside the window that opened it on the same screen, without covering it;
  // below it where there is no room beside; over it only on a screen too small for either.
  const QSize wanted = sizeHint().boundedTo(QSize(1400, 700)).expandedTo(minimumSizeHint());
  resize(wanted);
  const QWidget* opener = parentWidget() ? parentWidget()->window() : nullptr;
  const QScreen* screen = opener ? opener->screen() : this->screen();
  if (!opener || !screen) return;
  const QRect desk = screen->availableGeometry();
  const QRect o = opener->frameGeometry();
  // The frame around the window's contents, as far as it is known before it is shown.
  const QSize frame = frameGeometry().size() - QWidget::geometry().size();
  const QSize least = minimumSizeHint().expandedTo(minimumSize()) + frame;
  constexpr int kGap = 8;
  const int right = desk.right() - o.right() - kGap, left = o.left() - desk.left() - kGap;
  const int below = desk.bottom() - o.bottom() - kGap;
  const int height = std::min(wanted.height() + frame.height(), desk.height());
  const int top = std::clamp(o.top(), desk.top(), std::max(desk.top(), desk.bottom() - height + 1));
  if (right >= least.width() || left >= least.width()) {
    const bool onRight = right >= left || right >= wanted.width() + frame.width();
    const int width = std::min(wanted.width() + frame.width(), onRight ? right : left);
    resize(width - frame.width(), height - frame.height());
    move(onRight ? o.right() + kGap : o.left() - kGap - width, top);
  } else if (below >= least.height()) {
    const int width = std::min(wanted.width() + frame.width(), desk.width());
    const int h = std::min(wanted.height() + frame.height(), below);
    resize(width - frame.width(), h - frame.height());
    move(std::clamp(o.left(), desk.left(), std::max(desk.left(), desk.right() - width + 1)),
         o.bottom() + kGap);
  } else {
    // No room anywhere: at its least width against the screen's left edge, so that it covers
    // as little of the window as it can and leaves the window's Connect and Exit, on its right,
    // in sight. Its least width is that of the runs under the chart, where the screen is high
    // enough for them: beside the window in the middle of a 1920 x 1080 screen, then, it leaves
    // the window whole.
    setStacked(true);
    QSize narrow = minimumSizeHint().expandedTo(minimumSize()) + frame;
    if (narrow.height() > desk.height()) {
      setStacked(false);
      narrow = least;
    }
    const int width = std::min(narrow.width(), desk.width());
    const int high = std::min(std::max(height, narrow.height()), desk.height());
    resize(width - frame.width(), high - frame.height());
    move(desk.left(), std::clamp(top, desk.top(), std::max(desk.top(), desk.bottom() - high + 1)));
  }
}

void TrendWindow::keepPlace() const {
  const auto kept = settings();
  kept->setValue(kGeometryKey, saveGeometry());
  kept->setValue(kStackedKey, stacked());
}

}  // namespace kx
