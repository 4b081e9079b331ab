/*
 * Derives paths from the folder of the running executable. A libexec folder at its installed place
 * relative to that folder selects the installed layout, otherwise the build tree's. The layout is
 * tested anew on each call, and the library and data paths are returned without checking that they
 * exist.
 */
#include "platform/install_paths.h"

#include <climits>
#include <sys/stat.h>
#include <unistd.h>

// The installed folders relative to bin/, from the build's install layout.
#ifndef KESTO_BIN_TO_PKGLIB
#define KESTO_BIN_TO_PKGLIB "../lib/kesto"
#endif
#ifndef KESTO_BIN_TO_PKGLIBEXEC
#define KESTO_BIN_TO_PKGLIBEXEC "../libexec/kesto"
#endif
#ifndef KESTO_BIN_TO_PKGDATA
#define KESTO_BIN_TO_PKGDATA "../share/kesto"
#endif

namespace platform {
namespace {

bool is_folder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

std::string program_folder() {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return ".";
    // readlink adds no terminating null, so its count sets the length.
    std::string exe(buf, static_cast<std::size_t>(n));
    auto slash = exe.rfind('/');
    if (slash == std::string::npos)
        return ".";
    // For a program directly in the root, slash is 0 and substr would give an empty folder.
    return slash == 0 ? "/" : exe.substr(0, slash);
}

bool running_installed() {
    return is_folder(program_folder() + "/" KESTO_BIN_TO_PKGLIBEXEC);
}

std::string helper_program_folder() {
    std::string bin = program_folder();
    return running_installed() ? bin + "/" KESTO_BIN_TO_PKGLIBEXEC : bin;
}

std::string module_library_path() {
    std::string bin = program_folder();
    return bin + (running_installed() ? "/" KESTO_BIN_TO_PKGLIB : "/../lib") + "/libkesto.so";
}

std::string data_folder() {
    std::string bin = program_folder();
    return bin + (running_installed() ? "/" KESTO_BIN_TO_PKGDATA : "/../share/kesto");
}

} // namespace platform
