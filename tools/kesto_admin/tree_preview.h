#pragma once
// The tree window's rows as one user will see them, loaded by the module's
// own menu and loading rule (tree/menu.h) over the rights store's answers,
// beside the full menu as the same loading gives it when nothing is refused.
// The window's own checks come first, as the window makes them: without the
// right to Kesto:TreeApp there is no window, and its procedure setting
// decides whether each entry is asked about. The administration branch is
// taken as shown (the suite's GLO:BOTON is not known here).
//
// Loading goes through the access-control module's process-wide provider
// and globals; it is for a program that is not itself the suite.

#include "platform/result.h"
#include "suite/gua71/store_provider.h"
#include "suite/rights/rights_store.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kesto_admin {

struct MenuRow {
    std::string caption;   // UTF-8
    std::string procedure; // UTF-8, as the module keeps it: upper case
    std::int32_t level = 0;
    // The row of the full menu it is (-1 for none); parent_row gives its
    // parent there.
    int full_row = -1;
};

// An entry that appears under another branch (or at the top) because the
// branch above it in the full menu is refused.
struct Moved {
    MenuRow entry;
    std::string shown_under; // caption; empty: at the top
    MenuRow parent;          // the branch it belongs under
};

struct TreePreview {
    bool window = false;       // the user may open the tree window
    bool entries_asked = true; // the procedure setting makes each entry asked about
    std::vector<MenuRow> rows; // what the user sees, in order
    std::vector<Moved> moved;
};

// The procedure of the tree window itself.
inline constexpr const char* kTreeProcedure = "Kesto:TreeApp";

// The full menu (nothing refused), each row with its own row number.
std::vector<MenuRow> full_menu();
// The row's parent in FULL, or -1.
int parent_row(const std::vector<MenuRow>& full, int row);

// The access-control module's answers from the store at PATH, through a
// connection of their own, for preview_tree.
platform::Result<std::shared_ptr<gua71::StoreProvider>> open_answers(const std::string& path,
                                                                     rights::Options options);

// The tree USER sees in APPLICATION with ANSWERS (the store's, or the rights
// window's with its unsaved changes); FULL is full_menu()'s.
platform::Result<TreePreview> preview_tree(const std::shared_ptr<gua71::RightsProvider>& answers,
                                           const std::vector<MenuRow>& full,
                                           const std::string& user, const std::string& application);

} // namespace kesto_admin
