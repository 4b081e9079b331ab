#pragma once
// The tree window behind can --tree, explain and grant: what a user sees of
// the module's menu (tree_preview.h), which entries appear under another
// branch than in the full menu, and the grants that would keep them in
// place.

#include "suite/rights/rights_store.h"
#include "tools/kesto_admin/session.h"
#include "tools/kesto_admin/tree_preview.h"

#include <string>
#include <vector>

namespace kesto_admin {

// Names of procedures, users and groups match as the store matches them.
bool same(const std::string& a, const std::string& b);
// The command that grants PROCEDURE to the subject.
std::string grant_command(rights::SubjectKind kind, const std::string& subject,
                          const std::string& application, const std::string& procedure);
// The warning for an entry shown under another branch than in the full menu.
std::string moved_warning(const Moved& m, const std::string& grant);
// The rows of the full menu above ROW, nearest first.
std::vector<MenuRow> branches_above(const std::vector<MenuRow>& full, int row);
// The first row of the full menu for PROCEDURE, or -1.
int menu_row(const std::vector<MenuRow>& full, const std::string& procedure);

// The tree window as user NAME will see it, with a warning for each entry
// shown under another branch than in the full menu; gives the exit code.
int can_tree(Session& session, rights::RightsStore& store, const std::string& name,
             const std::string& application);
// For the tree window or one of its entries: whether the user sees it, and
// the grants that would be needed (the window, the entry, the branches above).
void explain_tree(Session& session, rights::RightsStore& store, const rights::User& user,
                  const std::string& procedure, const std::string& application);

} // namespace kesto_admin
