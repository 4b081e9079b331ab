#include "lifecycle/module.h"

#include "platform/threads.h"
#include "suite/common/journal.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <utility>
#include <vector>

namespace kesto {

platform::ErrorClass* ModuleErrors = nullptr;
platform::INIClass* ModuleSettings = nullptr;
std::uint8_t InitDone = 0;
std::uint8_t KillDone = 0;

namespace {

// Each step of load, unload and the thread hooks is journalled so that the
// order can be checked from outside.
void step(const char* what, const char* object) {
    suite::Entry e;
    e.kind = suite::Entry::Kind::Lifecycle;
    e.module = "KESTO";
    e.operation = what;
    e.args.push_back(suite::Arg::word(object));
    suite::journal().record(std::move(e));
}

struct ThreadStatus {
    ThreadStatus() { step("build", "ModuleErrorStatus"); }
    ~ThreadStatus() { step("destroy", "ModuleErrorStatus"); }
    platform::ErrorStatusClass status;
};

// Per-thread error statuses. The thread-local slot is a plain pointer: a
// thread_local with a destructor would keep the C++ runtime from ever
// unloading the library, since it must stay mapped for that destructor. The
// statuses are owned here instead: a platform thread's goes with the thread's
// end hook, any other thread's with the key's destructor, and whatever is
// left (the loading thread's among them) goes at unload.
thread_local ThreadStatus* t_status = nullptr;
std::mutex g_status_mutex;
pthread_key_t g_status_key;
bool g_status_key_made = false;

// Everything the module owns from load to unload. Held by a plain pointer:
// the library's load and unload (in entries/) decide when it comes and goes,
// not the order in which the library's static objects are destroyed.
struct ModuleObjects {
    std::optional<platform::TranslatorClass> translator;
    std::optional<platform::ErrorClass> default_errors;
    std::optional<platform::INIClass> default_settings;
    platform::Registration thread_start_hook;
    platform::Registration thread_end_hook;
    std::vector<ThreadStatus*> statuses; // under g_status_mutex
};
ModuleObjects* g_objects = nullptr;

void forget_status(ThreadStatus* s) {
    std::lock_guard lock(g_status_mutex);
    if (g_objects)
        std::erase(g_objects->statuses, s);
}

void destroy_thread_status() {
    if (!t_status)
        return;
    ThreadStatus* s = std::exchange(t_status, nullptr);
    if (g_status_key_made)
        pthread_setspecific(g_status_key, nullptr);
    forget_status(s);
    delete s;
}

// A thread that the platform did not start ends without the end hook.
void status_key_destructor(void* p) {
    auto* s = static_cast<ThreadStatus*>(p);
    forget_status(s);
    delete s;
}

void destroy_all_statuses() {
    std::vector<ThreadStatus*> left;
    {
        std::lock_guard lock(g_status_mutex);
        left.swap(g_objects->statuses);
    }
    t_status = nullptr;
    for (auto* s : left)
        delete s;
}

} // namespace

void load_module_objects() {
    g_objects = new ModuleObjects;
    auto& o = *g_objects;
    // The run-time support: per-thread data, starting with the loading thread's.
    g_status_key_made = pthread_key_create(&g_status_key, status_key_destructor) == 0;
    ModuleErrorStatus();
    o.thread_start_hook = platform::on_thread_start([] { ModuleErrorStatus(); });
    o.thread_end_hook = platform::on_thread_end([] { destroy_thread_status(); });

    step("build", "ModuleTranslator");
    o.translator.emplace();
    step("build", "DefaultErrors");
    o.default_errors.emplace();
    step("build", "DefaultSettings");
    o.default_settings.emplace();
    step("init", "DefaultErrors");
    o.default_errors->Init(&ModuleErrorStatus());
    step("init", "DefaultSettings");
    o.default_settings->Init("KESTO.INI", 0, 0);
    ModuleSettings = &*o.default_settings;
    ModuleErrors = &*o.default_errors;
    step("init", "ModuleTranslator");
    o.translator->Init();
    suite::journal().name_object(&*o.default_errors, "default");
    suite::journal().name_object(&*o.default_settings, "default");
}

void unload_module_objects() {
    auto& o = *g_objects;
    // Only the module's own objects are shut down, whatever is in force.
    step("kill", "ModuleTranslator");
    o.translator->Kill();
    step("kill", "DefaultSettings");
    o.default_settings->Kill();
    step("clear", "ModuleSettings");
    ModuleSettings = nullptr;
    step("clear", "ModuleErrors");
    ModuleErrors = nullptr;
    step("destroy", "DefaultSettings");
    suite::journal().name_object(&*o.default_settings, "object");
    o.default_settings.reset();
    step("destroy", "DefaultErrors");
    suite::journal().name_object(&*o.default_errors, "object");
    o.default_errors.reset();
    step("destroy", "ModuleTranslator");
    o.translator.reset();

    // The run-time support ends: no hook or key of the module may outlive it.
    o.thread_start_hook.reset();
    o.thread_end_hook.reset();
    if (g_status_key_made)
        pthread_key_delete(g_status_key);
    g_status_key_made = false;
    destroy_all_statuses();
    delete std::exchange(g_objects, nullptr);
}

platform::TranslatorClass& ModuleTranslator() {
    return *g_objects->translator;
}
platform::ErrorClass& DefaultErrors() {
    return *g_objects->default_errors;
}
platform::INIClass& DefaultSettings() {
    return *g_objects->default_settings;
}

platform::ErrorStatusClass& ModuleErrorStatus() {
    if (!t_status) {
        auto* s = new ThreadStatus;
        {
            std::lock_guard lock(g_status_mutex);
            g_objects->statuses.push_back(s);
        }
        if (g_status_key_made)
            pthread_setspecific(g_status_key, s);
        t_status = s;
    }
    return t_status->status;
}

} // namespace kesto
