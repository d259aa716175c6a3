#pragma once
// The test history's database on a thread of its own, so that a slow or unreachable server, or
// a file locked by another program, never holds up a window. The window that makes a worker
// owns it; jobs run one after another on the worker's thread, on one connection (opened on first
// use, and afresh after a failure). Each job's answer comes back on the owner's thread through a
// queued signal, after the job is done with its data. Ending the worker never waits for a job
// under way: its thread finishes that job, answers no one, and is reaped.

#include <QObject>
#include <QString>
#include <functional>
#include <map>

#include "history/DatabaseUrl.h"
#include "history/History.h"

class QThread;

namespace kx {

class HistoryWorker : public QObject {
  Q_OBJECT
 public:
  using Job = std::function<void(history::History&)>;
  // Called on the owner's thread: `error` is empty when the job went well, else why it did not.
  using Done = std::function<void(const QString& error)>;

  explicit HistoryWorker(history::DatabaseLocation where, QObject* parent = nullptr);
  ~HistoryWorker() override;

  // Later jobs use the database `where` names.
  void setLocation(history::DatabaseLocation where);
  // Runs `job` on the worker's thread, then `done` on this one.
  void run(Job job, Done done);
  // Jobs given and not yet answered.
  int pending() const { return static_cast<int>(waiting_.size()); }

 signals:
  void busyChanged(bool busy);

 private:
  class Engine;
  void answered(quint64 ticket, const QString& error);

  QThread* thread_ = nullptr;
  Engine* engine_ = nullptr;
  quint64 nextTicket_ = 0;
  std::map<quint64, Done> waiting_;
};

}  // namespace kx
