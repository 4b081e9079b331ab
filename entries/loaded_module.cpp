/*
 * Opens a shared library from the first candidate path that works and keeps its entries as
 * function pointers. A load ends either with the three required entries set or with the library
 * closed again. Closing clears the handle and the pointers together, and unloading then asks the
 * loader whether the library is still mapped.
 */
#include "entries/loaded_module.h"

#include "platform/install_paths.h"

#include <dlfcn.h>

namespace kesto {

LoadedModule::LoadedModule(std::vector<std::string> candidates)
    : candidates_(std::move(candidates)) {
    if (!candidates_.empty())
        path_ = candidates_.front();
}

bool LoadedModule::load(std::string& error) {
    if (handle_)
        return true;
    std::string why;
    for (const auto& c : candidates_) {
        // Clears any older error, so that the text read after a failed dlopen belongs to this
        // candidate.
        dlerror();
        if ((handle_ = dlopen(c.c_str(), RTLD_NOW | RTLD_LOCAL))) {
            path_ = c;
            break;
        }
        const char* e = dlerror();
        if (!why.empty())
            why += "; ";
        why += e ? std::string(e) : "cannot load " + c;
    }
    if (!handle_) {
        error = candidates_.empty() ? "no library to load" : why;
        return false;
    }
    auto find = [&](const char* name) -> void* {
        void* p = dlsym(handle_, name);
        if (!p && error.empty())
            error = path_ + " has no entry " + name;
        return p;
    };
    // find() records a reason only while error is empty, so text left by the caller would hide the
    // first missing entry.
    error.clear();
    init_ = reinterpret_cast<KestoInitEntry>(find("KESTO_INIT"));
    kill_ = reinterpret_cast<KestoPlainEntry>(find("KESTO_KILL"));
    treeapp_ = reinterpret_cast<KestoPlainEntry>(find("KESTO_TREEAPP"));
    if (!init_ || !kill_ || !treeapp_) {
        close();
        return false;
    }
    // Looked up without find(), because a module lacking this entry still loads, with snapshot_
    // null and no error.
    snapshot_ = reinterpret_cast<KestoSnapshotEntry>(dlsym(handle_, "KESTO_SNAPSHOT"));
    return true;
}

void LoadedModule::close() {
    if (!handle_)
        return;
    dlclose(handle_);
    handle_ = nullptr;
    init_ = nullptr;
    kill_ = nullptr;
    treeapp_ = nullptr;
    snapshot_ = nullptr;
}

bool LoadedModule::unload() {
    close();
    return !in_process(path_);
}

bool LoadedModule::in_process(const std::string& path) {
    // RTLD_NOLOAD maps nothing new, but a hit adds a reference, which the dlclose below gives
    // back.
    void* still = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!still)
        return false;
    dlclose(still);
    return true;
}

std::string module_beside_program() {
    return platform::module_library_path();
}

} // namespace kesto
