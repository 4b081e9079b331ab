/*
 * Gets passwords from a descriptor, an owner-only file or the terminal and hands them back as a
 * result that holds either the password or an error worded for the user. A password that is being
 * set, whether read from a file or typed, goes through password_rule_refusal before it is
 * returned. The session's password skips that rule, since it only has to match what exists. Errors
 * of the lower layers get a prefix naming their source, so that the message makes sense on its
 * own.
 */
#include "host/password.h"

#include "host/translation.h"
#include "platform/regular_file.h"
#include "suite/rights/password_rule.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

using platform::Error;
using platform::ErrorKind;

// Turns the verdict of rights::check_password_rule into text, with an empty string as the sign
// that the rule is kept, so callers test the result with empty(). The texts start in lower case
// and have no full stop because callers set them into longer lines, such as "%1; choose another".
std::string password_rule_refusal(std::string_view user, std::string_view password) {
    switch (rights::check_password_rule(user, password)) {
    case rights::PasswordRule::Kept:
        return {};
    case rights::PasswordRule::TooShort:
        return translate("Password", "the password has fewer than %1 characters")
            .arg(rights::kMinPasswordChars)
            .toStdString();
    case rights::PasswordRule::IsUserName:
        return translate("Password", "the password is the user's name").toStdString();
    case rights::PasswordRule::OneChar:
        return translate("Password", "the password is one character repeated").toStdString();
    case rights::PasswordRule::NotCp1252:
        // The message gives the character's position and not the character itself. The cast picks
        // the integer overload of arg.
        return translate("Password", "character %1 of the password is one the suite cannot hold")
            .arg(static_cast<qulonglong>(rights::first_unholdable_char(password)))
            .toStdString();
    }
    // A value with no case above ends here and reads as "no refusal", so a new PasswordRule value
    // needs its own case.
    return {};
}

bool at_terminal() {
    // Standard input alone decides: with it redirected there is nobody to ask, even if the output
    // is a terminal.
    return ::isatty(STDIN_FILENO) == 1;
}

ReadPassword read_session_password(const Options& options, const std::string& user) {
    // A given descriptor takes precedence over the terminal, and a failure on it is returned
    // without falling back to asking.
    if (options.password_fd) {
        auto r = rights::read_password_line(*options.password_fd);
        if (r)
            return r;
        // Put before both errors below, for example "--password-fd 3: no password (end of input)".
        // The error's kind is kept, so the caller can tell the end of the tries from a failed
        // read.
        std::string fd = "--password-fd " + std::to_string(*options.password_fd) + ": ";
        // A descriptor that ends before another line is the end of the tries.
        if (r.error().kind == ErrorKind::EndOfInput)
            return Error{ErrorKind::EndOfInput,
                         fd + translate_utf8("Password", "no password (end of input)")};
        return Error{r.error().kind, fd + r.error().message};
    }
    if (!at_terminal())
        return Error{ErrorKind::Invalid,
                     translate_utf8("Password",
                                    "no password: give it on a descriptor with --password-fd N, "
                                    "or start kesto-host at a terminal to type it")};
    return rights::read_password(
        rights::PasswordSource::Terminal,
        translate("Password", "Password of %1: ").arg(QString::fromStdString(user)).toStdString());
}

ReadPassword read_admin_password_file(const std::string& file, const std::string& admin) {
    // The subject of the later messages, so that each names the file concerned.
    const std::string what = translate("Password", "the administrator's password file %1")
                                 .arg(QString::fromStdString(file))
                                 .toStdString();
    // The checks are made on the very file that is read.
    auto fd = platform::open_regular_file(file, O_RDONLY, {platform::kMaxPasswordFileBytes});
    // Open failures fall into three groups: a file that is not acceptable becomes Invalid, while a
    // missing file and the remaining failures become Io.
    if (!fd) {
        // Here the lower layer's own message fills the place of the file name, so the text reads
        // as the fixed words followed by that message.
        if (fd.error().kind == ErrorKind::Invalid || fd.error().kind == ErrorKind::Corrupt)
            return Error{ErrorKind::Invalid,
                         translate("Password", "the administrator's password file %1")
                             .arg(QString::fromStdString(fd.error().message))
                             .toStdString()};
        // The reason is taken from the constant ENOENT and not from errno, which later calls may
        // have changed. strerror answers in the locale's encoding, hence fromLocal8Bit.
        if (fd.error().kind == ErrorKind::NotFound)
            return Error{ErrorKind::Io, translate("Password", "cannot open %1: %2")
                                            .arg(QString::fromStdString(what),
                                                 QString::fromLocal8Bit(std::strerror(ENOENT)))
                                            .toStdString()};
        return Error{ErrorKind::Io, what + ": " + fd.error().message};
    }
    struct stat st {};
    if (::fstat(fd->get(), &st) != 0)
        return Error{ErrorKind::Io, translate("Password", "cannot examine %1: %2")
                                        .arg(QString::fromStdString(what),
                                             QString::fromLocal8Bit(std::strerror(errno)))
                                        .toStdString()};
    // The mask 077 keeps the group's and others' bits. Mode 0640 leaves 040 and is refused; 0600
    // and 0400 leave 0 and pass.
    if ((st.st_mode & 077) != 0) {
        char mode[8];
        // 07777 drops the file type and keeps the permission and special bits: a regular file's
        // 0100644 is shown as 0644. Four octal digits and the terminator fit in the buffer.
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        return Error{ErrorKind::Invalid,
                     translate("Password",
                               "%1 may be read by others (mode %2): make it owner-only with "
                               "chmod 600 %3")
                         .arg(QString::fromStdString(what), QLatin1String(mode),
                              QString::fromStdString(file))
                         .toStdString()};
    }
    auto r = rights::read_password_line(fd->get());
    if (!r)
        return Error{r.error().kind, what + ": " + r.error().message};
    // A file cannot be asked again, so a broken rule is a final error here, unlike at the
    // terminal.
    if (auto refusal = password_rule_refusal(admin, r->view()); !refusal.empty())
        return Error{ErrorKind::Invalid, what + ": " + refusal};
    return r;
}

ReadPassword choose_admin_password(const std::string& admin) {
    if (!at_terminal())
        return Error{ErrorKind::Invalid,
                     translate_utf8("Password",
                                    "nobody to ask for the administrator's password: start "
                                    "kesto-host at a terminal, or name an owner-only file "
                                    "holding it with --admin-password-file FILE")};
    // Both kinds of mistake use up the same three rounds: after one password that breaks the rule
    // and one pair that differs, a single round is left.
    for (int attempt = 0; attempt < 3; ++attempt) {
        auto first =
            rights::read_password(rights::PasswordSource::Terminal,
                                  translate("Password", "New password of the administrator %1: ")
                                      .arg(QString::fromStdString(admin))
                                      .toStdString());
        // A failed read ends the whole choice with its own error and does not count as a round.
        if (!first)
            return first;
        // The rule is checked before the repeat is asked for, so the user does not type a password
        // twice only to see it refused.
        if (auto refusal = password_rule_refusal(admin, first->view()); !refusal.empty()) {
            std::fprintf(stderr, "kesto-host: %s\n",
                         translate("Password", "%1; choose another")
                             .arg(QString::fromStdString(refusal))
                             .toUtf8()
                             .constData());
            continue;
        }
        auto second =
            rights::read_password(rights::PasswordSource::Terminal,
                                  translate("Password", "Repeat the password: ").toStdString());
        if (!second)
            return second;
        // The second copy was needed just for this comparison and ends with the round.
        if (*first == *second)
            return first;
        std::fprintf(stderr, "kesto-host: %s\n",
                     translate("Password", "the two passwords differ; choose it again")
                         .toUtf8()
                         .constData());
    }
    // Reached when the third round has failed too; the reason for each failure is already on
    // stderr.
    return Error{
        ErrorKind::Invalid,
        translate("Password", "the administrator's password was not chosen").toStdString()};
}

} // namespace host
