#include "host/tovak/tovak_log.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovak {
namespace {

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

std::optional<std::string> home_folder() {
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return std::string(home);
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/')
        return std::string(pw->pw_dir);
    return std::nullopt;
}

// Creates every missing folder of `path` with mode 0700; the last one must
// be a real folder (not a link) owned by the user, and is made 0700.
bool make_private_folder(const std::string& path, std::string* error) {
    for (std::size_t p = 1; p <= path.size(); ++p) {
        if (p < path.size() && path[p] != '/')
            continue;
        std::string part = path.substr(0, p);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            *error = "cannot create " + part + ": " + std::strerror(errno);
            return false;
        }
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
        *error = path + " is not a folder of this user";
        return false;
    }
    if ((st.st_mode & 07777) != 0700 && ::chmod(path.c_str(), 0700) != 0) {
        *error = "cannot make " + path + " private: " + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace

std::optional<std::string> state_folder() {
    // A relative XDG_STATE_HOME is invalid and ignored, as the XDG rules say.
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/')
        return std::string(state) + "/kesto";
    auto home = home_folder();
    if (!home)
        return std::nullopt;
    return *home + "/.local/state/kesto";
}

std::string log_line(std::time_t when, const AdminParams& params) {
    std::tm local{};
    ::localtime_r(&when, &local);
    char stamp[40];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S%z", &local);
    return std::string(stamp) + "\tusuario=" + escaped(params.user) +
           "\tpaso=" + escaped(params.paso) + "\tgrupo=" + escaped(params.group) +
           "\tcompania=" + escaped(params.company) + "\n";
}

bool log_start(const AdminParams& params, std::string* error) {
    auto folder = state_folder();
    if (!folder) {
        *error = "no home folder for the log";
        return false;
    }
    if (!make_private_folder(*folder, error))
        return false;
    std::string path = *folder + "/tovak.log";
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        ((st.st_mode & 07777) != 0600 && ::fchmod(fd, 0600) != 0)) {
        *error = path + " is not a private file";
        ::close(fd);
        return false;
    }
    // One write per line, so that starts running at once never interleave.
    std::string line = log_line(std::time(nullptr), params);
    bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    if (!ok)
        *error = "cannot write " + path + ": " + std::strerror(errno);
    ::close(fd);
    return ok;
}

} // namespace tovak
