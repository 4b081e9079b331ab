// The shared library's load and unload are the module's: its own objects
// first, then the resources it registers with the platform (the tree
// window's definition and the module's images); unload takes them back in
// the reverse order.

#include "lifecycle/module.h"
#include "resources/module_images.h"
#include "window/tree_window_definition.h"

namespace kesto {
namespace {

// A static object rather than constructor/destructor attributes: its
// destructor is registered after everything the load first used (the
// journal, the platform's registries), so at process exit it runs before
// those are destroyed, and at dlclose it runs as the library goes.
struct ModuleLifetime {
    ModuleLifetime() {
        load_module_objects();
        register_tree_window();
        register_module_images();
    }
    ~ModuleLifetime() {
        unregister_module_images();
        unregister_tree_window();
        unload_module_objects();
    }
    ModuleLifetime(const ModuleLifetime&) = delete;
    ModuleLifetime& operator=(const ModuleLifetime&) = delete;
};
ModuleLifetime g_lifetime;

} // namespace
} // namespace kesto
