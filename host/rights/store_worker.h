#pragma once
// The rights window's store work, off the GUI thread: one thread of its own
// runs the jobs in the order they were given, each with the store; a job's
// answer is handed to the GUI thread, to the object that asked, unless that
// object is gone by then. Destroying the worker lets the job that is running
// end and drops the rest.

#include "suite/rights/rights_store.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace host::rights_window {

class StoreWorker {
  public:
    explicit StoreWorker(rights::RightsStore store);
    ~StoreWorker();
    StoreWorker(const StoreWorker&) = delete;
    StoreWorker& operator=(const StoreWorker&) = delete;

    // Runs JOB on the worker's thread; then DONE with its answer on the
    // thread of RECEIVER (the GUI thread).
    template <class Answer>
    void run(QObject* receiver, std::function<Answer(rights::RightsStore&)> job,
             std::function<void(Answer)> done) {
        QPointer<QObject> to(receiver);
        post([to, job = std::move(job), done = std::move(done)](rights::RightsStore& store) {
            auto answer = std::make_shared<Answer>(job(store));
            if (to)
                QMetaObject::invokeMethod(
                    to.data(), [done, answer] { done(std::move(*answer)); }, Qt::QueuedConnection);
        });
    }

    // True while no job waits or runs (for a test or a picture that waits
    // for the window to have its data).
    bool idle() const;

  private:
    void post(std::function<void(rights::RightsStore&)> job);
    void loop();

    rights::RightsStore store_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void(rights::RightsStore&)>> jobs_;
    bool running_ = false;
    bool stop_ = false;
    std::thread thread_;
};

} // namespace host::rights_window
