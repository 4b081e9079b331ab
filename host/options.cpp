#include "host/options.h"

#include "platform/command_line.h"

#include <climits>
#include <memory>

namespace host {
namespace {

using platform::Error;
using platform::ErrorKind;

constexpr const char* kAbout =
    R"(kesto-host: the suite's host. Signs the user in against the rights store,
loads libkesto.so and opens its procedure tree on request.)";

constexpr const char* kFooter =
    R"(Settings: $XDG_CONFIG_HOME/kesto/kesto-host.ini (default ~/.config/kesto/),
section [Sesion]: Usuario, Aplicacion, Paso, OcultaArbol, CnfOpcion, Boton,
ArchivoClaveAdmin. Options win over the file.
Exit codes: 0 done, 1 sign-in refused or the session failed, 2 bad usage,
3 the rights store failed. Without a display run it as
  xvfb-run -a scripts/run          or  scripts/run --offscreen --screenshot FILE)";

// Options that are refused with a reason; the parser takes them so that the
// reason can be given.
struct Refused {
    CLI::Option* group = nullptr;
    CLI::Option* company = nullptr;
    CLI::Option* password = nullptr;
};

// The parser over O: every option, with its help.
std::unique_ptr<CLI::App> make_parser(Options& o, Refused& refused) {
    auto app = std::make_unique<CLI::App>(kAbout, "kesto-host");
    app->footer(kFooter);
    auto text = [&](const char* name, std::optional<std::string>& into, const char* type,
                    const char* help) {
        app->add_option_function<std::string>(
               name, [&into](const std::string& v) { into = v; }, help)
            ->type_name(type);
    };
    text("--user", o.user, "U",
         "user name (default from kesto-host.ini, else \"admin\"); the group and company are "
         "the rights store's");
    text("--application", o.application, "A",
         "application code, at most 12 characters (default \"KESTO\")");
    app->add_option_function<int>(
           "--password-fd", [&o](int fd) { o.password_fd = fd; },
           "read the password from descriptor N, one line per try (three at most); without it "
           "the password is asked at the terminal without echo")
        ->type_name("N")
        ->check(CLI::Range(0, INT_MAX).description(""));
    text("--store", o.store, "PATH",
         "the rights store (default $KESTO_RIGHTS_DB, else $XDG_DATA_HOME/kesto/rights.db, "
         "else ~/.local/share/kesto/rights.db)");
    text("--admin-password-file", o.admin_password_file, "FILE",
         "when there is no store yet: the administrator's password is the first line of FILE "
         "(owner-only, mode 0600), instead of being chosen at the terminal");
    app->add_flag("--open-tree", o.open_tree, "open the procedure tree at once");
    app->add_flag("--offscreen", o.offscreen, "run without a display (Qt's offscreen platform)");
    text("--screenshot", o.screenshot, "FILE",
         "open the tree, render the host's window and the tree window into one PNG, and exit");
    text("--journal", o.journal, "FILE",
         "at exit, write the transcript of the calls into the suite's modules to FILE");
    app->set_version_flag("--version", "kesto-host " KESTO_VERSION, "the program's version");
    // Not shown in the help; each is refused with its reason.
    refused.group = app->add_option("--group")->expected(0, 1)->group("");
    refused.company = app->add_option("--company")->expected(0, 1)->group("");
    refused.password = app->add_option("--password")->expected(0, 1)->group("");
    return app;
}

} // namespace

std::string usage() {
    Options o;
    Refused refused;
    return make_parser(o, refused)->help();
}

platform::Result<Options> parse_options(const std::vector<std::string>& args) {
    Options o;
    Refused refused;
    auto app = make_parser(o, refused);
    auto parsed = platform::parse_command_line(*app, args);
    if (!parsed)
        return parsed.error();
    if (refused.password->count())
        // Not even kept for the error: a command line is readable by other users.
        return Error{ErrorKind::Invalid, "the password is never given on the command line: use "
                                         "--password-fd N or type it at the prompt"};
    for (CLI::Option* option : {refused.group, refused.company})
        if (option->count())
            return Error{ErrorKind::Invalid,
                         option->get_name() +
                             " is not an option: the user's group and company come from the "
                             "rights store (kesto-admin user set NAME --group G --company C)"};
    o.help = *parsed != platform::Parsed::Run;
    return o;
}

} // namespace host
