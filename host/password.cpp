#include "host/password.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

using platform::Error;
using platform::ErrorKind;

bool at_terminal() {
    return ::isatty(STDIN_FILENO) == 1;
}

ReadPassword read_session_password(const Options& options, const std::string& user) {
    if (options.password_fd) {
        auto r = rights::read_password_line(*options.password_fd);
        if (r)
            return r;
        std::string fd = "--password-fd " + std::to_string(*options.password_fd) + ": ";
        // A descriptor that ends before another line is the end of the tries.
        if (r.error().kind == ErrorKind::EndOfInput)
            return Error{ErrorKind::EndOfInput, fd + "no password (end of input)"};
        return Error{r.error().kind, fd + r.error().message};
    }
    if (!at_terminal())
        return Error{ErrorKind::Invalid,
                     "no password: give it on a descriptor with --password-fd N, or start "
                     "kesto-host at a terminal to type it"};
    return rights::read_password(rights::PasswordSource::Terminal, "Contraseña de " + user + ": ");
}

ReadPassword read_admin_password_file(const std::string& file) {
    const std::string what = "the administrator's password file " + file;
    // O_NOFOLLOW and fstat: the checks are made on the very file that is read.
    int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return Error{ErrorKind::Io, "cannot open " + what + ": " + std::strerror(errno)};
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return Error{ErrorKind::Invalid, what + " is not a regular file"};
    if (st.st_uid != ::geteuid())
        return Error{ErrorKind::Invalid, what + " belongs to another user"};
    if ((st.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        return Error{ErrorKind::Invalid, what + " may be read by others (mode " + mode +
                                             "): make it owner-only with chmod 600 " + file};
    }
    auto r = rights::read_password_line(fd);
    if (!r)
        return Error{r.error().kind, what + ": " + r.error().message};
    if (r->empty())
        return Error{ErrorKind::Invalid, what + " holds an empty password"};
    return r;
}

ReadPassword choose_admin_password(const std::string& admin) {
    if (!at_terminal())
        return Error{ErrorKind::Invalid,
                     "nobody to ask for the administrator's password: start kesto-host at a "
                     "terminal, or name an owner-only file holding it with "
                     "--admin-password-file FILE"};
    for (int attempt = 0; attempt < 3; ++attempt) {
        auto first = rights::read_password(rights::PasswordSource::Terminal,
                                           "Contraseña nueva del administrador " + admin + ": ");
        if (!first)
            return first;
        if (first->empty()) {
            std::fprintf(stderr, "kesto-host: the password is empty; choose another\n");
            continue;
        }
        auto second =
            rights::read_password(rights::PasswordSource::Terminal, "Repita la contraseña: ");
        if (!second)
            return second;
        if (*first == *second)
            return first;
        std::fprintf(stderr, "kesto-host: the two passwords differ; choose it again\n");
    }
    return Error{ErrorKind::Invalid, "the administrator's password was not chosen"};
}

} // namespace host
