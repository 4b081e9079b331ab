#include "host/options.h"

#include <charconv>

namespace host {

const char* usage() {
    return R"(usage: kesto-host [OPTIONS]

The suite's host: signs the user in against the rights store, loads
libkesto.so and opens its procedure tree on request.

  --user U            user name (default from kesto-host.ini, else "admin");
                      the group and company are the rights store's
  --application A     application code, at most 12 characters (default "KESTO")
  --password-fd N     read the password from descriptor N, one line per try
                      (three at most); without it the password is asked at the
                      terminal without echo
  --store PATH        the rights store (default $KESTO_RIGHTS_DB, else
                      $XDG_DATA_HOME/kesto/rights.db, else
                      ~/.local/share/kesto/rights.db)
  --admin-password-file FILE
                      when there is no store yet: the administrator's password
                      is the first line of FILE (owner-only, mode 0600), instead
                      of being chosen at the terminal
  --open-tree         open the procedure tree at once
  --offscreen         run without a display (Qt's offscreen platform)
  --screenshot FILE   open the tree, render the host's window and the tree
                      window into one PNG, and exit
  --journal FILE      at exit, write the transcript of the calls into the
                      suite's modules to FILE
  --help              this text

Settings: $XDG_CONFIG_HOME/kesto/kesto-host.ini (default ~/.config/kesto/),
section [Sesion]: Usuario, Aplicacion, Paso, OcultaArbol, CnfOpcion, Boton,
ArchivoClaveAdmin. Options win over the file.
Exit codes: 0 done, 1 sign-in refused or the session failed, 2 bad usage,
3 the rights store failed. Without a display run it as
  xvfb-run -a scripts/run          or  scripts/run --offscreen --screenshot FILE
)";
}

ParsedOptions parse_options(const std::vector<std::string>& args) {
    ParsedOptions out;
    auto& o = out.options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::optional<std::string>& into) {
            if (i + 1 >= args.size()) {
                out.error = a + " needs a value";
                return false;
            }
            into = args[++i];
            return true;
        };
        if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--user") {
            if (!value(o.user))
                break;
        } else if (a == "--group" || a == "--company") {
            out.error = a + " is not an option: the user's group and company come from the "
                            "rights store (kesto-admin user set NAME --group G --company C)";
            break;
        } else if (a == "--store") {
            if (!value(o.store))
                break;
        } else if (a == "--admin-password-file") {
            if (!value(o.admin_password_file))
                break;
        } else if (a == "--application") {
            if (!value(o.application))
                break;
        } else if (a == "--screenshot") {
            if (!value(o.screenshot))
                break;
        } else if (a == "--journal") {
            if (!value(o.journal))
                break;
        } else if (a == "--password-fd") {
            std::optional<std::string> text;
            if (!value(text))
                break;
            int fd = -1;
            auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), fd);
            if (ec != std::errc() || end != text->data() + text->size() || fd < 0) {
                out.error = "--password-fd needs a descriptor number";
                break;
            }
            o.password_fd = fd;
        } else if (a == "--offscreen") {
            o.offscreen = true;
        } else if (a == "--open-tree") {
            o.open_tree = true;
        } else if (a == "--password" || a.rfind("--password=", 0) == 0) {
            // Not even kept for the error: a command line is readable by other users.
            out.error = "the password is never given on the command line: use --password-fd N "
                        "or type it at the prompt";
            break;
        } else {
            out.error = "unknown option " + a;
            break;
        }
    }
    return out;
}

} // namespace host
