/*
 * Builds and checks the identity of a session, then carries it into the suite's globals and the
 * access-control module. load_identity or with_user yields a checked identity, take_store_user
 * overlays the user's record from the store, and sign_in writes the result to the globals.
 * install_rights gives the module a provider that answers from the store, and sign_out replaces it
 * with one that refuses. The provider pointer and the notices have a mutex each, because other
 * threads use them.
 */
#include "host/session.h"

#include "host/translation.h"
#include "platform/charset.h"
#include "platform/ini_class.h"
#include "suite/gua71/gua71.h"
#include "suite/gua71/store_provider.h"
#include "suite/kd71/kd71.h"
#include "suite/rights/names.h"
#include "suite/rights/rights_store.h"

#include "platform/wipe.h"

#include <memory>
#include <mutex>
#include <utility>

namespace host {

using platform::Error;
using platform::ErrorKind;

namespace {

constexpr const char* kSection = "Sesion";

bool has_separator_or_control(std::string_view s) {
    for (char c : s) {
        // The cast matters where char is signed: the first byte of "é" in UTF-8, 0xC3, would be
        // -61, below 0x20, and be taken for a control character.
        auto b = static_cast<unsigned char>(c);
        if (c == ',' || b < 0x20 || b == 0x7F)
            return true;
    }
    return false;
}

// Length in characters of the suite's one-byte character set.
std::size_t width(std::string_view utf8) {
    return platform::utf8_to_cp1252(utf8).size();
}

struct Field {
    const char* name;
    // A reference into the caller's Identity, so a Field must not outlive it.
    const std::string& value;
    std::size_t max; // 0: no limit
    bool plain;      // no commas, no control characters
};

// Stops at the first problem, testing characters before length for each field. Length is counted
// after conversion: "é" is two bytes in UTF-8 but counts as one character.
platform::Status check(std::initializer_list<Field> fields) {
    for (const auto& f : fields) {
        if (f.plain && has_separator_or_control(f.value))
            return Error{ErrorKind::Invalid,
                         translate("Session", "the %1 may not hold commas or control characters")
                             .arg(QLatin1String(f.name))
                             .toStdString()};
        if (f.max && width(f.value) > f.max)
            return Error{ErrorKind::Invalid,
                         translate("Session", "the %1 has at most %2 characters")
                             .arg(QLatin1String(f.name))
                             .arg(f.max)
                             .toStdString()};
    }
    return {};
}

// Group and company are not checked here; take_store_user checks them when they arrive from the
// store.
platform::Status check(const Identity& id) {
    if (auto problem = rights::name_problem(rights::NameKind::User, id.user))
        return Error{
            ErrorKind::Invalid,
            translate("Session", "the %1").arg(QString::fromStdString(*problem)).toStdString()};
    if (auto s = check({{"application", id.application, 12, true},
                        {"paso", id.paso, 1, true},
                        {"OcultaArbol", id.hide_tree, 0, true},
                        {"CnfOpcion", id.version, 60, false},
                        {"Boton", id.boton, 80, false}});
        !s)
        return s;
    return {};
}

} // namespace

platform::Result<Identity> load_identity(const Options& options,
                                         const platform::INIClass& settings) {
    Identity id;
    // One read of the file: the identity's keys, then the two a password
    // would be kept under.
    auto values =
        settings.Fetch(kSection, {"Usuario", "Aplicacion", "Paso", "OcultaArbol", "CnfOpcion",
                                  "Boton", "ArchivoClaveAdmin", "Password", "Clave"});
    // Runs parallel to the first seven keys fetched above, so the order of both lists must agree.
    // Password and Clave come after them, at values[7] and values[8], which is where
    // std::size(fields) and the index after it point. A key with no value leaves the embedded
    // default in place.
    std::string* fields[] = {
        &id.user,  &id.application,        &id.paso, &id.hide_tree, &id.version,
        &id.boton, &id.admin_password_file};
    for (std::size_t i = 0; i < std::size(fields); ++i)
        if (values[i])
            *fields[i] = *values[i];
    // Applied after the settings, so the command line wins over the file.
    if (options.user)
        id.user = *options.user;
    if (options.application)
        id.application = *options.application;
    if (values[std::size(fields)] || values[std::size(fields) + 1])
        return Error{ErrorKind::Invalid,
                     translate_utf8("Session", "kesto-host.ini holds a password; remove it: "
                                               "passwords are never kept in the settings file")};
    KESTO_TRY(check(id));
    return id;
}

// Works on its own copy, so a refused name leaves the caller's identity as it was.
platform::Result<Identity> with_user(Identity identity, std::string user) {
    identity.user = std::move(user);
    KESTO_TRY(check(identity));
    return identity;
}

// Every check comes before the first assignment, so on an error the identity is unchanged rather
// than half filled.
platform::Status take_store_user(Identity& identity, const rights::User& user) {
    if (auto line = rights::unusable_name_line(user.name))
        return Error{ErrorKind::Invalid, *line};
    for (auto [kind, value] : {std::pair{rights::NameKind::Group, &user.group},
                               std::pair{rights::NameKind::Company, &user.company}})
        if (auto problem = rights::name_problem(kind, *value))
            return Error{ErrorKind::Invalid,
                         translate("Session", "the %1 of user %2 in the rights store (change it "
                                              "with kesto-admin user set)")
                             .arg(QString::fromStdString(*problem),
                                  QString::fromStdString(rights::quoted_for_message(user.name)))
                             .toStdString()};
    identity.user = user.name;
    identity.group = user.group;
    identity.company = user.company;
    return {};
}

void sign_in(const Identity& id, std::string_view password) {
    using platform::utf8_to_cp1252;
    // Wiped while GLO still holds the old password; after the reset its bytes could no longer be
    // reached to overwrite them.
    platform::wipe_string(kd71::GLO.PASSWORD);
    kd71::reset_globals();
    auto& GLO = kd71::GLO;
    auto& GUA = kd71::GUA;
    GLO.USUARIO = utf8_to_cp1252(id.user);
    {
        std::string converted = utf8_to_cp1252(password);
        GLO.PASSWORD = std::move(converted);
        platform::wipe_string(converted); // a short password was copied, not moved
    }
    GLO.GRUPO = utf8_to_cp1252(id.group);
    GLO.COMPANIA = utf8_to_cp1252(id.company);
    GLO.BOTON = utf8_to_cp1252(id.boton);
    GUA.APLICACION = utf8_to_cp1252(id.application);
    // Copied from GLO, already converted, so both sets of globals name the same user and group.
    GUA.USUARIO = GLO.USUARIO;
    GUA.GRUPO = GLO.GRUPO;
    GUA.PASO = utf8_to_cp1252(id.paso);
    GUA.OCULTAARBOL = utf8_to_cp1252(id.hide_tree);
    GUA.CNFOPCION = utf8_to_cp1252(id.version);
}

namespace {
// Guards the pointer only; it does not serialise calls into the provider made elsewhere.
std::mutex g_provider_mutex;
std::shared_ptr<gua71::StoreProvider> g_provider; // the session's
} // namespace

void sign_out() {
    platform::wipe_string(kd71::GLO.PASSWORD);
    // Without a provider the module would fall back to its scripted one,
    // which allows everything: after the session nothing is allowed.
    auto none = std::make_shared<gua71::ScriptedProvider>();
    none->set_default(false);
    // The refusing provider goes in before the session's own reference is dropped below, so the
    // module is not left without one in between.
    gua71::install_provider(std::move(none));
    {
        std::lock_guard lock(g_provider_mutex);
        g_provider.reset();
    }
    kd71::reset_globals();
}

namespace {
std::mutex g_notices_mutex;
std::vector<std::string> g_notices;
} // namespace

void post_notice(std::string text) {
    std::lock_guard lock(g_notices_mutex);
    g_notices.push_back(std::move(text));
}

std::vector<std::string> take_notices() {
    std::lock_guard lock(g_notices_mutex);
    // Swaps in an empty list under the lock, so a notice goes to one caller only and later ones
    // start a new list.
    return std::exchange(g_notices, {});
}

void install_rights(rights::RightsStore store, std::string user) {
    auto provider = std::make_shared<gua71::StoreProvider>(
        std::move(store), std::move(user), [](const std::string& text) { post_notice(text); });
    {
        // Stored before the module receives the provider, so abandon_store can already reach it
        // when the first question is asked. The lock is released before the module is called.
        std::lock_guard lock(g_provider_mutex);
        g_provider = provider;
    }
    gua71::install_provider(std::move(provider));
}

// The pointer is borrowed and the lock ends on return: it is good only while the provider lives,
// so don't keep it past sign_out or another install_rights.
rights::RightsStore* session_store() {
    std::lock_guard lock(g_provider_mutex);
    return g_provider ? &g_provider->store() : nullptr;
}

void abandon_store() {
    std::shared_ptr<gua71::StoreProvider> provider;
    {
        std::lock_guard lock(g_provider_mutex);
        // The copy keeps the provider alive if sign_out drops the session's reference meanwhile,
        // and lets abandon run without holding the mutex, so other callers are not held up by it.
        provider = g_provider;
    }
    if (provider)
        provider->abandon();
}

// False when there is no provider, so outside a session a refusal does not read as an outage.
bool store_failing() {
    std::lock_guard lock(g_provider_mutex);
    return g_provider && g_provider->failing();
}

} // namespace host
