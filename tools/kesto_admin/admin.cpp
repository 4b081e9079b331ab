/*
 * Turns the words of a command line into one call on the rights store and returns the exit code.
 * Constant tables describe the commands; run() walks them to build the parser, and add() and
 * declare() give a subcommand the options its row asks for. Parsing fills a single Values object,
 * two maps lead from the chosen parser node back to its table row, and the row's function gets a
 * Session and those values. The language has to be set before the parser is built, because help
 * texts are translated as they are handed over.
 */
#include "tools/kesto_admin/admin.h"
#include "tools/kesto_admin/commands.h"
#include "tools/kesto_admin/i18n.h"
#include "tools/kesto_admin/messages.h"

#include "platform/command_line.h"
#include "suite/rights/rights_store.h"
#include "suite/rights/store_path.h"

#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <span>

namespace kesto_admin {

namespace {

// N_ marks the text for translation and leaves it a plain literal, which a constexpr needs; run()
// passes it through tr() once the language is known. The tables below follow the same pattern.
constexpr const char* kAbout =
    N_(R"(kesto-admin: the rights store's users, groups, rules and settings.

The store is --store PATH, else $KESTO_RIGHTS_DB, else the line
Almacen = ... of /etc/kesto/kesto.conf ($KESTO_CONF names another file), else
$XDG_DATA_HOME/kesto/rights.db (~/.local/share/kesto/rights.db).
A PATH that starts with postgresql:// or postgres:// is a PostgreSQL
server's connection URI; its password comes from ~/.pgpass or $PGPASSFILE,
never from the URI. init there (run by the database's owner) makes the
schema, the clerks' and administrators' roles and their row-level security.)");

// The flag names and exit codes are written out by hand here, so a change to either must be
// repeated in this text and its translations.
constexpr const char* kFooter =
    N_(R"(Flags: adi (add), mod (modify), bor (delete), veronly (view only).
Passwords are asked for at the terminal without echo, or read as one line from
standard input with --password-stdin; never given as an argument.
Exit codes: 0 done, 1 refused or not found, 2 bad usage or input, 3 store failure.
"kesto-admin COMMAND --help" shows a command's options.)");

// --- The command table ----------------------------------------------------------

// The options a command may take, declared once with their help.
enum Takes : unsigned {
    // Each option has a bit of its own, so a row joins them with | and declare() tests them with
    // &. The row of "user add" holds kGroup | kCompany | kPasswordStdin, that is 2 + 4 + 128 =
    // 134. A new option needs an unused bit and a branch in declare().
    kUser = 1u << 0,
    kGroup = 1u << 1,
    kCompany = 1u << 2,
    kApp = 1u << 3,
    kFlags = 1u << 4,
    kDeny = 1u << 5,
    kClear = 1u << 6,
    kPasswordStdin = 1u << 7,
    kTree = 1u << 8,
    kWithBranches = 1u << 9,
    kHistory = 1u << 10, // --since, --procedure, --csv, --purge-before
    kDump = 1u << 11,
};

// One positional word of a command: its name in the help and in the message
// that says it is missing, and what it is.
struct Word {
    const char* name;
    const char* help;
    // A row with two initializers is therefore a required word; an optional one must say false.
    bool required = true;
};

struct Command {
    const char* name;
    // A view, not a copy: it points at the constant arrays below, which live as long as the
    // program. An empty {} means the command takes no words.
    std::span<const Word> words; // in order; the optional ones last
    const char* summary;
    unsigned takes;
    // Its return value becomes the program's exit code. declare() also compares this pointer to
    // choose help texts, so two commands that share a function would share those texts too.
    int (*run)(Session&, const Values&);
};

constexpr Word kUserName[] = {{N_("NAME"), N_("the user's name")}};
constexpr Word kProcedure[] = {
    {N_("PROCEDURE"), N_("the procedure, as the tree window's menu names it (Brok:BrwPSAD)")}};
// "spr Brok:BrwPSAD 0" leaves two entries in v.words, "spr Brok:BrwPSAD" just one, so the count
// tells the command's function whether a value was given.
constexpr Word kSprWords[] = {
    kProcedure[0],
    {N_("VALUE"), N_("1: rights apply to its entries and controls; 0: they do not"), false}};
// All three are optional to the parser, and they are told apart by position alone: a lone word is
// always the procedure, and a value can be given only after a procedure and a control.
constexpr Word kSccWords[] = {
    {N_("PROCEDURE"), N_("the procedure; without it, every control setting is listed"), false},
    {N_("CONTROL"), N_("the control's name, such as ?Button1"), false},
    {N_("VALUE"),
     N_("hidden (1), disabled (1D), or disabled while the window is opened with request 2 "
        "(2D)"),
     false}};
constexpr Word kCanWords[] = {{N_("USER"), N_("the user's name")}};
constexpr Word kExplainWords[] = {
    kCanWords[0], kProcedure[0], {N_("CONTROL"), N_("one of the procedure's controls"), false}};
constexpr Word kBackupFile[] = {{N_("FILE"), N_("where the backup is written")}};
constexpr Word kRestoreFile[] = {{N_("FILE"), N_("a backup that kesto-admin backup made")}};
constexpr Word kRequestNumber[] = {{N_("N"), N_("the support request's number")}};

// A command with subcommands of its own.
struct Group {
    const char* name;
    const char* summary;
    // Names the subcommands by hand, so it has to be kept in step with the group's table.
    const char* missing; // what to say when no subcommand is given
    std::span<const Command> subcommands;
};

// Names need to be unique within one table only: "check" is also a top-level command and "list" is
// also a support subcommand. run() tells them apart by parser node, not by name.
constexpr Command kUserCommands[] = {
    {"add", kUserName, N_("add a user"), kGroup | kCompany | kPasswordStdin, user_add},
    {"passwd", kUserName, N_("change a user's password"), kPasswordStdin, user_passwd},
    {"set", kUserName, N_("change a user's group or company"), kGroup | kCompany, user_set},
    {"remove", kUserName, N_("remove a user and the user's own rules"), 0, user_remove},
    {"check", kUserName, N_("is the password right?"), kPasswordStdin, user_check},
    {"unlock", kUserName, N_("let a user locked by failed sign-ins sign in again"), 0, user_unlock},
    {"list", {}, N_("list the users"), 0, user_list},
};

constexpr Command kSupportCommands[] = {
    {"list", {}, N_("the support requests users made"), 0, support_list},
    {"show", kRequestNumber, N_("support request N, with what was done in its window"), 0,
     support_show},
    {"replay", kRequestNumber,
     N_("replay what was done in request N's window with the real module, without a screen, "
        "and print what the module did"),
     kDump, support_replay},
    {"close", kRequestNumber, N_("mark support request N done"), 0, support_close},
};

constexpr Group kGroups[] = {
    {"user", N_("add, change, check, remove and list users"),
     N_("user needs a subcommand: add, passwd, set, remove, check, unlock or list"), kUserCommands},
    {"support", N_("the support requests"),
     N_("support needs a subcommand: list, show, replay or close"), kSupportCommands},
};

// A row here is enough to make a command known to the parser, the help and is_command_name(). The
// order of the rows is the order in which run() adds them, after "help" and before the groups.
constexpr Command kCommands[] = {
    {"init", {}, N_("create the store (or check it)"), 0, cmd_init},
    {"check", {}, N_("read the whole store and check that it is not damaged"), 0, cmd_check},
    {"backup", kBackupFile,
     N_("copy the store (a file) while it is in use, checked before it is done"), 0, cmd_backup},
    {"restore", kRestoreFile,
     N_("put a backup in place of the store, the current one kept aside; no program may have "
        "it open"),
     0, cmd_restore},
    {"grant", kProcedure,
     N_("let a user or group run a procedure (with --flags), or refuse it (--deny)"),
     kUser | kGroup | kApp | kFlags | kDeny | kWithBranches, cmd_grant},
    {"revoke", kProcedure, N_("remove the rule of a user or group for a procedure"),
     kUser | kGroup | kApp, cmd_revoke},
    {"rules", {}, N_("list every rule"), kApp, cmd_rules},
    {"spr", kSprWords,
     N_("show or set whether rights apply to the procedure's entries and controls (--clear "
        "removes it)"),
     kApp | kClear, cmd_spr},
    {"scc", kSccWords,
     N_("list control settings, or show or set a control's setting for a group (--clear "
        "removes it)"),
     kApp | kGroup | kClear, cmd_scc},
    {"can", kCanWords, N_("what the user may run (--tree: the tree window as the user sees it)"),
     kApp | kTree, cmd_can},
    {"explain", kExplainWords, N_("which rule allows or refuses it, and why"), kApp, cmd_explain},
    {"history",
     {},
     N_("every change of users, rules, settings and support requests, newest first "
        "(--purge-before removes old ones)"),
     kUser | kGroup | kHistory, cmd_history},
    {"window", {}, N_("the rights window: users, groups and permissions, support requests and "
                      "history (needs a display)"),
     kApp, cmd_window},
};

// Declares COMMAND's options and words on SUB, filling V.
void declare(CLI::App& sub, const Command& command, Values& v) {
    // Adds an option if the command's bits ask for it, else returns null, so callers must test the
    // result before they link options together. The callback keeps a reference to the field of v,
    // which must therefore outlive the parse; the field stays empty when the option is not given.
    auto option = [&](unsigned bit, const char* name, std::optional<std::string>& into,
                      const char* type, const char* help) -> CLI::Option* {
        if (!(command.takes & bit))
            return nullptr;
        return sub
            .add_option_function<std::string>(
                name, [&into](const std::string& s) { into = s; }, tr(help))
            ->type_name(tr(type));
    };
    // For the history, --user and --group filter what is listed instead of naming whom a rule is
    // for. That changes their help texts and lets both be given together.
    const bool history = command.takes & kHistory;
    auto* user = option(kUser, "--user", v.user, "U",
                        history ? N_("only the changes the user made or that concern the user")
                                : N_("the user the rule is for"));
    // The order of the tests matters: history and scc are picked out first, then a command that
    // also takes --user is about a rule, and what remains is "user add" and "user set", where the
    // group belongs to the user.
    auto* group = option(kGroup, "--group", v.group, "G",
                         history                   ? N_("only the changes that concern the group")
                         : command.run == cmd_scc  ? N_("the group of the control's setting")
                         : (command.takes & kUser) ? N_("the group the rule is for")
                                                   : N_("the user's group"));
    option(kCompany, "--company", v.company, "C", N_("the user's company"));
    option(kApp, "--app", v.app, "A",
           command.run == cmd_rules    ? N_("only the rules of this application")
           : command.run == cmd_window ? N_("the application whose rules the window edits "
                                            "(default KESTO)")
                                       : N_("the application"));
    auto* flags = option(kFlags, "--flags", v.flags, "adi,mod,bor,veronly",
                         N_("the rights besides running it (default none)"));
    // For grant and revoke a rule belongs to a user or to a group, so the parser refuses both at
    // once. One call is enough, as CLI11 records an exclusion on both options.
    if (user && group && !history)
        user->excludes(group);
    if (history) {
        auto* since = option(kHistory, "--since", v.since, N_("DATE"),
                             N_("only the changes from this day on (YYYY-MM-DD)"));
        auto* procedure = option(kHistory, "--procedure", v.procedure, "P",
                                 N_("only the changes that concern the procedure"));
        auto* csv = sub.add_flag("--csv", v.csv, tr("comma-separated values, for an auditor"));
        auto* purge = option(kHistory, "--purge-before", v.purge_before, N_("DATE"),
                             N_("remove the entries recorded before this day (YYYY-MM-DD; on a "
                                "server only the database's owner may)"));
        // Purging cannot be narrowed by a filter or combined with CSV output. The pointers are
        // used here without a test, so a row with kHistory must also have kUser and kGroup, or
        // user or group would be null.
        for (CLI::Option* other : {user, group, since, procedure, csv})
            purge->excludes(other);
    }
    // The flag is added whenever kDeny is set; the condition after the semicolon decides only
    // whether it excludes --flags, since a refusal carries no further rights.
    if (command.takes & kDeny)
        if (auto* deny = sub.add_flag("--deny", v.deny, tr("refuse the procedure")); flags)
            deny->excludes(flags);
    if (command.takes & kWithBranches) {
        auto* branches = sub.add_flag("--with-branches", v.with_branches,
                                      tr("also the branches above it in the tree window's menu"));
        // CLI11 looks the name up among the options already declared and throws if it is missing,
        // so this has to stay below the declaration of --deny and behind the test for its bit.
        if (command.takes & kDeny)
            branches->excludes("--deny");
    }
    if (command.takes & kTree)
        sub.add_flag("--tree", v.tree, tr("draw the tree window as the user will see it"));
    if (command.takes & kClear)
        sub.add_flag("--clear", v.clear, tr("remove the setting"));
    if (command.takes & kDump)
        sub.add_flag("--dump", v.dump, tr("also print the window's state where the replay ends"));
    if (command.takes & kPasswordStdin)
        sub.add_flag("--password-stdin", v.password_stdin,
                     tr("read the password as one line of standard input"));
    // Each word fills the next place of v.words: the parser runs the
    // callbacks in the order of declaration, and only for words given.
    for (const Word& word : command.words) {
        // A name without leading dashes makes this a positional argument in CLI11. The translated
        // name is what the usage line shows.
        auto* w = sub.add_option_function<std::string>(
            tr(word.name), [&v](const std::string& s) { v.words.push_back(s); }, tr(word.help));
        // Clears CLI11's default type name, which would otherwise appear beside the word in the
        // help; make_option_opts() prints nothing for an empty type.
        w->type_name("");
        if (word.required)
            w->required();
    }
}

// The parent owns the returned node and keeps it at a fixed address, so run() can use the pointer
// as a map key.
CLI::App* add(CLI::App& parent, const Command& command, Values& v) {
    auto* sub = parent.add_subcommand(command.name, tr(command.summary));
    sub->group(tr("Subcommands"));
    // The help flag is copied from the parent before its option group is.
    sub->get_help_ptr()->group(tr("Options"));
    declare(*sub, command, v);
    return sub;
}

// The help's layout: an option's constraints (what it excludes or needs) on a
// line of their own under its description, and no REQUIRED beside a word the
// usage line already shows as required.
class AdminFormatter : public CLI::Formatter {
  public:
    std::string make_option_opts(const CLI::Option* opt) const override {
        std::string out;
        // Only the type is printed; what CLI11 would add here by default, such as REQUIRED or the
        // exclusions, is dropped or left to make_option_desc().
        if (opt->get_type_size() != 0 && !opt->get_type_name().empty())
            out += " " + get_label(opt->get_type_name());
        return out;
    }
    std::string make_option_desc(const CLI::Option* opt) const override {
        std::string out = opt->get_description();
        auto constraint = [&](const char* label, const std::set<CLI::Option*>& others) {
            if (others.empty())
                return;
            // For grant's --user this gives the description, a line break and "Excludes: --group",
            // with the label in the user's language. The sets are ordered by address, so the order
            // of several names is not one to rely on.
            out += "\n" + get_label(label) + ":";
            for (const CLI::Option* other : others)
                out += " " + other->get_name();
        };
        constraint("Needs", opt->get_needs());
        constraint("Excludes", opt->get_excludes());
        return out;
    }
};

} // namespace

// Matches top-level names exactly, case included: "grant" and "user" are found, while "passwd", a
// subcommand, and "help", which run() adds outside the tables, are not.
bool is_command_name(std::string_view word) {
    for (const Command& c : kCommands)
        if (word == c.name)
            return true;
    for (const Group& g : kGroups)
        if (word == g.name)
            return true;
    return false;
}

// The parser's own words in the help, in the user's language. Subcommands
// take the help flag, the option group and the formatter from their parent.
void localize_parser(CLI::App& app) {
    // Has to run before the first add_subcommand(), because a subcommand takes these settings at
    // its creation and would miss a later change. The formatter is shared, so the labels set below
    // hold for the subcommands' help as well.
    app.formatter(std::make_shared<AdminFormatter>());
    auto formatter = app.get_formatter();
    for (const char* label : {N_("Usage"), N_("OPTIONS"), N_("SUBCOMMAND"), N_("SUBCOMMANDS"),
                              N_("Positionals"), N_("REQUIRED"), N_("Excludes"), N_("Needs")})
        formatter->label(label, tr(label));
    // Sets the heading for options added from here on; those that exist already keep theirs.
    app.option_defaults()->group(tr("Options"));
    app.set_help_flag("-h,--help", tr("Print this help message and exit"));
}

int run(const std::vector<std::string>& words) {
    // Must come before the first tr(), which is on the next line.
    init_language();
    CLI::App app(tr(kAbout), "kesto-admin");
    localize_parser(app);
    app.footer(tr(kFooter));
    // Zero is allowed so that a call without a command gets through the parser and receives the
    // message further down; more than one command is refused.
    app.require_subcommand(0, 1);
    std::string store_path;
    rights::Options options;
    app.add_option("--store", store_path, tr("the rights store"))->type_name(tr("PATH"));
    // The limits are in milliseconds, so the longest wait is ten minutes. Without the option, the
    // default in rights::Options stands.
    app.add_option_function<long>(
           "--wait", [&options](long ms) { options.busy_timeout = std::chrono::milliseconds(ms); },
           tr("how long to wait for a store that another program is changing (default 2000)"))
        ->type_name("MS")
        ->check(platform::in_range(0L, 600000L));
    app.add_subcommand("help", tr("this text"))->group(tr("Subcommands"));
    app.set_version_flag("--version", "kesto-admin " KESTO_VERSION, tr("the program's version"));

    // Shared by all the commands' callbacks. That works because at most one command is chosen, and
    // only the options and words actually given write to it.
    Values values;
    std::map<const CLI::App*, const Command*> commands;
    std::map<const CLI::App*, const Group*> groups;
    for (const Command& c : kCommands)
        commands[add(app, c, values)] = &c;
    for (const Group& g : kGroups) {
        auto* group = app.add_subcommand(g.name, tr(g.summary));
        group->group(tr("Subcommands"));
        group->get_help_ptr()->group(tr("Options"));
        // As at the top level, no subcommand is let through on purpose: the group itself is then
        // the last chosen node, and its own "missing" text is shown.
        group->require_subcommand(0, 1);
        groups[group] = &g;
        for (const Command& c : g.subcommands)
            commands[add(*group, c, values)] = &c;
    }

    // Gives the parser's errors in the user's language. A translation may move %1 to %4 but must
    // keep them, since they stand for the option, value or limits concerned.
    platform::ParseWording wording;
    wording.unknown_option = tr("unknown option %1");
    wording.unknown_command = tr("unknown command \"%1\"");
    wording.unknown_subcommand = tr("unknown %2 subcommand \"%1\"");
    wording.unexpected_argument = tr("unexpected argument \"%1\"");
    wording.excludes = tr("%1 excludes %2");
    wording.requires_option = tr("%1 requires %2");
    wording.required = tr("%1 is required");
    wording.out_of_range = tr("%1: Value %2 not in range %3 to %4");
    wording.invalid_value = tr("%1: %2 is not accepted");
    wording.conversion = tr("Could not convert: %1 = %2");
    wording.too_many_values = tr("%1: At Most %2 required but received %3");
    wording.too_few_values = tr("%1: At Least %2 required but received %3");
    auto parsed = platform::parse_command_line(app, words, wording);
    if (!parsed)
        return usage(parsed.error().message);
    if (*parsed != platform::Parsed::Run)
        return kOk; // the help or the version is printed
    // For "user add ana" the front is the "user" node and the back is "add"; for "grant" both are
    // the same node.
    auto chosen = platform::chosen_subcommands(app);
    if (chosen.empty())
        return usage(tr("no command given"));
    // Must be handled before the lookup below: "help" is in neither map, so commands.at() would
    // throw for it.
    if (chosen.front()->get_name() == "help") {
        // The program's own help, not that of the chosen "help".
        std::cout << app.get_formatter()->make_help(&app, "kesto-admin",
                                                    CLI::AppFormatMode::Normal);
        return kOk;
    }
    if (auto g = groups.find(chosen.back()); g != groups.end())
        return usage(tr(g->second->missing));
    const Command& command = *commands.at(chosen.back());

    // The option wins; the environment and settings files are consulted only when it is absent or
    // empty.
    if (store_path.empty())
        store_path = rights::default_store_path();
    if (store_path.empty()) {
        // A settings file that may not be used says why; else no store is named.
        if (auto office = rights::office_store(); !office)
            return fail(kStoreFailure, office.error().message);
        return usage(tr("no rights store is named: give --store PATH, set KESTO_RIGHTS_DB or "
                        "name it in %1 (Almacen = ...)",
                        {rights::system_conf_path()}));
    }
    // Created only once the command and the store's path are settled, so help and usage errors
    // return without a session.
    Session session(store_path, options);
    return command.run(session, values);
}

} // namespace kesto_admin
