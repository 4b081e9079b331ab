#include "tools/kesto_admin/i18n.h"

#include "platform/install_paths.h"
#include "platform/language.h"
#include "suite/rights/wording.h"

#include <libintl.h>

namespace kesto_admin {
namespace {

constexpr const char* kDomain = "kesto-admin";

} // namespace

void init_language() {
    platform::use_language_for_gettext();
    // share/locale beside share/kesto, in the build tree and installed alike.
    std::string folder = platform::data_folder() + "/../locale";
    bindtextdomain(kDomain, folder.c_str());
    bind_textdomain_codeset(kDomain, "UTF-8");
    // The rights store's texts, which kesto-admin shows too.
    rights::bind_catalogue(folder);
}

const char* tr(const char* msgid) {
    return dgettext(kDomain, msgid);
}

std::string tr(const char* msgid, std::initializer_list<std::string_view> args) {
    return platform::substituted(tr(msgid), args);
}

} // namespace kesto_admin
