#pragma once
// The module as a host loads it: the real libkesto.so opened by path with
// dlopen, its entries found by name with dlsym, and closed again with dlclose.

#include "entries/kesto_entries.h"

#include <string>

namespace platform {
class ErrorClass;
class INIClass;
} // namespace platform

namespace scenario {

class Module {
  public:
    explicit Module(std::string path) : path_(std::move(path)) {}
    ~Module() = default;
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    const std::string& path() const { return path_; }
    bool loaded() const { return handle_ != nullptr; }
    // Opens the library and finds its entries; false with the reason in `error`.
    bool load(std::string& error);
    // Closes the library; false when it stayed in the process afterwards.
    bool unload();

    void (*init)(platform::ErrorClass*, platform::INIClass*) = nullptr;
    void (*kill)() = nullptr;
    void (*treeapp)() = nullptr;
    void (*inspect)(KestoInspectVisitor, void*) = nullptr; // optional entry

  private:
    std::string path_;
    void* handle_ = nullptr;
};

// <directory of this program>/../lib/libkesto.so
std::string module_path_beside_program();

} // namespace scenario
