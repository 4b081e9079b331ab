/*
 * Works out where a kind of user file belongs and makes sure the folder there is private to this
 * user. user_folder joins the two halves: user_folder_path builds the path from an environment
 * variable or, failing that, from home_folder, and make_private_folder then creates and checks it.
 * Failures come back as errors in the result, and no state is kept between calls, so the
 * environment is read anew each time.
 */
#include "platform/user_folders.h"

#include "platform/language.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

bool absolute(const char* path) {
    return path && path[0] == '/';
}

// The mask drops the file type bits and leaves at most four octal digits, so 040775 gives "0775".
std::string mode_text(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

} // namespace

Result<std::string> home_folder() {
    if (const char* home = std::getenv("HOME"); absolute(home))
        return std::string(home);
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it has no limit to name; 16384 bytes then serve as a first try.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    for (;;) {
        passwd entry{};
        passwd* found = nullptr;
        int err = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found);
        // The entry did not fit: the buffer doubles until it reaches 1 MiB, and ERANGE after that
        // ends as NotFound.
        if (err == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (err == 0 && found && absolute(found->pw_dir))
            return std::string(found->pw_dir);
        return Error{ErrorKind::NotFound,
                     text("no home folder is known for this user (HOME is not an absolute path "
                          "and the user database has none)",
                          {})};
    }
}

Result<std::string> user_folder_path(UserFolder kind) {
    const char* variable = "XDG_CONFIG_HOME";
    const char* under_home = "/.config";
    if (kind == UserFolder::Data) {
        variable = "XDG_DATA_HOME";
        under_home = "/.local/share";
    } else if (kind == UserFolder::State) {
        variable = "XDG_STATE_HOME";
        under_home = "/.local/state";
    }
    if (const char* base = std::getenv(variable); absolute(base))
        return std::string(base) + "/kesto";
    auto home = home_folder();
    if (!home)
        return home.error();
    return *home + under_home + "/kesto";
}

Status make_private_folder(const std::string& folder) {
    if (!absolute(folder.c_str()))
        return Error{ErrorKind::Invalid, text("the folder %1 is not an absolute path", {folder})};
    // Each slash ends a part to create: "/a/b" makes "/a" at end 2 and "/a/b" at end 4. Parents
    // must come first, as mkdir makes one level only.
    for (std::size_t end = 1; end <= folder.size(); ++end) {
        if (end < folder.size() && folder[end] != '/')
            continue;
        std::string part = folder.substr(0, end);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return Error{ErrorKind::Io,
                         text("cannot create the folder %1: %2", {part, std::strerror(errno)})};
    }
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0)
        return Error{ErrorKind::Io,
                     text("cannot open the folder %1: %2", {folder, std::strerror(errno)})};
    if (!S_ISDIR(st.st_mode))
        return Error{ErrorKind::Invalid, text("%1 is not a folder", {folder})};
    if (st.st_uid != ::geteuid())
        return Error{ErrorKind::Invalid, text("the folder %1 belongs to another user", {folder})};
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return Error{ErrorKind::Invalid, text("the folder %1 may be written by others (mode %2)",
                                          {folder, mode_text(st.st_mode)})};
    // Modes that let others write were refused above, so only rights to read or enter are left to
    // take: 0755 & 077 is 055, which leads to the chmod, while 0700 is left alone.
    if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
        return Error{ErrorKind::Io,
                     text("cannot make the folder %1 private: %2", {folder, std::strerror(errno)})};
    return {};
}

Result<std::string> user_folder(UserFolder kind) {
    auto folder = user_folder_path(kind);
    if (!folder)
        return folder;
    KESTO_TRY(make_private_folder(*folder));
    return folder;
}

} // namespace platform
