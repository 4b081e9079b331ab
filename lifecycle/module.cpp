#include "lifecycle/module.h"

#include "platform/threads.h"
#include "resources/module_images.h"
#include "suite/common/journal.h"
#include "suite/gua71/gua71.h"
#include "suite/kd71/kd71.h"
#include "suite/siblings/siblings.h"
#include "window/tree_window_definition.h"

#include <optional>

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

thread_local std::optional<ThreadStatus> t_status;

void module_load() {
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

    g_thread_start_hook = platform::on_thread_start([] { ModuleErrorStatus(); });
    g_thread_end_hook = platform::on_thread_end([] { t_status.reset(); });
    register_tree_window();
    register_module_images();
}

void module_unload() {
    platform::remove_thread_hook(g_thread_start_hook);
    platform::remove_thread_hook(g_thread_end_hook);
    unregister_module_images();
    unregister_tree_window();
    step("kill", "ModuleTranslator");
    g_translator->Kill();
    step("kill", "DefaultSettings");
    g_default_settings->Kill();
    ModuleSettings = nullptr;
    ModuleErrors = nullptr;
    step("destroy", "DefaultSettings");
    suite::journal().name_object(&*g_default_settings, "object");
    g_default_settings.reset();
    step("destroy", "DefaultErrors");
    suite::journal().name_object(&*g_default_errors, "object");
    g_default_errors.reset();
    step("destroy", "ModuleTranslator");
    g_translator.reset();
}

// The shared library's load and unload are the module's.
[[gnu::constructor]] void on_load() {
    module_load();
}
[[gnu::destructor]] void on_unload() {
    module_unload();
}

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
    if (!t_status)
        t_status.emplace();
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
