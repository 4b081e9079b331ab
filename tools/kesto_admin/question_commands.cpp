// can and explain: what a user may run, and which rule decides it.

#include "tools/kesto_admin/admin.h"
#include "tools/kesto_admin/commands.h"
#include "tools/kesto_admin/i18n.h"
#include "tools/kesto_admin/messages.h"
#include "tools/kesto_admin/tree_analysis.h"

#include <iostream>

namespace kesto_admin {

namespace {

// How the tree window applies a control setting of the user's group.
std::string control_effect(const std::string& procedure_setting, const std::string& setting) {
    // The procedure's setting is the gate: unless it starts with '1', the control's own setting is
    // not even read. cmd_explain tests the same character for its "procedure setting" line, so the
    // two must agree.
    if (procedure_setting.empty() || procedure_setting[0] != '1')
        return tr("not applied, because the procedure setting does not start with \"1\"");
    // A missing character counts as a blank, so short settings need no special case: "1" gives
    // hidden, "1D" or "1d" disabled, "2X" disabled with request 2, and "2" alone or an empty
    // setting leaves the control as it is.
    char refusal = setting.size() > 0 ? setting[0] : ' ';
    char how = setting.size() > 1 ? setting[1] : ' ';
    if (refusal == '1')
        return tr((how == 'D' || how == 'd') ? N_("the control is disabled")
                                             : N_("the control is hidden"));
    if (refusal == '2' && how != ' ')
        return tr("the control is disabled when the window is opened with request 2");
    return tr("the control is left as it is");
}


// The rights a rule gives besides running, in words.
std::string further_rights(const rights::Rights& r) {
    std::string text;
    // N_ only marks the words for the catalogue; tr() translates each one as it is added. A rule
    // with add and remove gives "add, delete".
    for (auto [on, word] :
         {std::pair{r.add, N_("add")}, std::pair{r.modify, N_("modify")},
          std::pair{r.remove, N_("delete")}, std::pair{r.view_only, N_("view only")}})
        if (on)
            text += (text.empty() ? "" : ", ") + std::string(tr(word));
    return text.empty() ? std::string(tr("no further rights")) : text;
}

// The store's verdict in words: the rule that decided, or what it does not know.
std::string verdict_text(const rights::Explanation& e, const std::string& procedure,
                         const std::string& application) {
    const std::string where =
        tr("for %1 in application %2", {in_quotes(procedure), in_quotes(application)});
    const rights::Verify& v = e.verdict;
    // The user's own rule comes before the group's, which is taken only when there is no user
    // rule. This is a reference into e, not a copy.
    const std::optional<rights::Rule>& rule = e.user_rule ? e.user_rule : e.group_rule;
    switch (v.reason) {
    case rights::Reason::UserRule:
    case rights::Reason::GroupRule:
        // A verdict that names a rule when neither is present leaves the switch for the last
        // sentence, so the empty optional is not dereferenced.
        if (!rule)
            break;
        if (v.allowed)
            return tr("allowed by the rule of %1 %2 (%3)",
                      {subject_text(*rule), where, further_rights(rule->rights)});
        return tr("refused by the rule of %1 %2", {subject_text(*rule), where});
    case rights::Reason::UnknownUser:
        return tr("refused: %1", {no_user(e.user ? e.user->name : std::string())});
    case rights::Reason::UnknownApplication:
        return tr("refused: application %1 has no rules", {in_quotes(application)});
    case rights::Reason::UnknownProcedure:
        return tr("refused: procedure %1 has no rules in application %2",
                  {in_quotes(procedure), in_quotes(application)});
    case rights::Reason::NoRule:
        return tr("refused: neither user %1 nor group %2 has a rule %3",
                  {in_quotes(e.user ? e.user->name : std::string()),
                   in_quotes(e.user ? e.user->group : std::string()), where});
    case rights::Reason::StoreError:
        break;
    }
    // Reached by a break above, or by a reason with no case of its own; the verdict then explains
    // itself.
    return tr("refused: the store could not answer (%1)", {v.explanation()});
}

} // namespace

// Usage is checked before the store is opened. A user who may run nothing is still an answer, so
// the exit code is 0 then too; only explain turns a refusal into 1.
int cmd_can(Session& session, const Values& v) {
    if (!v.app)
        return usage(tr("can needs --app"));
    if (v.words.size() != 1)
        return usage(tr("can takes one user name"));
    const std::string& user = v.words[0];
    auto store = session.store();
    if (!store)
        return store_failed(session, store.error());
    if (v.tree)
        return can_tree(session, **store, user, *v.app);
    // A not-found error is reported as an unknown user, with exit code 1; other errors keep their
    // own message and code.
    auto rules = (*store)->effective_rules(user, *v.app);
    if (!rules)
        return fail_not_found(rules.error(), no_user(user));
    Table table;
    // Rules that withhold running are skipped, so a user whose rules all refuse gets the "may run
    // nothing" sentence, just as one with no rules does.
    for (const auto& r : *rules)
        if (r.rights.run)
            table.add({r.procedure, rights_text(r.rights), tr("(rule of %1)", {subject_text(r)})});
    if (table.empty())
        std::cout << tr("user %1 may run nothing in application %2",
                        {in_quotes(user), in_quotes(*v.app)})
                  << '\n';
    table.print(std::cout);
    return kOk;
}

// The exit code follows the verdict, 0 when allowed and 1 when refused, so a script can use
// explain as a test; the report goes to standard output in both cases.
int cmd_explain(Session& session, const Values& v) {
    if (!v.app)
        return usage(tr("explain needs --app"));
    const auto& pos = v.words;
    if (pos.size() < 2 || pos.size() > 3)
        return usage(tr("explain takes a user name, a procedure name and maybe a control name"));
    auto store = session.store();
    if (!store)
        return store_failed(session, store.error());
    // The view points into v.words, which outlives the call; it stays empty when no control was
    // named.
    std::optional<std::string_view> control;
    if (pos.size() == 3)
        control = pos[2];
    // The store takes the procedure first and the user third, while the command line has the user
    // first.
    auto e = (*store)->explain(pos[1], *v.app, pos[0], control);
    if (!e)
        return fail(e.error());
    // The report below dereferences e->user freely, so an unknown user has to end the command
    // here.
    if (!e->user)
        return fail(kRefused, no_user(pos[0]));

    auto& out = std::cout;
    const std::string group = in_quotes(e->user->group);
    out << tr("user %1 is in group %2", {in_quotes(e->user->name), group}) << '\n';
    out << tr("rule of the user: %1",
              {e->user_rule ? rights_text(e->user_rule->rights) : std::string(tr("none"))})
        << '\n';
    out << tr("rule of group %1: %2", {group, e->group_rule ? rights_text(e->group_rule->rights)
                                                            : std::string(tr("none"))});
    if (e->user_rule && e->group_rule)
        out << tr(" (the user's own rule overrides it)");
    out << '\n';
    out << verdict_text(*e, pos[1], *v.app) << '\n';
    // The empty setting is handled first because the other branch reads its first character.
    if (e->procedure_setting.empty())
        out << tr("procedure setting: none (rights do not apply to its entries and controls)");
    else
        out << tr(e->procedure_setting[0] == '1'
                      ? N_("procedure setting: %1 (rights apply to its entries and controls)")
                      : N_("procedure setting: %1 (rights do not apply to its entries and "
                           "controls)"),
                  {in_quotes(e->procedure_setting)});
    out << '\n';
    if (e->control) {
        if (e->control_setting.empty())
            out << tr("control %1: no setting for group %2; the control is left as it is",
                      {in_quotes(*e->control), group});
        else
            out << tr("control %1: setting %2 for group %3; %4",
                      {in_quotes(*e->control), in_quotes(e->control_setting), group,
                       control_effect(e->procedure_setting, e->control_setting)});
        out << '\n';
    }
    // The tree is explained only when the question was about the procedure as a whole; it has no
    // part in the exit code.
    if (!e->control)
        explain_tree(session, **store, *e->user, pos[1], *v.app);
    return e->verdict.allowed ? kOk : kRefused;
}

} // namespace kesto_admin
