#include "entries/kesto_entries.h"

#include "lifecycle/module.h"
#include "suite/gua71/gua71.h"
#include "suite/kd71/kd71.h"
#include "suite/siblings/siblings.h"
#include "window/inspect.h"
#include "window/tree_window.h"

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

extern "C" void KESTO_TREEAPP() {
    TreeApp();
}

extern "C" void KESTO_INSPECT(KestoInspectVisitor visit, void* context) {
    if (visit)
        visit(CurrentRun(), context);
}
