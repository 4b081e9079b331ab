#pragma once
// The rights window's store work, off the GUI thread: one thread of its own
// runs the jobs in the order they were given, each with the store; a job's
// answer waits in the worker's own queue until the GUI thread takes it (a
// timer there, running while anything is under way) and hands it to the
// object that asked, unless that object is gone by then. Jobs are given and
// answers taken on the GUI thread only. Destroying the worker drops the jobs
// not yet begun and lets the one that is running end; one still running
// after a moment waits on a server the network no longer reaches, and its
// wait is ended (RightsStore::abandon) so that closing is not held by it.

#include "suite/rights/rights_store.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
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

    // Runs JOB on the worker's thread; then DONE with its answer on the GUI
    // thread, if RECEIVER is still there.
    template <class Answer>
    void run(QObject* receiver, std::function<Answer(rights::RightsStore&)> job,
             std::function<void(Answer)> done) {
        QPointer<QObject> to(receiver);
        post([this, to, job = std::move(job), done = std::move(done)](rights::RightsStore& store) {
            auto answer = std::make_shared<Answer>(job(store));
            answered([to, done, answer] {
                if (to)
                    done(std::move(*answer));
            });
        });
    }

    // True while no job waits, runs or has an answer not yet taken (for a
    // test or a picture that waits for the window to have its data).
    bool idle() const;

  private:
    void post(std::function<void(rights::RightsStore&)> job);
    void answered(std::function<void()> answer);
    void take_answers();
    void loop();

    rights::RightsStore store_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void(rights::RightsStore&)>> jobs_;
    std::deque<std::function<void()>> answers_;
    bool running_ = false;
    bool stop_ = false;
    static constexpr std::chrono::milliseconds kEndGrace{250};
    QTimer take_; // on the GUI thread
    std::thread thread_;
};

} // namespace host::rights_window
