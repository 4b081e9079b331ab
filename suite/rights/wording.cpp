/*
 * Looks texts up in one gettext domain and, during static initialisation, hands the platform
 * library the same lookup.
 */
#include "suite/rights/wording.h"

#include "platform/language.h"

#include <libintl.h>

namespace rights {
namespace {

constexpr const char* kDomain = "kesto-rights";

const char* translated(const char* msgid) {
    return dgettext(kDomain, msgid);
}

// The platform library's texts are in this catalogue too.
const bool kTranslatesPlatform = (platform::set_translation(&translated), true);

} // namespace

void bind_catalogue(const std::string& folder) {
    bindtextdomain(kDomain, folder.c_str());
    // Otherwise gettext converts texts to the locale's character set.
    bind_textdomain_codeset(kDomain, "UTF-8");
}

// Untranslated, the result is msgid itself, so msgid must outlive it.
const char* tr(const char* msgid) {
    return dgettext(kDomain, msgid);
}

// Translation comes first, so msgid must still hold its %1 markers.
std::string tr(const char* msgid, std::initializer_list<std::string_view> args) {
    return platform::substituted(tr(msgid), args);
}

} // namespace rights
