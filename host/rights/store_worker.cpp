/*
 * Passes jobs to one thread and their answers back to the GUI thread through two queues under one
 * mutex. post starts the take_ timer, which looks for answers every 10 ms until no job or answer
 * is left. wake_ serves both the thread waiting for jobs and the destructor waiting for the
 * running one.
 */
#include "host/rights/store_worker.h"

namespace host::rights_window {

StoreWorker::StoreWorker(rights::RightsStore store)
    : store_(std::move(store)), thread_([this] { loop(); }) {
    take_.setInterval(10);
    QObject::connect(&take_, &QTimer::timeout, [this] { take_answers(); });
}

StoreWorker::~StoreWorker() {
    {
        std::unique_lock lock(mutex_);
        stop_ = true;
        jobs_.clear();
        wake_.notify_all();
        // Waiting releases the mutex, which loop needs to clear running_.
        if (!wake_.wait_for(lock, kEndGrace, [this] { return !running_; }))
            store_.abandon();
    }
    thread_.join();
}

bool StoreWorker::idle() const {
    std::lock_guard lock(mutex_);
    return jobs_.empty() && !running_ && answers_.empty();
}

void StoreWorker::post(std::function<void(rights::RightsStore&)> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
    if (!take_.isActive())
        take_.start();
}

void StoreWorker::answered(std::function<void()> answer) {
    std::lock_guard lock(mutex_);
    answers_.push_back(std::move(answer));
}

// Each answer runs outside the lock: it may give the worker new jobs.
void StoreWorker::take_answers() {
    for (;;) {
        std::function<void()> answer;
        {
            std::lock_guard lock(mutex_);
            if (answers_.empty()) {
                if (jobs_.empty() && !running_)
                    take_.stop();
                return;
            }
            answer = std::move(answers_.front());
            answers_.pop_front();
        }
        answer();
    }
}

void StoreWorker::loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
        if (stop_)
            return;
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        running_ = true;
        // The job runs unlocked because it takes the same mutex in answered. Its answer is queued
        // before running_ is cleared, so idle does not report true in between.
        lock.unlock();
        job(store_);
        lock.lock();
        running_ = false;
        wake_.notify_all(); // a destructor may be waiting for the job's end
    }
}

} // namespace host::rights_window
