#include "host/password.h"

#include <unistd.h>

namespace host {

ReadPassword read_session_password(const Options& options, const std::string& user) {
    ReadPassword out;
    if (options.password_fd) {
        auto r = rights::read_password_line(*options.password_fd);
        if (!r) {
            out.error = "--password-fd " + std::to_string(*options.password_fd) + ": " +
                        r.error().message;
            return out;
        }
        out.password = std::move(r.value());
        return out;
    }
    if (!::isatty(STDIN_FILENO)) {
        out.password.emplace(); // nobody to ask: the demo session has an empty password
        return out;
    }
    auto r = rights::read_password(rights::PasswordSource::Terminal, "Contraseña de " + user + ": ");
    if (!r) {
        out.error = r.error().message;
        return out;
    }
    out.password = std::move(r.value());
    return out;
}

} // namespace host
