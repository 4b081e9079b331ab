#pragma once
// libkesto.so, loaded by name with dlopen and unloaded with dlclose; its
// three entries are found with dlsym.

#include <memory>
#include <string>

namespace platform {
class ErrorClass;
class INIClass;
} // namespace platform

namespace host {

class KestoModule {
  public:
    using InitFn = void (*)(platform::ErrorClass*, platform::INIClass*);
    using VoidFn = void (*)();

    // Loads "libkesto.so" through the run path, else from <exe_dir>/../lib.
    // nullptr, with the loader's reason, when it or an entry is missing.
    static std::unique_ptr<KestoModule> load(const std::string& exe_dir, std::string* error);
    ~KestoModule(); // unloads the module
    KestoModule(const KestoModule&) = delete;
    KestoModule& operator=(const KestoModule&) = delete;

    void init(platform::ErrorClass* errors, platform::INIClass* settings) const {
        init_(errors, settings);
    }
    void kill() const { kill_(); }
    VoidFn tree_app() const { return tree_app_; }
    const std::string& path() const { return path_; }

  private:
    KestoModule() = default;
    void* handle_ = nullptr;
    std::string path_;
    InitFn init_ = nullptr;
    VoidFn kill_ = nullptr;
    VoidFn tree_app_ = nullptr;
};

} // namespace host
