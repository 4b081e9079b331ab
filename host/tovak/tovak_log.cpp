/*
 * Writes one line to the user's state log for a start of the program. log_start finds the folder,
 * opens the file for appending, makes it private and only then writes what log_line builds. The
 * names pass through escaped, so tabs and line ends in the log are always separators; the password
 * is not read at all.
 */
#include "host/tovak/tovak_log.h"

#include "platform/regular_file.h"
#include "platform/user_folders.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovak {
namespace {

// Escaping the backslash too keeps a typed "\x0A" distinct from a real newline. The unsigned cast
// keeps UTF-8 bytes, negative where char is signed, from counting as control characters.
std::string escaped(const std::string& s) {
    std::string out;
    for (char c : s) {
        auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F || c == '\\') {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", b);
            out += buf;
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

std::string log_line(std::time_t when, const AdminParams& params) {
    std::tm local{};
    ::localtime_r(&when, &local);
    char stamp[40];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S%z", &local);
    return std::string(stamp) + "\tusuario=" + escaped(params.user) +
           "\tpaso=" + escaped(params.paso) + "\tgrupo=" + escaped(params.group) +
           "\tcompania=" + escaped(params.company) + "\n";
}

platform::Status log_start(const AdminParams& params) {
    auto folder = platform::user_folder(platform::UserFolder::State);
    if (!folder)
        return folder.error();
    std::string path = *folder + "/tovak.log";
    auto fd = platform::open_regular_file(path, O_WRONLY | O_CREAT | O_APPEND, {SIZE_MAX});
    if (!fd)
        return fd.error();
    struct stat st {};
    // An existing file may have wider permissions; they are corrected through the open descriptor,
    // so the file checked is the one written.
    if (::fstat(fd->get(), &st) != 0 ||
        ((st.st_mode & 07777) != 0600 && ::fchmod(fd->get(), 0600) != 0))
        return platform::Error{platform::ErrorKind::Invalid, path + " is not a private file"};
    // One write per line, so that starts running at once never interleave.
    std::string line = log_line(std::time(nullptr), params);
    if (::write(fd->get(), line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        return platform::Error{platform::ErrorKind::Io,
                               "cannot write " + path + ": " + std::strerror(errno)};
    return {};
}

} // namespace tovak
