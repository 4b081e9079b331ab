#include "host/password.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

bool at_terminal() {
    return ::isatty(STDIN_FILENO) == 1;
}

ReadPassword read_session_password(const Options& options, const std::string& user) {
    ReadPassword out;
    if (options.password_fd) {
        auto r = rights::read_password_line(*options.password_fd);
        if (!r) {
            // A descriptor that ends before another line is the end of the tries.
            out.end_of_input = r.error().kind == platform::ErrorKind::EndOfInput;
            out.error =
                "--password-fd " + std::to_string(*options.password_fd) + ": " +
                (out.end_of_input ? std::string("no password (end of input)") : r.error().message);
            return out;
        }
        out.password = std::move(r.value());
        return out;
    }
    if (!at_terminal()) {
        out.error = "no password: give it on a descriptor with --password-fd N, or start "
                    "kesto-host at a terminal to type it";
        return out;
    }
    auto r =
        rights::read_password(rights::PasswordSource::Terminal, "Contraseña de " + user + ": ");
    if (!r) {
        out.error = r.error().message;
        return out;
    }
    out.password = std::move(r.value());
    return out;
}

ReadPassword read_admin_password_file(const std::string& file) {
    ReadPassword out;
    // O_NOFOLLOW and fstat: the checks are made on the very file that is read.
    int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        out.error =
            "cannot open the administrator's password file " + file + ": " + std::strerror(errno);
        return out;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        out.error = "the administrator's password file " + file + " is not a regular file";
    } else if (st.st_uid != ::geteuid()) {
        out.error = "the administrator's password file " + file + " belongs to another user";
    } else if ((st.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        out.error = "the administrator's password file " + file + " may be read by others (mode " +
                    mode + "): make it owner-only with chmod 600 " + file;
    } else {
        auto r = rights::read_password_line(fd);
        if (!r)
            out.error = "the administrator's password file " + file + ": " + r.error().message;
        else if (r->empty())
            out.error = "the administrator's password file " + file + " holds an empty password";
        else
            out.password = std::move(r.value());
    }
    ::close(fd);
    return out;
}

ReadPassword choose_admin_password(const std::string& admin) {
    ReadPassword out;
    if (!at_terminal()) {
        out.error = "nobody to ask for the administrator's password: start kesto-host at a "
                    "terminal, or name an owner-only file holding it with "
                    "--admin-password-file FILE";
        return out;
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
        auto first = rights::read_password(rights::PasswordSource::Terminal,
                                           "Contraseña nueva del administrador " + admin + ": ");
        if (!first) {
            out.error = first.error().message;
            return out;
        }
        if (first->empty()) {
            std::fprintf(stderr, "kesto-host: the password is empty; choose another\n");
            continue;
        }
        auto second =
            rights::read_password(rights::PasswordSource::Terminal, "Repita la contraseña: ");
        if (!second) {
            out.error = second.error().message;
            return out;
        }
        if (*first == *second) {
            out.password = std::move(first.value());
            return out;
        }
        std::fprintf(stderr, "kesto-host: the two passwords differ; choose it again\n");
    }
    out.error = "the administrator's password was not chosen";
    return out;
}

} // namespace host
