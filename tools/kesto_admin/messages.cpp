#include "tools/kesto_admin/messages.h"
#include "tools/kesto_admin/admin.h"
#include "tools/kesto_admin/i18n.h"
#include "tools/kesto_admin/session.h"

#include "platform/language.h"

#include <algorithm>
#include <filesystem>
#include <iostream>

namespace kesto_admin {

using platform::Error;
using platform::ErrorKind;
using rights::SubjectKind;

namespace {

// The fixed sentences of the rights library that reach the administrator,
// in the catalogue so that they are said in the user's language too.
constexpr const char* kLibraryTexts[] = {
    N_("there is no terminal to ask for the password"),
    N_("the password could not be read from the terminal"),
    N_("reading the password was interrupted"),
    N_("no password was typed"),
    N_("no password on standard input"),
    N_("the password is longer than 4096 bytes"),
    N_("no path was given for the rights store"),
};

int exit_code(const platform::Error& e) {
    switch (e.kind) {
    case platform::ErrorKind::NotFound:
    case platform::ErrorKind::Exists:
    case platform::ErrorKind::Denied:
        return kRefused;
    case platform::ErrorKind::Invalid:
        return kUsage;
    default:
        return kStoreFailure;
    }
}

} // namespace

// In Spanish an error line is a sentence, as every text the office reads:
// its first letter a capital and a full stop at its end. The texts it is made
// of (the rights library's among them) are clauses, so that one can be put
// inside another; English keeps a command-line tool's usual clause.
std::string as_line(std::string text) {
    if (!platform::spanish_wanted() || text.empty())
        return text;
    // A line that starts with a command's name ("user add necesita --group")
    // keeps it as it is typed.
    const bool command =
        is_command_name(std::string_view(text).substr(0, text.find_first_of(" :")));
    auto& first = reinterpret_cast<unsigned char&>(text[0]);
    if (!command && first >= 'a' && first <= 'z')
        first = static_cast<unsigned char>(first - 'a' + 'A');
    else if (!command && first == 0xC3 && text.size() > 1) {
        // á é í ó ú ñ ü and the other lower-case letters of Latin-1.
        auto& second = reinterpret_cast<unsigned char&>(text[1]);
        if (second >= 0xA0 && second <= 0xBE && second != 0xB7)
            second = static_cast<unsigned char>(second - 0x20);
    }
    const char last = text.back();
    if (last != '.' && last != '?' && last != '!')
        text += '.';
    return text;
}

std::string said(const std::string& message) {
    for (const char* text : kLibraryTexts)
        if (message == text)
            return tr(text);
    return message;
}

int fail(int code, const std::string& message) {
    std::cerr << "kesto-admin: " << as_line(said(message)) << '\n';
    return code;
}

int usage(const std::string& message) {
    return fail(kUsage, tr("%1 (see kesto-admin help)", {message}));
}

int fail(const platform::Error& e) {
    return fail(exit_code(e), e.message);
}

std::string in_quotes(std::string_view text) {
    return rights::quoted_for_message(rights::trim_trailing_blanks(text));
}

std::string rights_text(const rights::Rights& r) {
    if (!r.run)
        return tr("refused");
    std::string text = tr("run");
    if (r.add)
        text += ", adi";
    if (r.modify)
        text += ", mod";
    if (r.remove)
        text += ", bor";
    if (r.view_only)
        text += ", veronly";
    return text;
}

std::string subject_text(const rights::Rule& rule) {
    return tr(rule.kind == SubjectKind::User ? N_("user %1") : N_("group %1"),
              {in_quotes(rule.subject)});
}

int fail_not_found(const Error& e, const std::string& message) {
    return e.kind == ErrorKind::NotFound ? fail(kRefused, message) : fail(e);
}

std::string no_user(const std::string& name) {
    return tr("there is no user %1", {in_quotes(name)});
}

int store_failed(const Error& e) {
    return fail(kStoreFailure, e.message);
}

int store_failed(const Session& session, const Error& e) {
    std::error_code ec;
    if (!session.on_server() && !std::filesystem::exists(session.path(), ec))
        return fail(kStoreFailure,
                    tr("there is no rights store at %1 (create it with init)", {session.path()}));
    return store_failed(e);
}

} // namespace kesto_admin
