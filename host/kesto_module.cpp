/*
 * Opens the first of two candidate paths that loads, looks up the three entries and hands back an
 * object that owns the handle until its destructor closes it. A failure at either stage gives
 * nullptr and leaves the reason in *error, which is emptied on success.
 */
#include "host/kesto_module.h"

#include <dlfcn.h>

namespace host {

std::unique_ptr<KestoModule> KestoModule::load(const std::string& exe_dir, std::string* error) {
    const std::string candidates[] = {"libkesto.so", exe_dir + "/../lib/libkesto.so"};
    void* handle = nullptr;
    std::string path, why;
    for (const auto& c : candidates) {
        // RTLD_NOW: a missing symbol shows now, not in the middle of a session.
        handle = ::dlopen(c.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle) {
            path = c;
            break;
        }
        const char* e = ::dlerror();
        if (!why.empty())
            why += "; ";
        why += e ? std::string(e) : "cannot load " + c;
    }
    if (!handle) {
        *error = why;
        return nullptr;
    }

    std::unique_ptr<KestoModule> m(new KestoModule);
    m->handle_ = handle;
    m->path_ = path;
    auto find = [&](const char* name) {
        void* p = ::dlsym(handle, name);
        if (!p)
            *error = path + " has no entry " + name;
        return p;
    };
    m->init_ = reinterpret_cast<InitFn>(find("KESTO_INIT"));
    m->kill_ = reinterpret_cast<VoidFn>(find("KESTO_KILL"));
    m->tree_app_ = reinterpret_cast<VoidFn>(find("KESTO_TREEAPP"));
    // Returning here destroys m, and its destructor closes the handle. *error names the last entry
    // not found, as each failed lookup overwrites the one before.
    if (!m->init_ || !m->kill_ || !m->tree_app_)
        return nullptr;
    error->clear();
    return m;
}

KestoModule::~KestoModule() {
    if (handle_)
        ::dlclose(handle_);
}

} // namespace host
