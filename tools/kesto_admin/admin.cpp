#include "tools/kesto_admin/admin.h"

#include "suite/rights/names.h"
#include "suite/rights/password_prompt.h"
#include "suite/rights/rights_store.h"
#include "suite/rights/store_path.h"
#include "tools/kesto_admin/arguments.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kesto_admin {

using rights::RightsStore;
using rights::SubjectKind;

namespace {

constexpr const char* kHelp = R"(usage: kesto-admin [--store PATH] [--wait MS] COMMAND ...

The store is PATH, else $KESTO_RIGHTS_DB, else $XDG_DATA_HOME/kesto/rights.db
(~/.local/share/kesto/rights.db). --wait: how long to wait for a store that
another program is changing (milliseconds, default 2000).

Commands:
  init                                   create the store (or check it)
  user add NAME --group G [--company C] [--password-stdin]
  user passwd NAME [--password-stdin]
  user set NAME [--group G] [--company C]
  user remove NAME
  user check NAME [--password-stdin]     is the password right?
  user list
  grant (--user U | --group G) --app A PROCEDURE [--flags adi,mod,bor,veronly]
  grant (--user U | --group G) --app A PROCEDURE --deny
  revoke (--user U | --group G) --app A PROCEDURE
  rules [--app A]                        list every rule
  spr --app A PROCEDURE [VALUE | --clear]
                                         show or set whether rights apply to
                                         the procedure's entries and controls
  scc --app A [--group G] PROCEDURE      list control settings
  scc --app A --group G PROCEDURE CONTROL [VALUE | --clear]
                                         show or set a control's setting
  can USER --app A                       what the user may run
  explain USER PROCEDURE [CONTROL] --app A
                                         which rule allows or refuses it, and why
  support list                           the support requests users made

Flags: adi (add), mod (modify), bor (delete), veronly (view only).
Passwords are asked for at the terminal without echo, or read as one line from
standard input with --password-stdin; never given as an argument.
Exit codes: 0 done, 1 refused or not found, 2 bad usage or input, 3 store failure.
)";

int fail(int code, const std::string& message) {
    std::cerr << "kesto-admin: " << message << '\n';
    return code;
}

int usage(const std::string& message) {
    return fail(kUsage, message + " (see kesto-admin help)");
}

int exit_code(const platform::Error& e) {
    switch (e.kind) {
    case platform::ErrorKind::NotFound:
    case platform::ErrorKind::Exists:
        return kRefused;
    case platform::ErrorKind::Invalid:
        return kUsage;
    default:
        return kStoreFailure;
    }
}

int fail(const platform::Error& e) {
    return fail(exit_code(e), e.message);
}

std::string in_quotes(std::string_view text) {
    std::string out = "\"";
    out += rights::trim_trailing_blanks(text);
    out += '"';
    return out;
}

// Opens the store on first use, so that usage errors are reported before
// the store is touched.
class Session {
  public:
    Session(std::string path, rights::Options options)
        : path_(std::move(path)), options_(options) {}

    const std::string& path() const { return path_; }

    // The store, or nullptr after reporting why it could not be opened; *code
    // is then the exit code.
    RightsStore* store(int* code, rights::Mode mode = rights::Mode::MustExist) {
        if (!store_) {
            auto opened = RightsStore::open_store(path_, mode, options_);
            if (!opened) {
                *code = fail(kStoreFailure, opened.error().message);
                return nullptr;
            }
            store_.emplace(std::move(opened).value());
        }
        return &*store_;
    }

  private:
    std::string path_;
    rights::Options options_;
    std::optional<RightsStore> store_;
};

// Columns aligned by characters, for listings.
class Table {
  public:
    void add(std::vector<std::string> row) { rows_.push_back(std::move(row)); }
    bool empty() const { return rows_.empty(); }
    void print(std::ostream& out) const {
        std::vector<std::size_t> width;
        for (const auto& row : rows_)
            for (std::size_t i = 0; i < row.size(); ++i) {
                width.resize(std::max(width.size(), row.size()));
                width[i] = std::max(width[i], rights::utf8_length(row[i]));
            }
        for (const auto& row : rows_) {
            std::string line;
            for (std::size_t i = 0; i < row.size(); ++i) {
                line += row[i];
                if (i + 1 < row.size())
                    line.append(width[i] - rights::utf8_length(row[i]) + 2, ' ');
            }
            out << rights::trim_trailing_blanks(line) << '\n';
        }
    }

  private:
    std::vector<std::vector<std::string>> rows_;
};

std::string rights_text(const rights::Rights& r) {
    if (!r.run)
        return "refused";
    std::string text = "run";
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
    return (rule.kind == SubjectKind::User ? "user " : "group ") + in_quotes(rule.subject);
}

// "adi,mod" and the like; also the English words.
std::optional<rights::Rights> parse_flags(const std::string& list, std::string* error) {
    rights::Rights r{true};
    if (list.empty())
        return r;
    std::size_t start = 0;
    while (start <= list.size()) {
        auto end = list.find(',', start);
        if (end == std::string::npos)
            end = list.size();
        std::string flag = list.substr(start, end - start);
        for (char& c : flag)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (flag == "adi" || flag == "add")
            r.add = true;
        else if (flag == "mod" || flag == "modify")
            r.modify = true;
        else if (flag == "bor" || flag == "delete")
            r.remove = true;
        else if (flag == "veronly" || flag == "view-only")
            r.view_only = true;
        else {
            *error = "unknown flag " + in_quotes(list.substr(start, end - start)) +
                     " (the flags are adi, mod, bor, veronly)";
            return std::nullopt;
        }
        start = end + 1;
    }
    return r;
}

// Reads a password: one line of standard input, or asked at the terminal
// (twice when it is a new one).
std::optional<rights::Password> ask_password(bool from_stdin, bool is_new, int* code) {
    if (from_stdin) {
        auto p = rights::read_password(rights::PasswordSource::Stdin);
        if (!p) {
            *code = fail(kUsage, p.error().message);
            return std::nullopt;
        }
        return std::move(p).value();
    }
    auto first = rights::read_password(rights::PasswordSource::Terminal,
                                       is_new ? "New password: " : "Password: ");
    if (!first) {
        *code = fail(kUsage, first.error().message + " (use --password-stdin to give it on "
                                                     "standard input)");
        return std::nullopt;
    }
    if (is_new) {
        auto again =
            rights::read_password(rights::PasswordSource::Terminal, "Repeat the new password: ");
        if (!again) {
            *code = fail(kUsage, again.error().message);
            return std::nullopt;
        }
        if (!(*again == *first)) {
            *code = fail(kUsage, "the two passwords differ; nothing was changed");
            return std::nullopt;
        }
    }
    return std::move(first).value();
}

// --- Commands -----------------------------------------------------------------

using Words = std::vector<std::string>;

// Parses the words of COMMAND; reports a usage error and returns nothing on failure.
std::optional<Arguments> parse(const Words& words, const AcceptedOptions& accepted,
                               const char* command, int* code) {
    std::string error;
    auto args = parse_arguments(words, accepted, &error);
    if (!args)
        *code = usage(std::string(command) + ": " + error);
    return args;
}

int cmd_init(Session& session, const Words& words) {
    int code = kOk;
    auto args = parse(words, {}, "init", &code);
    if (!args)
        return code;
    if (!args->positional.empty())
        return usage("init takes no arguments");
    namespace fs = std::filesystem;
    fs::path path(session.path());
    if (auto made = rights::create_store_folder(session.path()); !made)
        return fail(kStoreFailure, made.error().message);
    std::error_code ec;
    bool existed = fs::exists(path, ec) && fs::file_size(path, ec) > 0;
    if (!session.store(&code, rights::Mode::CreateIfMissing))
        return code;
    std::cout << (existed ? "the rights store " + session.path() + " is ready"
                          : "created the rights store " + session.path())
              << '\n';
    return kOk;
}

int cmd_user(Session& session, const Words& words) {
    if (words.empty())
        return usage("user needs a subcommand: add, passwd, set, remove, check or list");
    const std::string& sub = words[0];
    Words rest(words.begin() + 1, words.end());
    int code = kOk;
    std::optional<Arguments> args;
    if (sub == "add")
        args = parse(rest, {{"group", "company"}, {"password-stdin"}}, "user add", &code);
    else if (sub == "passwd" || sub == "check")
        args = parse(rest, {{}, {"password-stdin"}}, ("user " + sub).c_str(), &code);
    else if (sub == "set")
        args = parse(rest, {{"group", "company"}, {}}, "user set", &code);
    else if (sub == "remove")
        args = parse(rest, {}, "user remove", &code);
    else if (sub == "list")
        args = parse(rest, {}, "user list", &code);
    else
        return usage("unknown user subcommand " + in_quotes(sub));
    if (!args)
        return code;

    if (sub == "list") {
        if (!args->positional.empty())
            return usage("user list takes no arguments");
        auto store = session.store(&code);
        if (!store)
            return code;
        auto users = store->users();
        if (!users)
            return fail(users.error());
        Table table;
        if (!users->empty())
            table.add({"USER", "GROUP", "COMPANY"});
        for (const auto& u : *users)
            table.add({u.name, u.group, u.company});
        table.print(std::cout);
        return kOk;
    }

    if (args->positional.size() != 1)
        return usage("user " + sub + " takes one user name");
    const std::string& name = args->positional[0];
    bool from_stdin = args->has("password-stdin");

    if (sub == "add") {
        auto group = args->value("group");
        if (!group)
            return usage("user add needs --group");
        auto company = args->value("company").value_or("");
        // Check the names before asking for a password that would be thrown away.
        for (auto [kind, text] :
             {std::pair{rights::NameKind::User, name}, std::pair{rights::NameKind::Group, *group},
              std::pair{rights::NameKind::Company, company}})
            if (auto problem = rights::name_problem(kind, text))
                return fail(kUsage, *problem);
        auto store = session.store(&code);
        if (!store)
            return code;
        if (store->user(name))
            return fail(kRefused, "user " + in_quotes(name) + " already exists");
        auto password = ask_password(from_stdin, true, &code);
        if (!password)
            return code;
        if (auto s = store->add_user(name, *group, company, password->view()); !s)
            return fail(s.error());
        std::cout << "added user " << in_quotes(name) << " in group " << in_quotes(*group) << '\n';
        return kOk;
    }

    auto store = session.store(&code);
    if (!store)
        return code;
    if (sub == "passwd" || sub == "check") {
        if (auto u = store->user(name); !u)
            return fail(u.error());
        auto password = ask_password(from_stdin, sub == "passwd", &code);
        if (!password)
            return code;
        if (sub == "passwd") {
            if (auto s = store->set_password(name, password->view()); !s)
                return fail(s.error());
            std::cout << "changed the password of user " << in_quotes(name) << '\n';
            return kOk;
        }
        switch (store->authenticate(name, password->view())) {
        case rights::PasswordCheck::Accepted:
            std::cout << "the password of user " << in_quotes(name) << " is right\n";
            return kOk;
        case rights::PasswordCheck::WrongPassword:
            return fail(kRefused, "wrong password for user " + in_quotes(name));
        case rights::PasswordCheck::UnknownUser:
            return fail(kRefused, "there is no user " + in_quotes(name));
        case rights::PasswordCheck::StoreError:
            return fail(kStoreFailure, "the rights store " + session.path() +
                                           " could not be read (locked or damaged)");
        }
        return kStoreFailure;
    }
    if (sub == "set") {
        auto group = args->value("group");
        auto company = args->value("company");
        if (!group && !company)
            return usage("user set needs --group or --company");
        std::optional<std::string_view> g, c;
        if (group)
            g = *group;
        if (company)
            c = *company;
        if (auto s = store->set_user(name, g, c); !s)
            return fail(s.error());
        auto u = store->user(name);
        if (!u)
            return fail(u.error());
        std::cout << "user " << in_quotes(u->name) << ": group " << in_quotes(u->group)
                  << ", company " << in_quotes(u->company) << '\n';
        return kOk;
    }
    // remove
    if (auto s = store->remove_user(name); !s)
        return fail(s.error());
    std::cout << "removed user " << in_quotes(name) << " and the user's own rules\n";
    return kOk;
}

// The --user/--group, --app and PROCEDURE of grant and revoke.
struct RuleTarget {
    SubjectKind kind;
    std::string subject;
    std::string application;
    std::string procedure;
};

std::optional<RuleTarget> rule_target(const Arguments& args, const char* command, int* code) {
    auto user = args.value("user");
    auto group = args.value("group");
    auto app = args.value("app");
    std::string c = command;
    if (user.has_value() == group.has_value())
        *code = usage(c + " needs either --user or --group");
    else if (!app)
        *code = usage(c + " needs --app");
    else if (args.positional.size() != 1)
        *code = usage(c + " takes one procedure name");
    else
        return RuleTarget{user ? SubjectKind::User : SubjectKind::Group, user ? *user : *group,
                          *app, args.positional[0]};
    return std::nullopt;
}

int cmd_grant(Session& session, const Words& words) {
    int code = kOk;
    auto args = parse(words, {{"user", "group", "app", "flags"}, {"deny"}}, "grant", &code);
    if (!args)
        return code;
    auto target = rule_target(*args, "grant", &code);
    if (!target)
        return code;
    rights::Rights r{true};
    if (args->has("deny")) {
        if (args->has("flags"))
            return usage("grant: --deny and --flags exclude each other");
        r.run = false;
    } else {
        std::string error;
        auto flags = parse_flags(args->value("flags").value_or(""), &error);
        if (!flags)
            return usage("grant: " + error);
        r = *flags;
    }
    auto store = session.store(&code);
    if (!store)
        return code;
    if (auto s =
            store->grant(target->application, target->procedure, target->kind, target->subject, r);
        !s)
        return fail(s.error());
    auto rule = store->rule(target->application, target->procedure, target->kind, target->subject);
    if (!rule)
        return fail(rule.error());
    std::cout << subject_text(*rule) << ", " << in_quotes(rule->procedure) << " in application "
              << in_quotes(rule->application) << ": " << rights_text(rule->rights) << '\n';
    return kOk;
}

int cmd_revoke(Session& session, const Words& words) {
    int code = kOk;
    auto args = parse(words, {{"user", "group", "app"}, {}}, "revoke", &code);
    if (!args)
        return code;
    auto target = rule_target(*args, "revoke", &code);
    if (!target)
        return code;
    auto store = session.store(&code);
    if (!store)
        return code;
    if (auto s =
            store->revoke(target->application, target->procedure, target->kind, target->subject);
        !s)
        return fail(s.error());
    std::cout << "removed the rule of " << (target->kind == SubjectKind::User ? "user " : "group ")
              << in_quotes(target->subject) << " for " << in_quotes(target->procedure)
              << " in application " << in_quotes(target->application) << '\n';
    return kOk;
}

int cmd_rules(Session& session, const Words& words) {
    int code = kOk;
    auto args = parse(words, {{"app"}, {}}, "rules", &code);
    if (!args)
        return code;
    if (!args->positional.empty())
        return usage("rules takes no arguments");
    auto store = session.store(&code);
    if (!store)
        return code;
    auto rules = store->rules(args->value("app").value_or(""));
    if (!rules)
        return fail(rules.error());
    Table table;
    if (!rules->empty())
        table.add({"APPLICATION", "PROCEDURE", "RULE OF", "RIGHTS"});
    for (const auto& r : *rules)
        table.add({r.application, r.procedure, subject_text(r), rights_text(r.rights)});
    table.print(std::cout);
    return kOk;
}

int cmd_spr(Session& session, const Words& words) {
    int code = kOk;
    auto args = parse(words, {{"app"}, {"clear"}}, "spr", &code);
    if (!args)
        return code;
    auto app = args->value("app");
    if (!app)
        return usage("spr needs --app");
    const auto& pos = args->positional;
    bool clear = args->has("clear");
    if (pos.empty() || pos.size() > 2 || (clear && pos.size() != 1))
        return usage("spr takes a procedure name and, to set it, a value (or --clear)");
    auto store = session.store(&code);
    if (!store)
        return code;
    const std::string& procedure = pos[0];
    std::string where = in_quotes(procedure) + " in application " + in_quotes(*app);
    if (clear) {
        if (auto s = store->clear_procedure_setting(procedure, *app); !s)
            return fail(s.error());
        std::cout << "removed the procedure setting of " << where << '\n';
        return kOk;
    }
    if (pos.size() == 2) {
        if (auto s = store->set_procedure_setting(procedure, *app, pos[1]); !s)
            return fail(s.error());
        std::cout << "procedure setting of " << where << ": " << in_quotes(pos[1]) << '\n';
        return kOk;
    }
    auto value = store->procedure_setting(procedure, *app);
    if (!value)
        return fail(value.error());
    if (!*value)
        return fail(kRefused, where + " has no procedure setting");
    std::cout << **value << '\n';
    return kOk;
}

int cmd_scc(Session& session, const Words& words) {
    int code = kOk;
    auto args = parse(words, {{"app", "group"}, {"clear"}}, "scc", &code);
    if (!args)
        return code;
    auto app = args->value("app");
    auto group = args->value("group");
    const auto& pos = args->positional;
    bool clear = args->has("clear");
    if (!app)
        return usage("scc needs --app");
    if (pos.empty() || pos.size() > 3 || (clear && pos.size() != 2))
        return usage("scc takes a procedure name, then a control name and, to set it, a value "
                     "(or --clear)");
    if (pos.size() >= 2 && !group)
        return usage("scc needs --group for a control");
    auto store = session.store(&code);
    if (!store)
        return code;
    const std::string& procedure = pos[0];
    if (pos.size() == 1) {
        std::optional<std::string_view> g;
        if (group)
            g = *group;
        auto list = store->control_settings(procedure, *app, g);
        if (!list)
            return fail(list.error());
        Table table;
        if (!list->empty())
            table.add({"GROUP", "CONTROL", "SETTING"});
        for (const auto& c : *list)
            table.add({c.group, c.control, in_quotes(c.value)});
        table.print(std::cout);
        return kOk;
    }
    const std::string& control = pos[1];
    std::string where = "control " + in_quotes(control) + " of " + in_quotes(procedure) +
                        " for group " + in_quotes(*group) + " in application " + in_quotes(*app);
    if (clear) {
        if (auto s = store->clear_control_setting(*group, control, procedure, *app); !s)
            return fail(s.error());
        std::cout << "removed the setting of " << where << '\n';
        return kOk;
    }
    if (pos.size() == 3) {
        if (auto s = store->set_control_setting(*group, control, procedure, *app, pos[2]); !s)
            return fail(s.error());
        std::cout << where << ": " << in_quotes(pos[2]) << '\n';
        return kOk;
    }
    auto value = store->control_setting(*group, control, procedure, *app);
    if (!value)
        return fail(value.error());
    if (!*value)
        return fail(kRefused, where + " has no setting");
    std::cout << **value << '\n';
    return kOk;
}

int cmd_can(Session& session, const Words& words) {
    int code = kOk;
    auto args = parse(words, {{"app"}, {}}, "can", &code);
    if (!args)
        return code;
    auto app = args->value("app");
    if (!app)
        return usage("can needs --app");
    if (args->positional.size() != 1)
        return usage("can takes one user name");
    const std::string& user = args->positional[0];
    auto store = session.store(&code);
    if (!store)
        return code;
    auto rules = store->effective_rules(user, *app);
    if (!rules)
        return fail(rules.error());
    Table table;
    for (const auto& r : *rules)
        if (r.rights.run)
            table.add({r.procedure, rights_text(r.rights), "(rule of " + subject_text(r) + ")"});
    if (table.empty())
        std::cout << "user " << in_quotes(user) << " may run nothing in application "
                  << in_quotes(*app) << '\n';
    table.print(std::cout);
    return kOk;
}

// How the tree window applies a control setting of the user's group.
std::string control_effect(const std::string& procedure_setting, const std::string& setting) {
    if (procedure_setting.empty() || procedure_setting[0] != '1')
        return "not applied, because the procedure setting does not start with \"1\"";
    char refusal = setting.size() > 0 ? setting[0] : ' ';
    char how = setting.size() > 1 ? setting[1] : ' ';
    if (refusal == '1')
        return (how == 'D' || how == 'd') ? "the control is disabled" : "the control is hidden";
    if (refusal == '2' && how != ' ')
        return "the control is disabled when the window is opened with request 2";
    return "the control is left as it is";
}

int cmd_explain(Session& session, const Words& words) {
    int code = kOk;
    auto args = parse(words, {{"app"}, {}}, "explain", &code);
    if (!args)
        return code;
    auto app = args->value("app");
    if (!app)
        return usage("explain needs --app");
    const auto& pos = args->positional;
    if (pos.size() < 2 || pos.size() > 3)
        return usage("explain takes a user name, a procedure name and maybe a control name");
    auto store = session.store(&code);
    if (!store)
        return code;
    std::optional<std::string_view> control;
    if (pos.size() == 3)
        control = pos[2];
    auto e = store->explain(pos[1], *app, pos[0], control);
    if (!e)
        return fail(e.error());
    if (!e->user)
        return fail(kRefused, "there is no user " + in_quotes(pos[0]));

    auto& out = std::cout;
    {
        out << "user " << in_quotes(e->user->name) << " is in group " << in_quotes(e->user->group)
            << '\n';
        out << "rule of the user: "
            << (e->user_rule ? rights_text(e->user_rule->rights) : std::string("none")) << '\n';
        out << "rule of group " << in_quotes(e->user->group) << ": "
            << (e->group_rule ? rights_text(e->group_rule->rights) : std::string("none"));
        if (e->user_rule && e->group_rule)
            out << " (the user's own rule overrides it)";
        out << '\n';
    }
    out << e->verdict.explanation << '\n';
    out << "procedure setting: "
        << (e->procedure_setting.empty() ? std::string("none") : in_quotes(e->procedure_setting))
        << (!e->procedure_setting.empty() && e->procedure_setting[0] == '1'
                ? " (rights apply to its entries and controls)"
                : " (rights do not apply to its entries and controls)")
        << '\n';
    if (e->control) {
        out << "control " << in_quotes(*e->control) << ": ";
        if (e->control_setting.empty())
            out << "no setting for group " << in_quotes(e->user->group)
                << "; the control is left as it is\n";
        else
            out << "setting " << in_quotes(e->control_setting) << " for group "
                << in_quotes(e->user->group) << "; "
                << control_effect(e->procedure_setting, e->control_setting) << '\n';
    }
    return e->verdict.allowed ? kOk : kRefused;
}

std::string utc_time(std::chrono::system_clock::time_point t) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

int cmd_support(Session& session, const Words& words) {
    int code = kOk;
    auto args = parse(words, {}, "support", &code);
    if (!args)
        return code;
    if (args->positional.size() != 1 || args->positional[0] != "list")
        return usage("support takes the subcommand list");
    auto store = session.store(&code);
    if (!store)
        return code;
    auto list = store->support_requests();
    if (!list)
        return fail(list.error());
    Table table;
    if (!list->empty())
        table.add({"ID", "TIME (UTC)", "USER", "APPLICATION", "MODULE", "PROCEDURE", "TOPIC"});
    for (const auto& r : *list)
        table.add({std::to_string(r.id), utc_time(r.time), r.user, r.application, r.module,
                   r.procedure, r.topic});
    table.print(std::cout);
    return kOk;
}

} // namespace

int run(const std::vector<std::string>& words) {
    std::optional<std::string> store_path;
    rights::Options options;
    std::size_t i = 0;
    for (; i < words.size(); ++i) {
        const std::string& w = words[i];
        auto take = [&](const char* name, std::optional<std::string>& into) -> int {
            std::string flag = std::string("--") + name;
            if (w.rfind(flag + "=", 0) == 0) {
                into = w.substr(flag.size() + 1);
            } else if (i + 1 < words.size()) {
                into = words[++i];
            } else {
                return usage(flag + " needs a value");
            }
            return kOk;
        };
        if (w == "--store" || w.rfind("--store=", 0) == 0) {
            if (store_path)
                return usage("--store is given twice");
            if (int c = take("store", store_path); c != kOk)
                return c;
        } else if (w == "--wait" || w.rfind("--wait=", 0) == 0) {
            std::optional<std::string> ms;
            if (int c = take("wait", ms); c != kOk)
                return c;
            long value = -1;
            auto [end, ec] = std::from_chars(ms->data(), ms->data() + ms->size(), value);
            if (ec != std::errc() || end != ms->data() + ms->size() || value < 0 || value > 600000)
                return usage("--wait takes milliseconds from 0 to 600000");
            options.busy_timeout = std::chrono::milliseconds(value);
        } else if (w == "--help" || w == "-h") {
            std::cout << kHelp;
            return kOk;
        } else {
            break;
        }
    }
    if (i == words.size())
        return usage("no command given");
    const std::string command = words[i];
    Words rest(words.begin() + static_cast<std::ptrdiff_t>(i) + 1, words.end());
    if (command == "help") {
        std::cout << kHelp;
        return kOk;
    }

    static const std::map<std::string, std::function<int(Session&, const Words&)>> commands = {
        {"init", cmd_init},       {"user", cmd_user},   {"grant", cmd_grant},
        {"revoke", cmd_revoke},   {"rules", cmd_rules}, {"spr", cmd_spr},
        {"scc", cmd_scc},         {"can", cmd_can},     {"explain", cmd_explain},
        {"support", cmd_support},
    };
    auto it = commands.find(command);
    if (it == commands.end())
        return usage("unknown command " + in_quotes(command));

    if (!store_path)
        store_path = rights::default_store_path();
    if (store_path->empty())
        return usage("no store path: give --store PATH or set KESTO_RIGHTS_DB");
    Session session(*store_path, options);
    return it->second(session, rest);
}

} // namespace kesto_admin
