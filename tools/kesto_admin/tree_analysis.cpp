/*
 * Prints the tree window as one user would see it and works out the grant commands that would
 * change it. can_tree and explain_tree both start from the session's preview, which holds the
 * visible rows and the moved entries, and turn refusals into commands through the store's explain.
 * Row numbers of the full menu tie the parts together: branches_above climbs by them, and full_row
 * finds an entry again among the visible rows. The grants are only printed as text, for the reader
 * to run.
 */
#include "tools/kesto_admin/tree_analysis.h"
#include "tools/kesto_admin/admin.h"
#include "tools/kesto_admin/i18n.h"
#include "tools/kesto_admin/messages.h"

#include "platform/charset.h"

#include <algorithm>
#include <iostream>

namespace kesto_admin {

using rights::RightsStore;
using rights::SubjectKind;

namespace {

// The grant that lets USER run PROCEDURE: for the user's group, unless the
// user's own rule refuses it (that rule would still decide).
std::string grant_for_user(RightsStore& store, const rights::User& user,
                           const std::string& application, const std::string& procedure) {
    // When explain fails, or the user has no rule, or that rule lets the user run the procedure,
    // the command names the group. Only a user rule with run off gives a --user command.
    auto e = store.explain(procedure, application, user.name);
    bool own_refusal = e && e->user_rule && !e->user_rule->rights.run;
    return own_refusal ? grant_command(SubjectKind::User, user.name, application, procedure)
                       : grant_command(SubjectKind::Group, user.group, application, procedure);
}

void print_tree(const TreePreview& p) {
    // Level 1 starts at the margin and level 3 gets four spaces. The max keeps level 0 from giving
    // -1, which would become a huge size_t and a huge string.
    for (const auto& row : p.rows)
        std::cout << std::string(2 * static_cast<std::size_t>(std::max(row.level - 1, 0)), ' ')
                  << row.caption << '\n';
}

} // namespace

// Both names go to code page 1252 first, because same_name compares text in that form while the
// callers here hold UTF-8.
bool same(const std::string& a, const std::string& b) {
    return platform::same_name(platform::utf8_to_cp1252(a), platform::utf8_to_cp1252(b));
}

std::string grant_command(SubjectKind kind, const std::string& subject,
                          const std::string& application, const std::string& procedure) {
    return std::string("kesto-admin grant ") +
           (kind == SubjectKind::User ? "--user " : "--group ") + subject + " --app " +
           application + " " + procedure;
}

std::string moved_warning(const Moved& m, const std::string& grant) {
    // An empty shown_under means the entry has no branch above it in the user's tree, so this text
    // has one placeholder fewer and the grant is %5 instead of %6.
    if (m.shown_under.empty())
        return tr("warning: %1 (%2) appears at the top of the tree instead of under %3, because %4 "
                  "is refused; to keep it in place: %5",
                  {in_quotes(m.entry.caption), m.entry.procedure, in_quotes(m.parent.caption),
                   m.parent.procedure, grant});
    return tr("warning: %1 (%2) appears under %3 instead of under %4, because %5 is refused; to "
              "keep it in place: %6",
              {in_quotes(m.entry.caption), m.entry.procedure, in_quotes(m.shown_under),
               in_quotes(m.parent.caption), m.parent.procedure, grant});
}

std::vector<MenuRow> branches_above(const std::vector<MenuRow>& full, int row) {
    std::vector<MenuRow> above;
    // parent_row gives a smaller row number each time or -1, so the climb ends. ROW must be a
    // valid index into full; a top row gives an empty list.
    for (int p = parent_row(full, row); p >= 0; p = parent_row(full, p))
        above.push_back(full[static_cast<std::size_t>(p)]);
    return above;
}

// A procedure that stands in the menu more than once is found at its first place only, so
// explain_tree speaks of that row.
int menu_row(const std::vector<MenuRow>& full, const std::string& procedure) {
    for (std::size_t i = 0; i < full.size(); ++i)
        if (same(full[i].procedure, procedure))
            return static_cast<int>(i);
    return -1;
}

int can_tree(Session& session, RightsStore& store, const std::string& name,
             const std::string& application) {
    auto user = store.user(name);
    if (!user)
        return fail_not_found(user.error(), no_user(name));
    // The preview gets the name as the store returned it, not as it was typed.
    auto p = session.preview(user->name, application);
    if (!p)
        return fail(p.error());
    if (!p->window) {
        std::cout << tr("user %1 may not open the tree window (%2) in application %3; to open "
                        "it: %4",
                        {in_quotes(user->name), kTreeProcedure, in_quotes(application),
                         grant_for_user(store, *user, application, kTreeProcedure)})
                  << '\n';
        return kRefused;
    }
    std::cout << tr("the tree window of user %1 in application %2:",
                    {in_quotes(user->name), in_quotes(application)})
              << '\n';
    if (p->rows.empty())
        std::cout << tr("(no entries)") << '\n';
    print_tree(*p);
    if (!p->entries_asked)
        std::cout << tr("every entry is shown: the procedure setting of %1 does not start with "
                        "\"1\"",
                        {kTreeProcedure})
                  << '\n';
    // The grant is for the refused parent branch, not for the moved entry, which the user already
    // sees.
    for (const auto& m : p->moved)
        std::cout << moved_warning(m, grant_for_user(store, *user, application, m.parent.procedure))
                  << '\n';
    return kOk;
}

// Prints nothing for a procedure that is neither a menu entry nor the tree window, and nothing
// when the preview fails. Otherwise the findings come first and the collected grants last.
void explain_tree(Session& session, RightsStore& store, const rights::User& user,
                  const std::string& procedure, const std::string& application) {
    const auto& full = session.full_menu();
    int row = menu_row(full, procedure);
    bool is_window = same(procedure, kTreeProcedure);
    if (row < 0 && !is_window)
        return;
    auto p = session.preview(user.name, application);
    if (!p)
        return;
    std::vector<std::string> needed;
    // Keeps each command once, in the order found: window, entry, then branches from the nearest
    // up. Two refused branches with the same procedure would otherwise give the same line twice.
    auto need = [&](const std::string& proc) {
        std::string grant = grant_for_user(store, user, application, proc);
        if (std::find(needed.begin(), needed.end(), grant) == needed.end())
            needed.push_back(grant);
    };
    auto& out = std::cout;
    if (!p->window) {
        out << tr("the tree window %1 is refused: the user gets no window", {kTreeProcedure})
            << '\n';
        need(kTreeProcedure);
    }
    if (row >= 0) {
        const MenuRow& entry = full[static_cast<std::size_t>(row)];
        auto allowed = [&](const std::string& proc) {
            auto e = store.explain(proc, application, user.name);
            return e && e->verdict.allowed;
        };
        bool shown = false;
        // Compared by row number and not by procedure, since another row may carry the same
        // procedure.
        for (const auto& r : p->rows)
            shown = shown || r.full_row == row;
        // Without a window the preview has no rows, so "not shown" would say nothing about the
        // entry itself.
        if (p->window)
            out << tr(shown ? N_("in the tree window: shown") : N_("in the tree window: not shown"))
                << '\n';
        // An entry the setting leaves unasked is shown even when its right is refused, and then
        // needs no grant. With the window refused, entries_asked keeps its default of true, so a
        // refused entry is still listed beside the window.
        if (!allowed(entry.procedure) && (p->entries_asked || !shown))
            need(entry.procedure);
        // A refused branch matters only when entries are asked about; otherwise it stays in the
        // tree and nothing below it moves.
        for (const auto& b : branches_above(full, row))
            if (!allowed(b.procedure) && p->entries_asked) {
                out << tr("the branch %1 (%2) above it is refused",
                          {in_quotes(b.caption), b.procedure})
                    << '\n';
                need(b.procedure);
            }
        for (const auto& m : p->moved)
            if (m.entry.full_row == row)
                out << moved_warning(m,
                                     grant_for_user(store, user, application, m.parent.procedure))
                    << '\n';
    }
    for (const auto& grant : needed)
        out << tr("needed: %1", {grant}) << '\n';
}

} // namespace kesto_admin
