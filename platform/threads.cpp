#include "platform/threads.h"

#include "platform/callback_registry.h"
#include "platform/observer.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <dlfcn.h>
#include <exception>
#include <future>
#include <limits.h>
#include <map>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

struct ThreadSlot {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<Notification> notes;
};

std::mutex g_mutex;
std::condition_variable g_threads_done;
int g_next_number = 1;
int g_running = 0;
std::map<int, std::shared_ptr<ThreadSlot>>& slots() {
    static std::map<int, std::shared_ptr<ThreadSlot>> map;
    return map;
}
// A hook is shared with the runs of it in progress, so that one that releases
// its own registration goes only when it returns.
using Hook = std::shared_ptr<const std::function<void()>>;
using Hooks = detail::CallbackRegistry<Hook>;
Hooks& start_hooks() {
    static Hooks registry;
    return registry;
}
Hooks& end_hooks() {
    static Hooks registry;
    return registry;
}

// Runs the hooks among `numbers` that are still registered, in order.
void run_hooks(Hooks& hooks, const std::vector<std::uint64_t>& numbers) {
    for (auto number : numbers)
        hooks.call(number, [](const Hook& hook) { (*hook)(); });
}
std::function<bool()> g_gate;

thread_local int t_number = 0;
thread_local int t_parent = 0;

int assign_number() {
    std::lock_guard lock(g_mutex);
    int n = g_next_number++;
    slots()[n] = std::make_shared<ThreadSlot>();
    return n;
}

std::shared_ptr<ThreadSlot> slot(int n) {
    std::lock_guard lock(g_mutex);
    auto it = slots().find(n);
    return it == slots().end() ? nullptr : it->second;
}

struct StartArgs {
    std::function<void()> body;
    int number;
    std::string name;
    int parent;
    // Set by the starting thread once the observers have seen the start.
    std::future<void> observed;
};

// Counts a started thread as finished only when nothing of it remains to run:
// created first on the thread, it is the last of its thread-local objects to
// be destroyed, after those of the procedure and after the procedure's own
// arguments, so whoever waits in wait_threads() may then unload or exit.
struct FinishMark {
    int number = 0;
    ~FinishMark() {
        std::lock_guard lock(g_mutex);
        slots().erase(number);
        --g_running;
        // Under the lock: a waiter cannot return (and the process end) before
        // this thread is done with the condition variable.
        g_threads_done.notify_all();
    }
};

std::atomic<ThreadFailureHandler> g_failure_handler{nullptr};

void* thread_main(void* p) {
    thread_local FinishMark finish;
    std::unique_ptr<StartArgs> args(static_cast<StartArgs*>(p));
    finish.number = args->number;
    t_number = args->number;
    t_parent = args->parent;
    // Nothing of the procedure runs, and so nothing of it ends, before every
    // observer has seen its start.
    args->observed.wait();
    // The hooks registered now are the thread's; each runs only if it is still
    // registered when its turn comes. The end hooks are taken first, so that a
    // pair registered start hook first is never taken end hook alone.
    const auto ends = end_hooks().registered();
    const auto starts = start_hooks().registered();
    // One procedure must never take the process down: catch at the edge.
    try {
        run_hooks(start_hooks(), starts);
        args->body();
    } catch (const std::exception& e) {
        if (auto handler = g_failure_handler.load())
            handler(args->number, args->name.c_str(), e.what());
    } catch (...) {
        if (auto handler = g_failure_handler.load())
            handler(args->number, args->name.c_str(), "");
    }
    try {
        run_hooks(end_hooks(), ends);
    } catch (...) {
    }
    return nullptr;
}

// What glibc takes out of a thread's stack for itself (its static TLS and
// thread descriptor). __pthread_get_minstack reports that plus
// PTHREAD_STACK_MIN and a page; without it, allow a page.
std::size_t stack_overhead(const pthread_attr_t* attr, std::size_t page) {
    using MinStack = std::size_t (*)(const pthread_attr_t*);
    static auto fn = reinterpret_cast<MinStack>(dlsym(RTLD_DEFAULT, "__pthread_get_minstack"));
    if (!fn)
        return page;
    std::size_t min = fn(attr), fixed = static_cast<std::size_t>(PTHREAD_STACK_MIN) + page;
    return min > fixed ? min - fixed : 0;
}

} // namespace

int register_current_thread() {
    if (t_number == 0)
        t_number = assign_number();
    return t_number;
}

int current_thread() {
    return register_current_thread();
}

int starting_thread() {
    return t_parent;
}

int start(const Procedure& proc, std::size_t stack_bytes) {
    auto entry = proc.entry;
    return start([entry] { entry(); }, stack_bytes, proc.name);
}

int start(std::function<void()> body, std::size_t stack_bytes, const char* name) {
    register_current_thread();
    std::function<bool()> gate;
    {
        std::lock_guard lock(g_mutex);
        gate = g_gate;
    }
    int number = 0;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // glibc takes its TLS out of the stack it is given: add that, so the
    // procedure gets what it asked for, then round up as the OS demands.
    std::size_t overhead = stack_overhead(&attr, page);
    std::size_t size =
        std::max(stack_bytes + overhead, static_cast<std::size_t>(PTHREAD_STACK_MIN));
    size = (size + page - 1) / page * page;
    bool sized = stack_bytes <= SIZE_MAX / 2 && pthread_attr_setstacksize(&attr, size) == 0;
    std::promise<void> observed;
    if (sized && (!gate || gate())) {
        number = assign_number();
        auto* args = new StartArgs{std::move(body), number, name ? name : "", current_thread(),
                                   observed.get_future()};
        {
            std::lock_guard lock(g_mutex);
            ++g_running;
        }
        pthread_t tid;
        if (pthread_create(&tid, &attr, thread_main, args) != 0) {
            delete args;
            std::lock_guard lock(g_mutex);
            slots().erase(number);
            --g_running;
            number = 0;
        }
    }
    pthread_attr_destroy(&attr);
    std::size_t stack = stack_bytes;
    detail::for_each_observer([&](Observer& o) { o.thread_started(name, stack, number); });
    if (number != 0)
        observed.set_value();
    return number;
}

std::size_t current_stack_size() {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0)
        return 0;
    std::size_t size = 0;
    pthread_attr_getstacksize(&attr, &size);
    pthread_attr_destroy(&attr);
    return size;
}

int running_threads() {
    std::lock_guard lock(g_mutex);
    return g_running;
}

bool wait_threads(int ms) {
    std::unique_lock lock(g_mutex);
    auto done = [] { return g_running == 0; };
    if (ms < 0) {
        g_threads_done.wait(lock, done);
        return true;
    }
    return g_threads_done.wait_for(lock, std::chrono::milliseconds(ms), done);
}

Registration on_thread_start(std::function<void()> hook) {
    return start_hooks().add(std::make_shared<const std::function<void()>>(std::move(hook)));
}

Registration on_thread_end(std::function<void()> hook) {
    return end_hooks().add(std::make_shared<const std::function<void()>>(std::move(hook)));
}

void set_thread_start_gate(std::function<bool()> gate) {
    std::lock_guard lock(g_mutex);
    g_gate = std::move(gate);
}

bool notify(int thread, std::int32_t code, std::int32_t param) {
    auto s = slot(thread);
    if (s) {
        {
            std::lock_guard lock(s->mutex);
            s->notes.push_back({code, param, current_thread()});
        }
        s->cv.notify_all();
    }
    detail::for_each_observer([&](Observer& o) { o.notified(thread, code, param); });
    return s != nullptr;
}

std::optional<Notification> take_notification(int ms) {
    auto s = slot(current_thread());
    if (!s)
        return std::nullopt;
    std::unique_lock lock(s->mutex);
    auto ready = [&] { return !s->notes.empty(); };
    if (ms < 0)
        s->cv.wait(lock, ready);
    else if (ms > 0)
        s->cv.wait_for(lock, std::chrono::milliseconds(ms), ready);
    if (s->notes.empty())
        return std::nullopt;
    auto n = s->notes.front();
    s->notes.pop_front();
    return n;
}

void set_thread_failure_handler(ThreadFailureHandler handler) { g_failure_handler = handler; }

void report_thread_failure_on_stderr(int number, const char* name, const char* what) {
    if (what && *what)
        std::fprintf(stderr, "thread %d (%s) ended by an exception: %s\n", number, name, what);
    else
        std::fprintf(stderr, "thread %d (%s) ended by an exception\n", number, name);
}

} // namespace platform
