/*
 * Opens the shared library at a given path, resolves its entries into callable pointers and tells,
 * on closing, whether the library really left the process. load() has to succeed before a pointer
 * is called, and unload() sets them back to null.
 */
#include "tools/kesto_scenario/module.h"

#include <dlfcn.h>
#include <filesystem>

namespace scenario {

bool Module::load(std::string& error) {
    if (handle_)
        return true;
    // Clears an older error, so that the dlerror() below can only speak of this dlopen.
    dlerror();
    handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* why = dlerror();
        error = "cannot load " + path_ + ": " + (why ? why : "unknown error");
        return false;
    }
    init = reinterpret_cast<decltype(init)>(dlsym(handle_, "KESTO_INIT"));
    kill = reinterpret_cast<decltype(kill)>(dlsym(handle_, "KESTO_KILL"));
    treeapp = reinterpret_cast<decltype(treeapp)>(dlsym(handle_, "KESTO_TREEAPP"));
    inspect = reinterpret_cast<decltype(inspect)>(dlsym(handle_, "KESTO_INSPECT"));
    // inspect may stay null. If another entry is missing, the library is closed again, so loaded()
    // is false after a failed load.
    if (!init || !kill || !treeapp) {
        error = path_ + " lacks KESTO_INIT, KESTO_KILL or KESTO_TREEAPP";
        unload();
        return false;
    }
    return true;
}

bool Module::unload() {
    if (!handle_)
        return true;
    dlclose(handle_);
    handle_ = nullptr;
    init = nullptr;
    kill = nullptr;
    treeapp = nullptr;
    inspect = nullptr;
    // Still mapped: the loader kept it (something pins the library).
    if (void* again = dlopen(path_.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
        // The RTLD_NOLOAD open took one more reference, which has to be given back.
        dlclose(again);
        return false;
    }
    return true;
}

std::string module_path_beside_program() {
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return "libkesto.so";
    return (self.parent_path().parent_path() / "lib" / "libkesto.so").string();
}

} // namespace scenario
