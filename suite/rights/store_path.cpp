#include "suite/rights/store_path.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rights {

using platform::Error;
using platform::ErrorKind;
using platform::Status;

std::string default_store_path() {
    if (const char* env = std::getenv("KESTO_RIGHTS_DB"); env && *env)
        return env;
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && data[0] == '/')
        return std::string(data) + "/kesto/rights.db";
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') {
        const passwd* pw = ::getpwuid(::geteuid());
        home = pw ? pw->pw_dir : nullptr;
    }
    if (!home || home[0] != '/')
        return std::string();
    return std::string(home) + "/.local/share/kesto/rights.db";
}

Status create_store_folder(const std::string& store_path) {
    namespace fs = std::filesystem;
    fs::path folder;
    for (const auto& part : fs::path(store_path).parent_path()) {
        folder /= part;
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return Error{ErrorKind::Io, "cannot create the folder " + folder.string() + ": " +
                                            std::strerror(errno)};
    }
    return {};
}

} // namespace rights
