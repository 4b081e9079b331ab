// One opening of the tree window from end to end, as the suite makes it:
// KESTO_TREEAPP on the suite's main thread with a user who selects a row and
// closes the window.

#include "platform/charset.h"
#include "platform/events.h"
#include "platform/threads.h"
#include "platform/window.h"
#include "suite/common/journal.h"
#include "tests/support/full_menu.h"
#include "tests/support/module_session.h"
#include "tree/controls.h"
#include "window/tree_window_definition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kesto::testing {
namespace {

using Smoke = ModuleSession;

TEST_F(Smoke, OpensLoadsSelectsAndCloses) {
    suite::journal().clear();
    while (platform::take_notification(0)) {
    }
    EXPECT_EQ(run_tree({platform::UserAction::select(LIST1, 3), platform::UserAction::close()}),
              platform::Request::RequestCancelled);

    // The window showed the closed tree, the selected row and its caption.
    auto v = display->last_view(TreeWindowResource);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->title, "Multimportacion");
    const auto& list = v->controls.at(LIST1 - 1);
    ASSERT_EQ(list.id, LIST1);
    ASSERT_TRUE(list.rows);
    std::vector<std::int32_t> levels;
    for (const auto& r : *list.rows)
        levels.push_back(r.level);
    EXPECT_EQ(levels, kesto::testing::full_menu_levels());
    EXPECT_EQ(list.selected, 3);
    const auto& find = v->controls.at(LOC_FIND - 1);
    ASSERT_EQ(find.id, LOC_FIND);
    EXPECT_EQ(platform::trim_right(find.value), list.rows->at(2).text);

    // The suite's main thread heard that the window is ready; the user's
    // rights were asked; nothing was started and no window is left.
    auto note = platform::take_notification(0);
    ASSERT_TRUE(note);
    EXPECT_EQ(note->code, 1);
    EXPECT_EQ(note->param, 0);
    auto calls = suite::journal().calls("GUA71");
    EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [](const std::string& l) {
        return l.rfind("call GUA71:O_VERIFI \"Kesto:TreeApp\"", 0) == 0;
    }));
    EXPECT_EQ(starts.brwpsad + starts.tagpsad + starts.brwbat + starts.brwvsv, 0);
    EXPECT_TRUE(platform::open_windows().empty());
}

} // namespace
} // namespace kesto::testing
