#include "suite/rights/store_path.h"
#include "suite/rights/wording.h"

#include "platform/user_folders.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

namespace rights {

using platform::Error;
using platform::ErrorKind;
using platform::Status;

std::string default_store_path() {
    if (const char* env = std::getenv("KESTO_RIGHTS_DB"); env && *env)
        return env;
    auto folder = platform::user_folder_path(platform::UserFolder::Data);
    return folder ? *folder + "/rights.db" : std::string();
}

Status create_store_folder(const std::string& store_path) {
    namespace fs = std::filesystem;
    fs::path folder = fs::path(store_path).parent_path();
    // The programs' own data folder is held to the private-folder rule; a
    // folder the caller named is made where missing and otherwise left alone.
    if (auto own = platform::user_folder_path(platform::UserFolder::Data);
        own && fs::path(*own) == folder)
        return platform::make_private_folder(*own);
    fs::path part;
    for (const auto& name : folder) {
        part /= name;
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return Error{ErrorKind::Io, tr("cannot create the folder %1: %2",
                                           {part.string(), std::strerror(errno)})};
    }
    return {};
}

} // namespace rights
