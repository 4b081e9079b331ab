#pragma once
// libkesto.so as a host loads it: opened with dlopen (RTLD_NOW, so a missing
// symbol shows at load and not in the middle of a session), its entries found
// by name with dlsym, and closed again with dlclose. The one loader of the
// module for the host, the scenario tool, the tests and the benchmarks.
//
// Each load is a fresh copy of the module (its own objects, its own
// once-only KESTO_INIT and KESTO_KILL) provided the previous one really left
// the process: unload() says whether it did.

#include "entries/kesto_entries.h"
#include "platform/result.h"

#include <string>
#include <vector>

namespace kesto {

class LoadedModule {
  public:
    // The library to open: the first of `candidates` that the loader opens
    // (a bare name is looked up through the run path, as dlopen does).
    explicit LoadedModule(std::vector<std::string> candidates);
    explicit LoadedModule(std::string path)
        : LoadedModule(std::vector<std::string>{std::move(path)}) {}
    ~LoadedModule() { close(); }
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    // Opens the library and finds KESTO_INIT, KESTO_KILL and KESTO_TREEAPP
    // (KESTO_SNAPSHOT where the module has it); at once when loaded. The
    // loader's reason when no candidate opens (Io) or an entry is missing
    // (Invalid; the library is closed again).
    platform::Status load();
    bool loaded() const { return handle_ != nullptr; }
    // The candidate that was opened (the first one before any load).
    const std::string& path() const { return path_; }

    // Closes the library and forgets its entries.
    void close();
    // close(), then true when the library has really left the process (false:
    // something still holds it, and a later load would find the old copy).
    bool unload();
    // The loaded library's build (its GNU build id, in hexadecimal): two
    // copies with the same id come from the same build. Empty when not
    // loaded or the library has no such note.
    std::string build_id() const;
    // Whether the library at `path` is mapped in the process now.
    static bool in_process(const std::string& path);

    // The entries, for a loaded module.
    void init(platform::ErrorClass* errors, platform::INIClass* settings) const {
        init_(errors, settings);
    }
    void kill() const { kill_(); }
    void treeapp() const { treeapp_(); }
    KestoPlainEntry treeapp_entry() const { return treeapp_; }
    // nullptr when the module has no snapshot entry.
    KestoSnapshotEntry snapshot_entry() const { return snapshot_; }

  private:
    std::vector<std::string> candidates_;
    std::string path_;
    void* handle_ = nullptr;
    KestoInitEntry init_ = nullptr;
    KestoPlainEntry kill_ = nullptr;
    KestoPlainEntry treeapp_ = nullptr;
    KestoSnapshotEntry snapshot_ = nullptr;
};

// The module beside the running program: <bin>/../lib/kesto/libkesto.so in an
// installed tree, <bin>/../lib/libkesto.so in the build tree.
std::string module_beside_program();

} // namespace kesto
