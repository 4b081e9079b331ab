/*
 * Keeps mutex-guarded lists of what was started, what ended and what failed to start, fed by
 * callbacks that run on the platform's threads. An ended entry moves from the running list to the
 * ended list under one lock, so a reader finds it in one or the other. Each take function empties
 * its list as it hands it over, so an event is delivered once.
 */
#include "host/running.h"

#include "platform/observer.h"
#include "platform/threads.h"

#include <csignal>

namespace host {

// The platform's observer: runs on the thread that started or reaped.
struct RunningRegistry::Watch : platform::Observer {
    RunningRegistry& registry;
    explicit Watch(RunningRegistry& r) : registry(r) {}

    // Number 0 is not recorded, and a null name becomes an empty string. The current thread is the
    // starter here, not the new thread.
    void thread_started(const char* name, std::size_t, int number) override {
        if (number != 0)
            registry.started({Running::Kind::Procedure, name ? name : "", number,
                              platform::current_thread(), std::chrono::system_clock::now()});
    }
    void program_started(const std::string& file, int pid) override {
        registry.started({Running::Kind::Program, file, pid, platform::current_thread(),
                          std::chrono::system_clock::now()});
    }
    void program_ended(int pid, int wait_status) override {
        registry.ended(Running::Kind::Program, pid, wait_status);
    }
    // Only failures are used: a successful start is recorded by program_started, which has the
    // process id.
    void program_run(const std::string& file, const std::vector<std::string>&,
                     bool started) override {
        if (!started)
            registry.failed_to_start({file, platform::current_thread()});
    }
};

RunningRegistry::RunningRegistry(int main_thread)
    : main_thread_(main_thread), watch_(std::make_unique<Watch>(*this)) {
    // Callbacks may arrive as soon as this registration is made, so the mutex, the lists and
    // watch_ must exist already; their place before the registrations in the class ensures it.
    observer_ = platform::add_observer(*watch_);
    thread_end_ = platform::on_thread_end(
        [this] { ended(Running::Kind::Procedure, platform::current_thread()); });
}

// Defaulted here because destroying the unique_ptr needs the full definition of Watch.
RunningRegistry::~RunningRegistry() = default;

void RunningRegistry::started(Running r) {
    if (r.started_by == main_thread_)
        return; // a tree window of the host's own
    std::lock_guard lock(mutex_);
    running_.push_back(std::move(r));
}

void RunningRegistry::ended(Running::Kind kind, int id, int wait_status) {
    std::lock_guard lock(mutex_);
    // The kind is compared too, as a thread number may equal a process id: thread 12 ending must
    // not remove program 12. An id that is not listed, such as a main-thread start, is ignored.
    // The return must follow the erase, which invalidates the iterator.
    for (auto it = running_.begin(); it != running_.end(); ++it)
        if (it->kind == kind && it->id == id) {
            it->wait_status = wait_status;
            ended_.push_back(std::move(*it));
            running_.erase(it);
            return;
        }
}

std::vector<Running> RunningRegistry::running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

std::vector<Running> RunningRegistry::take_ended() {
    std::lock_guard lock(mutex_);
    return std::exchange(ended_, {});
}

void RunningRegistry::failed_to_start(FailedStart f) {
    if (f.started_by == main_thread_)
        return;
    std::lock_guard lock(mutex_);
    failed_starts_.push_back(std::move(f));
}

std::vector<FailedStart> RunningRegistry::take_failed_starts() {
    std::lock_guard lock(mutex_);
    return std::exchange(failed_starts_, {});
}

void RunningRegistry::tree_ended(int thread, int response) {
    std::lock_guard lock(mutex_);
    tree_ends_.push_back({thread, response});
}

std::vector<TreeEnd> RunningRegistry::take_tree_ends() {
    std::lock_guard lock(mutex_);
    return std::exchange(tree_ends_, {});
}

namespace {

// Counts the signals the system accepted, not the programs that ended; entries stay listed until
// program_ended reports them. The caller holds the mutex.
int signal_programs(const std::vector<Running>& running, int signal) {
    int sent = 0;
    for (const auto& r : running)
        if (r.kind == Running::Kind::Program && ::kill(r.id, signal) == 0)
            ++sent;
    return sent;
}

} // namespace

int RunningRegistry::terminate_programs() const {
    std::lock_guard lock(mutex_);
    return signal_programs(running_, SIGTERM);
}

void RunningRegistry::kill_programs() const {
    std::lock_guard lock(mutex_);
    signal_programs(running_, SIGKILL);
}

} // namespace host
