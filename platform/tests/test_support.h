/*
 * Gives tests a scratch folder, byte-exact file access and a polling wait. A TempDir owns its
 * folder from construction to destruction, and the paths it hands out can go straight to
 * write_file and read_file. The polling wait serves conditions that another thread makes true.
 */
#pragma once
// Helpers shared by the platform tests.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

namespace platform_test {

// A fresh folder under the system's temp folder, removed with the object.
class TempDir {
  public:
    TempDir() {
        auto base = std::filesystem::temp_directory_path() / "kesto_platform_XXXXXX";
        std::string tmpl = base.string();
        // mkdtemp overwrites the six X characters in place, so it needs a writable buffer, which
        // then holds the real name.
        if (!mkdtemp(tmpl.data()))
            throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        // A test may have taken rights away from the folder, and without them remove_all could not
        // empty it. The error code keeps the destructor from throwing.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

// A file that cannot be opened reads as an empty string.
inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Polls until `done` holds or the timeout passes.
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    auto until = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace platform_test
