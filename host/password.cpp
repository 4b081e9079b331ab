#include "host/password.h"

#include "platform/regular_file.h"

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
    // The checks are made on the very file that is read.
    auto fd = platform::open_regular_file(file, O_RDONLY, {platform::kMaxPasswordFileBytes});
    if (!fd) {
        if (fd.error().kind == ErrorKind::Invalid || fd.error().kind == ErrorKind::Corrupt)
            return Error{ErrorKind::Invalid,
                         "the administrator's password file " + fd.error().message};
        if (fd.error().kind == ErrorKind::NotFound)
            return Error{ErrorKind::Io, "cannot open " + what + ": " + std::strerror(ENOENT)};
        return Error{ErrorKind::Io, what + ": " + fd.error().message};
    }
    struct stat st {};
    if (::fstat(fd->get(), &st) != 0)
        return Error{ErrorKind::Io, "cannot examine " + what + ": " + std::strerror(errno)};
    if ((st.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        return Error{ErrorKind::Invalid, what + " may be read by others (mode " + mode +
                                             "): make it owner-only with chmod 600 " + file};
    }
    auto r = rights::read_password_line(fd->get());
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
