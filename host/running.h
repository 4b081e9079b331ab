#pragma once
// What the tree windows started and is still running: the procedures (each
// on its own platform thread) and the programs (each a process), with who
// started them and since when. Filled from the platform's observer (thread
// and program starts, program ends) and its thread-end hook on whatever
// thread did the thing; read by the host's window on the GUI thread. The
// ends of tree windows' own threads come here too, with the response their
// window procedure left, so the host can say at once why a window was not
// shown. Also ends what is still running when the host quits: programs get
// SIGTERM, windows are closed by the host window itself.

#include "platform/registration.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace host {

struct Running {
    enum class Kind { Procedure, Program };
    Kind kind = Kind::Procedure;
    std::string name;   // "BROK:BRWPSAD", "Tovak.exe"
    int id = 0;         // the thread's number or the process id
    int started_by = 0; // the thread of the tree window that started it
    std::chrono::system_clock::time_point since;
    int wait_status = 0; // a program that ended: how (waitpid's status)
};

// A program that could not be started at all.
struct FailedStart {
    std::string name; // "Tovak.exe"
    int started_by = 0;
};

// A tree window's thread that ended, and the window procedure's response.
struct TreeEnd {
    int thread = 0;
    int response = 0;
};

class RunningRegistry {
  public:
    // Watches the platform from now until the registry goes. MAIN_THREAD is
    // the host's own thread: what it starts (the tree windows) is not listed.
    explicit RunningRegistry(int main_thread);
    ~RunningRegistry();
    RunningRegistry(const RunningRegistry&) = delete;
    RunningRegistry& operator=(const RunningRegistry&) = delete;

    // The procedures and programs still running, oldest first.
    std::vector<Running> running() const;
    // Those that ended since the last call, oldest first.
    std::vector<Running> take_ended();

    // Programs that could not be started since the last call, oldest first.
    std::vector<FailedStart> take_failed_starts();

    // Called on a tree window's thread when its window procedure returned.
    void tree_ended(int thread, int response);
    std::vector<TreeEnd> take_tree_ends();

    // Asks every program still running to end (SIGTERM); how many were asked.
    int terminate_programs() const;
    // Kills every program still running (SIGKILL).
    void kill_programs() const;

    // For the observer and the hook.
    void started(Running r);
    void ended(Running::Kind kind, int id, int wait_status = 0);
    void failed_to_start(FailedStart f);

  private:
    const int main_thread_;
    mutable std::mutex mutex_;
    std::vector<Running> running_, ended_;
    std::vector<TreeEnd> tree_ends_;
    std::vector<FailedStart> failed_starts_;
    struct Watch;
    std::unique_ptr<Watch> watch_; // goes after the registrations that call it
    platform::Registration observer_, thread_end_;
};

} // namespace host
