#include "tools/kesto_admin/i18n.h"

#include "platform/install_paths.h"
#include "platform/language.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <libintl.h>

namespace kesto_admin {
namespace {

constexpr const char* kDomain = "kesto-admin";

bool names_no_locale(const char* locale) {
    return locale == nullptr || std::strcmp(locale, "C") == 0 || std::strcmp(locale, "POSIX") == 0;
}

} // namespace

void init_language() {
    std::string language = platform::locale_language();
    if (language.empty())
        language = "es";
    // gettext reads LANGUAGE itself; the one language chosen by the rule.
    setenv("LANGUAGE", language.c_str(), 1);
    if (names_no_locale(std::setlocale(LC_MESSAGES, "")))
        std::setlocale(LC_MESSAGES, "C.UTF-8");
    // share/locale beside share/kesto, in the build tree and installed alike.
    std::string folder = platform::data_folder() + "/../locale";
    bindtextdomain(kDomain, folder.c_str());
    bind_textdomain_codeset(kDomain, "UTF-8");
}

const char* tr(const char* msgid) {
    return dgettext(kDomain, msgid);
}

std::string tr(const char* msgid, std::initializer_list<std::string_view> args) {
    std::string_view text = tr(msgid);
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
            auto n = static_cast<std::size_t>(text[i + 1] - '1');
            if (n < args.size()) {
                out += *(args.begin() + n);
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

} // namespace kesto_admin
