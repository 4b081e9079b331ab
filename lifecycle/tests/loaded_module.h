#pragma once
// One load of libkesto through dlopen, as the host loads it: a fresh copy of
// the module with its own objects and its own once-only INIT and KILL.

#include "platform/ini_class.h"

#include <dlfcn.h>
#include <string>

namespace platform {
class ErrorClass;
}

namespace lifecycle_test {

class LoadedModule {
  public:
    using InitEntry = void (*)(platform::ErrorClass*, platform::INIClass*);
    using PlainEntry = void (*)();

    explicit LoadedModule(std::string path) : path_(std::move(path)) {
        handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle_) {
            error_ = dlerror();
            return;
        }
        init_ = reinterpret_cast<InitEntry>(dlsym(handle_, "KESTO_INIT"));
        kill_ = reinterpret_cast<PlainEntry>(dlsym(handle_, "KESTO_KILL"));
        treeapp_ = reinterpret_cast<PlainEntry>(dlsym(handle_, "KESTO_TREEAPP"));
    }
    ~LoadedModule() { unload(); }
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    // Loaded, with all three entries found.
    bool ok() const { return handle_ && init_ && kill_ && treeapp_; }
    const std::string& error() const { return error_; }

    void init(platform::ErrorClass* errors, platform::INIClass* settings) {
        init_(errors, settings);
    }
    void kill() { kill_(); }
    void treeapp() { treeapp_(); }

    // Closes the copy; true when the library has really left the process.
    bool unload() {
        if (!handle_)
            return true;
        dlclose(handle_);
        handle_ = nullptr;
        init_ = nullptr;
        kill_ = treeapp_ = nullptr;
        void* still = dlopen(path_.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (!still)
            return true;
        dlclose(still);
        return false;
    }

  private:
    std::string path_;
    std::string error_;
    void* handle_ = nullptr;
    InitEntry init_ = nullptr;
    PlainEntry kill_ = nullptr;
    PlainEntry treeapp_ = nullptr;
};

} // namespace lifecycle_test
