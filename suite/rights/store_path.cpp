#include "suite/rights/store_path.h"
#include "suite/rights/wording.h"

#include "platform/regular_file.h"
#include "platform/user_folders.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rights {

using platform::Error;
using platform::ErrorKind;
using platform::Status;

std::string system_conf_path() {
    if (const char* env = std::getenv("KESTO_CONF"); env && *env)
        return env;
    return "/etc/kesto/kesto.conf";
}

namespace {

std::string trimmed(std::string s) {
    auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos)
        return {};
    auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

} // namespace

platform::Result<std::optional<std::string>> office_store() {
    const std::string path = system_conf_path();
    auto fd = platform::open_regular_file(path, O_RDONLY,
                                          {64 << 10, platform::FileOwner::UserOrRoot});
    if (!fd) {
        if (fd.error().kind == ErrorKind::NotFound)
            return std::optional<std::string>();
        return Error{ErrorKind::Invalid, tr("the settings file %1 cannot be used: %2",
                                            {path, fd.error().message})};
    }
    struct stat st {};
    if (::fstat(fd->get(), &st) != 0 || (st.st_mode & 0022) != 0)
        return Error{ErrorKind::Invalid,
                     tr("the settings file %1 may be changed by others than its owner: it is "
                        "not used (chmod 644 %1)",
                        {path})};
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd->get(), buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Error{ErrorKind::Io, tr("the settings file %1 cannot be read: %2",
                                           {path, std::strerror(errno)})};
        text.append(buffer, static_cast<std::size_t>(n));
    }
    std::optional<std::string> store;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = trimmed(text.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line[0] == '#' || line[0] == ';' || line[0] == '[')
            continue;
        auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        if (trimmed(line.substr(0, eq)) == "Almacen") {
            std::string value = trimmed(line.substr(eq + 1));
            store = value.empty() ? std::nullopt : std::optional(value);
        }
    }
    return store;
}

std::string default_store_path() {
    if (const char* env = std::getenv("KESTO_RIGHTS_DB"); env && *env)
        return env;
    auto office = office_store();
    if (!office)
        return {};
    if (*office)
        return **office;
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
