#pragma once
// Observers of what the platform does on behalf of modules, for journals,
// transcripts and hosts. Callbacks run on the thread that did the thing.

#include "platform/display.h"
#include "platform/export.h"
#include "platform/message_box.h"
#include "platform/registration.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

class Observer {
  public:
    virtual ~Observer() = default;
    virtual void thread_started(const char* /*name*/, std::size_t /*stack*/, int /*number*/) {}
    virtual void program_run(const std::string& /*file*/, const std::vector<std::string>& /*args*/,
                             bool /*started*/) {}
    // A program that run_program started, with its process id, and the end of
    // that process when its reaper collects it (on the reaper's thread), with
    // its wait status (as waitpid gives it: WIFEXITED, WEXITSTATUS...).
    virtual void program_started(const std::string& /*file*/, int /*pid*/) {}
    virtual void program_ended(int /*pid*/, int /*wait_status*/) {}
    virtual void notified(int /*thread*/, std::int32_t /*code*/, std::int32_t /*param*/) {}
    virtual void message_box(const MessageBox& /*box*/, Button /*answer*/) {}
    virtual void visibility(WindowId /*id*/, const std::string& /*resource*/, bool /*visible*/) {}
    // A window's loop took input from its queue (before turning it into an
    // event), or an event that another thread posted to it; on the owning
    // thread, in the order the window handles them.
    virtual void input_taken(WindowId /*id*/, const std::string& /*resource*/,
                             const Input& /*input*/) {}
    virtual void posted_event_taken(WindowId /*id*/, const std::string& /*resource*/,
                                    std::int32_t /*event*/, int /*control*/) {}
};

// Adds an observer until the registration goes. The observer must outlive it.
// Once release returns, the observer is called no more and no call to it is
// still running on another thread (release waits for those, so it must not be
// made while holding anything such a call waits for); a callback may release
// its own registration, or add and release others, on its own thread.
KESTO_EXPORT Registration add_observer(Observer& observer);

namespace detail {
void for_each_observer(const std::function<void(Observer&)>& call);
} // namespace detail

} // namespace platform
