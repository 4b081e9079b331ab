#include "host/session.h"

#include "platform/charset.h"
#include "platform/ini_class.h"
#include "suite/gua71/gua71.h"
#include "suite/kd71/kd71.h"

#include <memory>

namespace host {
namespace {

constexpr const char* kSection = "Sesion";

bool has_separator_or_control(std::string_view s) {
    for (char c : s) {
        auto b = static_cast<unsigned char>(c);
        if (c == ',' || b < 0x20 || b == 0x7F)
            return true;
    }
    return false;
}

// Length in characters of the suite's one-byte character set.
std::size_t width(std::string_view utf8) { return platform::utf8_to_cp1252(utf8).size(); }

std::string check(const Identity& id) {
    struct Field {
        const char* name;
        const std::string& value;
        std::size_t max; // 0: no limit
        bool plain;      // no commas, no control characters
    };
    const Field fields[] = {
        {"user", id.user, 0, true},          {"group", id.group, 4, true},
        {"company", id.company, 0, true},    {"application", id.application, 12, true},
        {"paso", id.paso, 1, true},          {"OcultaArbol", id.hide_tree, 0, true},
        {"CnfOpcion", id.version, 60, false}, {"Boton", id.boton, 80, false},
    };
    for (const auto& f : fields) {
        if (f.plain && has_separator_or_control(f.value))
            return std::string("the ") + f.name + " may not hold commas or control characters";
        if (f.max && width(f.value) > f.max)
            return std::string("the ") + f.name + " has at most " + std::to_string(f.max) +
                   " characters";
    }
    if (id.user.empty())
        return "the user name is empty";
    return {};
}

} // namespace

LoadedIdentity load_identity(const Options& options, const platform::INIClass& settings) {
    LoadedIdentity out;
    Identity& id = out.identity;
    auto from_file = [&](const char* key, std::string& into) {
        if (auto v = settings.Fetch(kSection, key))
            into = *v;
    };
    from_file("Usuario", id.user);
    from_file("Grupo", id.group);
    from_file("Compania", id.company);
    from_file("Aplicacion", id.application);
    from_file("Paso", id.paso);
    from_file("OcultaArbol", id.hide_tree);
    from_file("CnfOpcion", id.version);
    from_file("Boton", id.boton);
    if (options.user)
        id.user = *options.user;
    if (options.group)
        id.group = *options.group;
    if (options.company)
        id.company = *options.company;
    if (options.application)
        id.application = *options.application;
    if (settings.Fetch(kSection, "Password") || settings.Fetch(kSection, "Clave"))
        out.error = "kesto-host.ini holds a password; remove it: passwords are never kept in "
                    "the settings file";
    else
        out.error = check(id);
    return out;
}

void sign_in(const Identity& id, std::string_view password) {
    using platform::utf8_to_cp1252;
    kd71::reset_globals();
    auto& GLO = kd71::GLO;
    auto& GUA = kd71::GUA;
    GLO.USUARIO = utf8_to_cp1252(id.user);
    GLO.PASSWORD = utf8_to_cp1252(password);
    GLO.GRUPO = utf8_to_cp1252(id.group);
    GLO.COMPANIA = utf8_to_cp1252(id.company);
    GLO.BOTON = utf8_to_cp1252(id.boton);
    GUA.APLICACION = utf8_to_cp1252(id.application);
    GUA.USUARIO = GLO.USUARIO;
    GUA.GRUPO = GLO.GRUPO;
    GUA.PASO = utf8_to_cp1252(id.paso);
    GUA.OCULTAARBOL = utf8_to_cp1252(id.hide_tree);
    GUA.CNFOPCION = utf8_to_cp1252(id.version);
}

void sign_out() {
    auto& pw = kd71::GLO.PASSWORD;
    // volatile: the compiler may not drop a store to memory about to be freed.
    for (volatile char& c : pw)
        c = 0;
    kd71::reset_globals();
}

void install_rights(const Identity&) {
    auto demo = std::make_shared<gua71::ScriptedProvider>();
    demo->set_default(true);
    demo->set_verify("Kesto:TreeApp", true, 1, 1, 1, 1);
    demo->set_verify("GUA045", true);
    // "1": the rights apply to each entry and control, and the demo grants them all.
    demo->set_procedure_setting("1");
    gua71::install_provider(std::move(demo));
}

} // namespace host
