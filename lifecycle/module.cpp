#include "lifecycle/module.h"

#include "platform/threads.h"
#include "resources/module_images.h"
#include "suite/common/journal.h"
#include "suite/gua71/gua71.h"
#include "suite/kd71/kd71.h"
#include "suite/siblings/siblings.h"
#include "window/tree_window_definition.h"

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

std::optional<platform::TranslatorClass> g_translator;
std::optional<platform::ErrorClass> g_default_errors;
std::optional<platform::INIClass> g_default_settings;
int g_thread_start_hook = 0;
int g_thread_end_hook = 0;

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
std::vector<ThreadStatus*> g_statuses;
pthread_key_t g_status_key;
bool g_status_key_made = false;

void forget_status(ThreadStatus* s) {
    std::lock_guard lock(g_status_mutex);
    std::erase(g_statuses, s);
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
        left.swap(g_statuses);
    }
    t_status = nullptr;
    for (auto* s : left)
        delete s;
}

void module_load() {
    // The run-time support: per-thread data, starting with the loading thread's.
    g_status_key_made = pthread_key_create(&g_status_key, status_key_destructor) == 0;
    ModuleErrorStatus();
    g_thread_start_hook = platform::on_thread_start([] { ModuleErrorStatus(); });
    g_thread_end_hook = platform::on_thread_end([] { destroy_thread_status(); });

    step("build", "ModuleTranslator");
    g_translator.emplace();
    step("build", "DefaultErrors");
    g_default_errors.emplace();
    step("build", "DefaultSettings");
    g_default_settings.emplace();
    step("init", "DefaultErrors");
    g_default_errors->Init(&ModuleErrorStatus());
    step("init", "DefaultSettings");
    g_default_settings->Init("KESTO.INI", 0, 0);
    ModuleSettings = &*g_default_settings;
    ModuleErrors = &*g_default_errors;
    step("init", "ModuleTranslator");
    g_translator->Init();
    suite::journal().name_object(&*g_default_errors, "default");
    suite::journal().name_object(&*g_default_settings, "default");

    register_tree_window();
    register_module_images();
}

void module_unload() {
    unregister_module_images();
    unregister_tree_window();
    // Only the module's own objects are shut down, whatever is in force.
    step("kill", "ModuleTranslator");
    g_translator->Kill();
    step("kill", "DefaultSettings");
    g_default_settings->Kill();
    step("clear", "ModuleSettings");
    ModuleSettings = nullptr;
    step("clear", "ModuleErrors");
    ModuleErrors = nullptr;
    step("destroy", "DefaultSettings");
    suite::journal().name_object(&*g_default_settings, "object");
    g_default_settings.reset();
    step("destroy", "DefaultErrors");
    suite::journal().name_object(&*g_default_errors, "object");
    g_default_errors.reset();
    step("destroy", "ModuleTranslator");
    g_translator.reset();

    // The run-time support ends: no hook or key of the module may outlive it.
    platform::remove_thread_hook(g_thread_start_hook);
    platform::remove_thread_hook(g_thread_end_hook);
    if (g_status_key_made)
        pthread_key_delete(g_status_key);
    g_status_key_made = false;
    destroy_all_statuses();
}

// The shared library's load and unload are the module's. A static object
// rather than constructor/destructor attributes: its destructor is
// registered after everything that module_load first used (the journal, the
// platform's registries), so at process exit it runs before those are
// destroyed, and at dlclose it runs as the library goes.
struct ModuleLifetime {
    ModuleLifetime() { module_load(); }
    ~ModuleLifetime() { module_unload(); }
    ModuleLifetime(const ModuleLifetime&) = delete;
    ModuleLifetime& operator=(const ModuleLifetime&) = delete;
};
ModuleLifetime g_lifetime;

} // namespace

platform::TranslatorClass& ModuleTranslator() {
    return *g_translator;
}
platform::ErrorClass& DefaultErrors() {
    return *g_default_errors;
}
platform::INIClass& DefaultSettings() {
    return *g_default_settings;
}

platform::ErrorStatusClass& ModuleErrorStatus() {
    if (!t_status) {
        auto* s = new ThreadStatus;
        {
            std::lock_guard lock(g_status_mutex);
            g_statuses.push_back(s);
        }
        if (g_status_key_made)
            pthread_setspecific(g_status_key, s);
        t_status = s;
    }
    return t_status->status;
}

} // namespace kesto

using namespace kesto;

extern "C" void KESTO_INIT(platform::ErrorClass* errors, platform::INIClass* settings) {
    if (InitDone == 1)
        return;
    InitDone = 1;
    if (errors)
        ModuleErrors = errors;
    if (settings)
        ModuleSettings = settings;
    // Every file manager of the calling thread reports through the handler in force.
    for (auto* manager : kd71::file_managers())
        manager->SetErrors(ModuleErrors);
    // The dependent modules get the arguments exactly as received.
    KD71_INIT(errors, settings);
    HAROBEL_INIT(errors, settings);
    VORAN_INIT(errors, settings);
    GUA71_INIT(errors, settings);
    FAMUR_INIT(errors, settings);
    KWEL_INIT(errors, settings);
    PAWIT_INIT(errors, settings);
    DUNEK_INIT(errors, settings);
}

extern "C" void KESTO_KILL() {
    if (KillDone == 1)
        return;
    KillDone = 1;
    // Same order as KESTO_INIT, not reversed.
    KD71_KILL();
    HAROBEL_KILL();
    VORAN_KILL();
    GUA71_KILL();
    FAMUR_KILL();
    KWEL_KILL();
    PAWIT_KILL();
    DUNEK_KILL();
}
