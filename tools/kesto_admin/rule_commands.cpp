// grant, revoke and rules: the rules of users and groups for procedures.

#include "tools/kesto_admin/admin.h"
#include "tools/kesto_admin/commands.h"
#include "tools/kesto_admin/i18n.h"
#include "tools/kesto_admin/messages.h"
#include "tools/kesto_admin/tree_analysis.h"

#include "suite/rights/first_rights.h"
#include "suite/rights/names.h"

#include <algorithm>
#include <cctype>
#include <iostream>
#include <map>

namespace kesto_admin {

using platform::Error;
using platform::ErrorKind;
using platform::Result;
using platform::Status;
using rights::RightsStore;
using rights::SubjectKind;

namespace {

// "adi,mod" and the like; also the English words.
Result<rights::Rights> parse_flags(const std::string& list) {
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
        else
            return Error{ErrorKind::Invalid,
                         tr("unknown flag %1 (the flags are adi, mod, bor, veronly)",
                            {in_quotes(list.substr(start, end - start))})};
        start = end + 1;
    }
    return r;
}

// The --user/--group, --app and PROCEDURE of grant and revoke.
struct RuleTarget {
    SubjectKind kind;
    std::string subject;
    std::string application;
    std::string procedure;
};

Result<RuleTarget> rule_target(const Values& v, const char* command) {
    if (!v.user && !v.group)
        return Error{ErrorKind::Invalid, tr("%1 needs either --user or --group", {command})};
    if (!v.app)
        return Error{ErrorKind::Invalid, tr("%1 needs --app", {command})};
    if (v.words.size() != 1)
        return Error{ErrorKind::Invalid, tr("%1 takes one procedure name", {command})};
    return RuleTarget{v.user ? SubjectKind::User : SubjectKind::Group, v.user ? *v.user : *v.group,
                      *v.app, v.words[0]};
}

// Warns about each user of the rule's subject whose tree, after the grant,
// shows the granted entry under another branch than the full menu's. The
// users of a group whose own rules on the tree's procedures are alike see
// the same tree: it is drawn once for all of them. Only those rules are
// read for the group, and the users' names only for a warning that names
// them.
int warn_moved(Session& session, RightsStore& store, const RuleTarget& target) {
    // Only an entry of the menu can be moved: for any other procedure
    // nobody's tree needs to be read or drawn.
    const auto& full = session.full_menu();
    if (menu_row(full, target.procedure) < 0)
        return kOk;
    // Each distinct tree: the user it is drawn for, and the name keys of
    // all who see it.
    struct Tree {
        std::string drawn_for;
        std::vector<std::string> seen_by;
    };
    std::vector<Tree> trees;
    bool of_group = target.kind == SubjectKind::Group;
    if (!of_group) {
        if (auto u = store.user(target.subject))
            trees.push_back({u->name, {rights::name_key(u->name)}});
    } else {
        // What tells a member's tree apart: the own rules on its procedures.
        std::vector<std::string> on_tree{kTreeProcedure};
        for (const auto& row : full)
            if (std::none_of(on_tree.begin(), on_tree.end(),
                             [&](const std::string& p) { return same(p, row.procedure); }))
                on_tree.push_back(row.procedure);
        auto members = store.group_rules_on(target.subject, target.application, on_tree);
        if (!members)
            return kOk;
        std::map<std::string, std::size_t> by_rules;
        for (auto& m : *members) {
            std::string key;
            for (const auto& r : m.own_rules)
                key += rights::name_key(r.procedure) + (r.rights.run ? "=1;" : "=0;");
            auto [it, fresh] = by_rules.emplace(key, trees.size());
            if (fresh) {
                auto u = store.user(m.key);
                if (!u)
                    return fail(u.error());
                trees.push_back({u->name, {}});
            }
            trees[it->second].seen_by.push_back(std::move(m.key));
        }
    }
    std::map<std::string, std::vector<std::string>> warnings; // warning -> users' keys
    std::vector<std::string> order;
    for (const auto& [drawn_for, seen_by] : trees) {
        auto p = session.preview(drawn_for, target.application);
        if (!p)
            return fail(p.error());
        for (const auto& m : p->moved)
            if (same(m.entry.procedure, target.procedure)) {
                auto text = moved_warning(m, grant_command(target.kind, target.subject,
                                                           target.application, m.parent.procedure));
                if (!warnings.count(text))
                    order.push_back(text);
                auto& who = warnings[text];
                who.insert(who.end(), seen_by.begin(), seen_by.end());
            }
    }
    if (order.empty())
        return kOk;
    // The names of those a warning names, by key.
    std::map<std::string, std::string> names;
    if (!of_group) {
        names[trees.front().seen_by.front()] = trees.front().drawn_for;
    } else {
        auto listed = store.group_names(target.subject);
        if (!listed)
            return fail(listed.error());
        names.insert(listed->begin(), listed->end());
    }
    for (auto& text : order) {
        auto& keys = warnings[text];
        std::sort(keys.begin(), keys.end());
        std::string who;
        for (const auto& key : keys)
            if (auto it = names.find(key); it != names.end())
                who += (who.empty() ? "" : ", ") + in_quotes(it->second);
        std::cout << tr("%1 (for user %2)", {text, who}) << '\n';
    }
    return kOk;
}

// Grants R to the target's subject for PROCEDURE and keeps the rule as
// stored, to be printed once the whole change is kept.
Status grant_one(RightsStore& store, const RuleTarget& target, const std::string& procedure,
                 const rights::Rights& r, std::vector<rights::Rule>& granted) {
    if (auto s = store.grant(target.application, procedure, target.kind, target.subject, r); !s)
        return s;
    auto rule = store.rule(target.application, procedure, target.kind, target.subject);
    if (!rule)
        return rule.error();
    granted.push_back(*rule);
    return {};
}

} // namespace

int cmd_grant(Session& session, const Values& v) {
    auto target = rule_target(v, "grant");
    if (!target)
        return usage(target.error().message);
    rights::Rights r{true};
    if (v.deny) {
        r.run = false;
    } else {
        auto flags = parse_flags(v.flags.value_or(""));
        if (!flags)
            return usage(tr("grant: %1", {flags.error().message}));
        r = *flags;
    }
    // The branches above the entry in the module's menu, outermost first.
    std::vector<std::string> branches;
    if (v.with_branches) {
        const auto& full = session.full_menu();
        int row = menu_row(full, target->procedure);
        if (row < 0)
            return fail(kRefused, tr("%1 is not an entry of the tree window's menu",
                                     {in_quotes(target->procedure)}));
        // The module keeps its procedures in upper case; the rules name them
        // as its menu writes them.
        for (const auto& b : branches_above(full, row))
            if (!same(b.procedure, full[static_cast<std::size_t>(row)].procedure) &&
                std::find(branches.begin(), branches.end(), b.procedure) == branches.end())
                branches.insert(branches.begin(),
                                rights::menu_spelling(b.procedure).value_or(b.procedure));
    }
    auto store = session.store();
    if (!store)
        return store_failed(session, store.error());
    // The entry and its branches in one transaction: all of them or none.
    std::vector<rights::Rule> granted;
    auto done = (*store)->transaction([&]() -> Status {
        for (const auto& branch : branches) {
            // A branch the subject may already run keeps its rule and flags.
            auto rule = (*store)->rule(target->application, branch, target->kind, target->subject);
            if (rule && rule->rights.run)
                continue;
            if (auto s = grant_one(**store, *target, branch, rights::Rights{true}, granted); !s)
                return s;
        }
        return grant_one(**store, *target, target->procedure, r, granted);
    });
    if (!done)
        return fail(done.error());
    for (const auto& rule : granted)
        std::cout << tr("%1, %2 in application %3: %4",
                        {subject_text(rule), in_quotes(rule.procedure), in_quotes(rule.application),
                         rights_text(rule.rights)})
                  << '\n';
    return r.run ? warn_moved(session, **store, *target) : kOk;
}

int cmd_revoke(Session& session, const Values& v) {
    auto target = rule_target(v, "revoke");
    if (!target)
        return usage(target.error().message);
    auto store = session.store();
    if (!store)
        return store_failed(session, store.error());
    if (auto s =
            (*store)->revoke(target->application, target->procedure, target->kind, target->subject);
        !s)
        return fail_not_found(s.error(),
                              tr(target->kind == SubjectKind::User
                                     ? N_("user %1 has no rule for %2 in application %3")
                                     : N_("group %1 has no rule for %2 in application %3"),
                                 {in_quotes(target->subject), in_quotes(target->procedure),
                                  in_quotes(target->application)}));
    std::cout << tr(target->kind == SubjectKind::User
                        ? N_("removed the rule of user %1 for %2 in application %3")
                        : N_("removed the rule of group %1 for %2 in application %3"),
                    {in_quotes(target->subject), in_quotes(target->procedure),
                     in_quotes(target->application)})
              << '\n';
    return kOk;
}

int cmd_rules(Session& session, const Values& v) {
    if (!v.words.empty())
        return usage(tr("rules takes no arguments"));
    auto store = session.store();
    if (!store)
        return store_failed(session, store.error());
    auto rules = (*store)->rules(v.app.value_or(""));
    if (!rules)
        return fail(rules.error());
    // One spelling per procedure, the first listed, also for rules written
    // before the store kept one.
    std::map<std::string, std::string> spelling;
    Table table;
    if (!rules->empty())
        table.add({tr("APPLICATION"), tr("PROCEDURE"), tr("RULE OF"), tr("RIGHTS")});
    for (const auto& r : *rules) {
        const std::string& shown =
            spelling
                .try_emplace(rights::name_key(r.application) + '\n' + rights::name_key(r.procedure),
                             r.procedure)
                .first->second;
        table.add({r.application, shown, subject_text(r), rights_text(r.rights)});
    }
    table.print(std::cout);
    return kOk;
}

} // namespace kesto_admin
