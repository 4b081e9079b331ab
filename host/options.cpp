/*
 * Turns command-line arguments into an Options value or an error. make_parser ties the accepted
 * options to fields of the caller's Options, so parsing itself fills them; parse_options then
 * turns down the options that are taken only to be refused, and last sets help. The help texts and
 * the wording of refusals are translated each time a parser or a Wording is built. usage builds
 * the same parser without parsing anything, which keeps its text in step with what is accepted.
 */
#include "host/options.h"

#include "host/translation.h"
#include "platform/command_line.h"

#include <climits>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

namespace host {
namespace {

using platform::Error;
using platform::ErrorKind;

// The help's texts, in the user's language.
std::string localized(const char* source) {
    // The context has to equal the one in the QT_TRANSLATE_NOOP marks below, since Qt files a
    // translation under context and source text together.
    return translate_utf8("Options", source);
}

// QT_TRANSLATE_NOOP only marks the literal for extraction and leaves it unchanged; make_parser
// does the lookup. A lookup here would run during static initialization, before main could install
// a translator.
const char* const kAbout = QT_TRANSLATE_NOOP(
    "Options", "kesto-host: the suite's host. Signs the user in against the rights store,\n"
               "loads libkesto.so and opens its procedure tree on request.");

// The joined literals form one lookup key, so changing even a line break detaches the existing
// translations.
const char* const kFooter = QT_TRANSLATE_NOOP(
    "Options",
    "Settings: $XDG_CONFIG_HOME/kesto/kesto-host.ini (default ~/.config/kesto/),\n"
    "section [Sesion]: Usuario, UltimoUsuario, Aplicacion, Paso, OcultaArbol, CnfOpcion, "
    "Boton,\nArchivoClaveAdmin. Options win over the file.\n"
    "With a display and no --password-fd the user signs in in a window.\n"
    "Exit codes: 0 done, 1 sign-in refused or the session failed, 2 bad usage,\n"
    "3 the rights store failed. Without a display run it as\n"
    "  xvfb-run -a kesto-host          or  kesto-host --offscreen --screenshot FILE");

// Options that are refused with a reason; the parser takes them so that the
// reason can be given.
struct Refused {
    // These stay null until make_parser sets them. The App owns the options, so the pointers hold
    // only while it lives.
    CLI::Option* group = nullptr;
    CLI::Option* company = nullptr;
    CLI::Option* password = nullptr;
};

// The parser over O: every option, with its help.
std::unique_ptr<CLI::App> make_parser(Options& o, Refused& refused) {
    // The callbacks and flags added below keep references into o, so o must outlive the returned
    // parser and stay where it is while parsing runs.
    auto app = std::make_unique<CLI::App>(localized(kAbout), "kesto-host");
    app->footer(localized(kFooter));
    // The first argument is CLI11's own key and stays in English; only the second is shown.
    app->get_formatter()->label("Usage", localized(QT_TRANSLATE_NOOP("Options", "Usage")));
    app->get_formatter()->label("OPTIONS", localized(QT_TRANSLATE_NOOP("Options", "OPTIONS")));
    // Options copy these defaults when they are added, so this line must come before them. The
    // help flag is set again right after it and so lands in the same group.
    app->option_defaults()->group(localized(QT_TRANSLATE_NOOP("Options", "Options")));
    app->set_help_flag("-h,--help",
                       localized(QT_TRANSLATE_NOOP("Options", "Print this help message and exit")));
    // An option that isn't given never runs its callback, so its field stays nullopt and differs
    // from one given as empty. The captured reference names the Options field itself and outlives
    // this lambda's call.
    auto text = [&](const char* name, std::optional<std::string>& into, const char* type,
                    const char* help) {
        app->add_option_function<std::string>(
               name, [&into](const std::string& v) { into = v; }, localized(help))
            ->type_name(type);
    };
    text("--user", o.user, "U",
         QT_TRANSLATE_NOOP(
             "Options",
             "user name (default from kesto-host.ini, else \"admin\"); the group and company are "
             "the rights store's"));
    text("--application", o.application, "A",
         QT_TRANSLATE_NOOP("Options",
                           "application code, at most 12 characters (default \"KESTO\")"));
    // The range check turns away -1, which converts to int well enough, while 0, standard input,
    // passes. Whether the descriptor is open is not checked here.
    app->add_option_function<int>(
           "--password-fd", [&o](int fd) { o.password_fd = fd; },
           localized(QT_TRANSLATE_NOOP(
               "Options", "read the password from descriptor N, one line per try (three at "
                          "most); without it the password is asked in the sign-in window, or "
                          "at the terminal without echo when there is no display")))
        ->type_name("N")
        ->check(platform::in_range(0, INT_MAX));
    text("--store", o.store, "PATH",
         QT_TRANSLATE_NOOP(
             "Options",
             "the rights store (default $KESTO_RIGHTS_DB, else [Sesion] Almacen of "
             "kesto-host.ini, else Almacen of /etc/kesto/kesto.conf, else "
             "$XDG_DATA_HOME/kesto/rights.db or ~/.local/share/kesto/rights.db)"));
    text("--admin-password-file", o.admin_password_file, "FILE",
         QT_TRANSLATE_NOOP(
             "Options",
             "when there is no store yet: the administrator's password is the first line of FILE "
             "(owner-only, mode 0600), instead of being chosen at the terminal or in the window"));
    app->add_flag("--developer", o.developer,
                  localized(QT_TRANSLATE_NOOP("Options",
                                              "show the suite's events, threads and procedure "
                                              "codes in the main window, for developers")));
    app->add_flag("--open-tree", o.open_tree,
                  localized(QT_TRANSLATE_NOOP("Options", "open the procedure tree at once")));
    app->add_flag(
        "--offscreen", o.offscreen,
        localized(QT_TRANSLATE_NOOP("Options", "run without a display (Qt's offscreen platform)")));
    text("--screenshot", o.screenshot, "FILE",
         QT_TRANSLATE_NOOP("Options", "open the tree, render the host's window and the tree "
                                      "window into one PNG, and exit"));
    text("--journal", o.journal, "FILE",
         QT_TRANSLATE_NOOP("Options", "at exit, write the transcript of the calls into the "
                                      "suite's modules to FILE"));
    // KESTO_VERSION must expand to a string literal, because it is joined to the prefix by literal
    // concatenation.
    app->set_version_flag("--version", "kesto-host " KESTO_VERSION,
                          localized(QT_TRANSLATE_NOOP("Options", "the program's version")));
    // Not shown in the help; each is refused with its reason.
    refused.group = app->add_option("--group")->expected(0, 1)->group("");
    // expected(0, 1) takes the option with or without a value, so a bare --company also reaches
    // its reason in parse_options instead of failing for a missing argument. The empty group hides
    // it from the help.
    refused.company = app->add_option("--company")->expected(0, 1)->group("");
    refused.password = app->add_option("--password")->expected(0, 1)->group("");
    return app;
}

// The parser's refusals in the user's language; the texts live as long as
// the wording that points at them.
struct Wording {
    std::vector<std::string> texts;
    // A copied Wording would still point at the first one's texts, so it is built once and used in
    // place.
    platform::ParseWording wording;

    Wording() {
        // A further refusal text needs just a row here. Translations must keep the numbered
        // placeholders but may reorder them, as the subcommand text does with %2 before %1.
        const std::pair<const char * platform::ParseWording::*, const char*> table[] = {
            {&platform::ParseWording::unknown_option,
             QT_TRANSLATE_NOOP("Options", "unknown option %1")},
            {&platform::ParseWording::unknown_command,
             QT_TRANSLATE_NOOP("Options", "unknown command \"%1\"")},
            {&platform::ParseWording::unknown_subcommand,
             QT_TRANSLATE_NOOP("Options", "unknown %2 subcommand \"%1\"")},
            {&platform::ParseWording::unexpected_argument,
             QT_TRANSLATE_NOOP("Options", "unexpected argument \"%1\"")},
            {&platform::ParseWording::excludes, QT_TRANSLATE_NOOP("Options", "%1 excludes %2")},
            {&platform::ParseWording::requires_option,
             QT_TRANSLATE_NOOP("Options", "%1 requires %2")},
            {&platform::ParseWording::required, QT_TRANSLATE_NOOP("Options", "%1 is required")},
            {&platform::ParseWording::out_of_range,
             QT_TRANSLATE_NOOP("Options", "%1: Value %2 not in range %3 to %4")},
            {&platform::ParseWording::invalid_value,
             QT_TRANSLATE_NOOP("Options", "%1: %2 is not accepted")},
            {&platform::ParseWording::conversion,
             QT_TRANSLATE_NOOP("Options", "Could not convert: %1 = %2")},
            {&platform::ParseWording::too_many_values,
             QT_TRANSLATE_NOOP("Options", "%1: At Most %2 required but received %3")},
            {&platform::ParseWording::too_few_values,
             QT_TRANSLATE_NOOP("Options", "%1: At Least %2 required but received %3")},
        };
        // Without room for every row, growth would move the strings and leave earlier pointers
        // dangling: a short text such as "%1 is required", 14 characters, may be stored inside the
        // string object itself.
        texts.reserve(std::size(table));
        for (const auto& [member, source] : table) {
            texts.push_back(localized(source));
            wording.*member = texts.back().c_str();
        }
    }
};

} // namespace

// Both locals serve only as targets for the parser and must exist until help() has returned its
// text.
std::string usage() {
    Options o;
    Refused refused;
    return make_parser(o, refused)->help();
}

platform::Result<Options> parse_options(const std::vector<std::string>& args) {
    Options o;
    Refused refused;
    auto app = make_parser(o, refused);
    Wording wording;
    auto parsed = platform::parse_command_line(*app, args, wording.wording);
    // Parsing errors win over the refusals below: an unknown option next to --group is reported as
    // the unknown option.
    if (!parsed)
        return parsed.error();
    // Tested before the other two, so a line with both --password and --group gets this reason.
    // The option has no target field, so its value never enters o.
    if (refused.password->count())
        // Not even kept for the error: a command line is readable by other users.
        return Error{ErrorKind::Invalid,
                     localized(QT_TRANSLATE_NOOP("Options", "the password is never given on the "
                                                            "command line: use --password-fd N or "
                                                            "type it at the prompt"))};
    // The order of this list decides, not the order typed: with --company and then --group given,
    // the message names --group.
    for (CLI::Option* option : {refused.group, refused.company})
        if (option->count())
            return Error{ErrorKind::Invalid,
                         translate("Options",
                                   "%1 is not an option: the user's group and company come from "
                                   "the rights store (kesto-admin user set NAME --group G "
                                   "--company C)")
                             .arg(QString::fromStdString(option->get_name()))
                             .toStdString()};
    // Any outcome but Run counts, --version included, so a caller should look at help before
    // acting on the other fields.
    o.help = *parsed != platform::Parsed::Run;
    return o;
}

} // namespace host
