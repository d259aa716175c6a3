#include "app/HistoryWorker.h"

#include <QCoreApplication>
#include <QList>
#include <QPointer>
#include <QThread>
#include <memory>

namespace kx {

// Lives on the worker's thread and holds the connection there.
class HistoryWorker::Engine : public QObject {
  Q_OBJECT
 public:
  explicit Engine(history::DatabaseLocation where) : where_(std::move(where)) {}

  void setLocation(history::DatabaseLocation where) {
    where_ = std::move(where);
    history_.reset();
  }

  void perform(quint64 ticket, const Job& job) {
    QString error;
    try {
      if (!history_) history_ = std::make_unique<history::History>(history::History::open(where_));
      job(*history_);
    } catch (const std::exception& e) {
      error = QString::fromStdString(e.what());
      history_.reset();  // a lost server is opened afresh next time
    }
    emit answered(ticket, error);
  }

 signals:
  void answered(quint64 ticket, const QString& error);

 private:
  history::DatabaseLocation where_;
  std::unique_ptr<history::History> history_;
};

namespace {

// Threads whose worker ended while a job was under way (kept on the GUI thread): each finishes
// its job and is deleted; those still running when the program ends are waited for then.
QList<QPointer<QThread>> retired;

void reapAtExit() {
  QList<QPointer<QThread>> threads;
  threads.swap(retired);
  for (const QPointer<QThread>& t : threads)
    if (t) {
      t->wait();
      delete t.data();
    }
}

}  // namespace

HistoryWorker::HistoryWorker(history::DatabaseLocation where, QObject* parent)
    : QObject(parent), thread_(new QThread), engine_(new Engine(std::move(where))) {
  thread_->setObjectName(QStringLiteral("History"));
  engine_->moveToThread(thread_);
  connect(thread_, &QThread::finished, engine_, &QObject::deleteLater);
  connect(engine_, &Engine::answered, this, &HistoryWorker::answered, Qt::QueuedConnection);
  thread_->start();
}

HistoryWorker::~HistoryWorker() {
  disconnect(engine_, nullptr, this, nullptr);
  thread_->quit();         // the engine goes with its thread (deleteLater on finished)
  if (waiting_.empty()) {  // idle: it ends at once
    thread_->wait();
    delete thread_;
    return;
  }
  static const bool reaping = [] {
    qAddPostRoutine(reapAtExit);
    return true;
  }();
  (void)reaping;
  connect(thread_, &QThread::finished, thread_, &QObject::deleteLater);
  retired.removeIf([](const QPointer<QThread>& t) { return t.isNull(); });
  retired.append(thread_);
}

void HistoryWorker::setLocation(history::DatabaseLocation where) {
  Engine* engine = engine_;
  QMetaObject::invokeMethod(
      engine_, [engine, where = std::move(where)]() mutable { engine->setLocation(where); },
      Qt::QueuedConnection);
}

void HistoryWorker::run(Job job, Done done) {
  const quint64 ticket = ++nextTicket_;
  const bool wasIdle = waiting_.empty();
  waiting_.emplace(ticket, std::move(done));
  Engine* engine = engine_;
  QMetaObject::invokeMethod(
      engine_, [engine, ticket, job = std::move(job)] { engine->perform(ticket, job); },
      Qt::QueuedConnection);
  if (wasIdle) emit busyChanged(true);
}

void HistoryWorker::answered(quint64 ticket, const QString& error) {
  const auto it = waiting_.find(ticket);
  if (it == waiting_.end()) return;
  const Done done = std::move(it->second);
  waiting_.erase(it);
  if (waiting_.empty()) emit busyChanged(false);
  try {
    if (done) done(error);
  } catch (const std::exception& e) {
    qWarning("History: %s", e.what());  // never into the event loop
  }
}

}  // namespace kx

#include "HistoryWorker.moc"
