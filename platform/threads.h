#pragma once
// Platform threads. Threads are numbered: the first thread that registers (the
// host's main thread) is 1, and each thread started here gets the next
// number. A procedure starts on a new thread with the stack size asked for,
// rounded up only as far as the OS demands; anything it throws is caught at
// the thread's edge. Each thread has a queue of notifications (code,
// parameter) that others send it.

#include "platform/export.h"
#include "platform/registration.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace platform {

// A named procedure that can be started on a thread.
struct Procedure {
    const char* name; // "BROK:BRWPSAD"
    void (*entry)();
};

// Registers the calling thread if it has no number yet; returns its number.
KESTO_EXPORT int register_current_thread();
// The calling thread's number (registering it if needed).
KESTO_EXPORT int current_thread();
// The number of the thread that started the calling one here (0: none).
KESTO_EXPORT int starting_thread();

// Starts `proc` on a new thread with a stack of at least `stack_bytes`.
// Returns the new thread's number, 0 when it could not be started.
KESTO_EXPORT int start(const Procedure& proc, std::size_t stack_bytes);
KESTO_EXPORT int start(std::function<void()> body, std::size_t stack_bytes, const char* name = "");

// The stack size the calling thread got (0 when unknown).
KESTO_EXPORT std::size_t current_stack_size();
// Number of platform-started threads still running.
KESTO_EXPORT int running_threads();
// Waits until no platform-started thread runs (ms < 0: forever); false on timeout.
KESTO_EXPORT bool wait_threads(int ms);

// Hooks run on every platform-started thread at its start and end, until
// the registration goes (a module that unloads lets its hooks go with it).
// A thread runs the hooks that were registered when it started and still are
// when their turn comes. Once release returns, the hook is run no more and no
// run of it is still going on another thread (release waits for those, so it
// must not be made while holding anything a hook waits for), and the hook
// itself is gone unless it is running on the releasing thread: a hook may
// release its own registration, or add and release others.
KESTO_EXPORT Registration on_thread_start(std::function<void()> hook);
KESTO_EXPORT Registration on_thread_end(std::function<void()> hook);

// Whether starts may happen (a hook for tests that simulate a failing OS).
KESTO_EXPORT void set_thread_start_gate(std::function<bool()> gate);

// Told when a started thread's procedure ends by an exception, which the
// thread's edge catches so that one procedure cannot take the process down:
// its number, its name and the exception's text ("" when it is not a
// std::exception). A program installs one at its start, before any thread
// is started; without one the exception is dropped. The library itself
// writes nowhere.
using ThreadFailureHandler = void (*)(int number, const char* name, const char* what);
KESTO_EXPORT void set_thread_failure_handler(ThreadFailureHandler handler);
// A handler for programs: one line on standard error.
KESTO_EXPORT void report_thread_failure_on_stderr(int number, const char* name, const char* what);

struct Notification {
    std::int32_t code = 0;
    std::int32_t param = 0;
    int from_thread = 0;
};
// Queues a notification for a thread; false when no such thread is registered.
KESTO_EXPORT bool notify(int thread, std::int32_t code, std::int32_t param);
// Takes the calling thread's next notification, waiting up to ms (0: no wait, <0 forever).
KESTO_EXPORT std::optional<Notification> take_notification(int ms = 0);

} // namespace platform
