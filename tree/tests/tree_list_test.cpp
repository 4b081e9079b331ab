/*
 * Checks the tree operations on TreeQueue: closing and opening all branches, finding a row by its
 * key, and the adapter that feeds a list control. The parameterised cases run CollapseAll and then
 * ExpandAll, twice each, over short lists of levels and compare signs, depths and row order. The
 * remaining tests look at what the operations leave behind in the record buffer, the fetched
 * position, LOC.ROW and the window's redisplay count. A test that counts redisplays must set
 * d.window first, because redisplay does nothing without a window.
 */
#include "platform/window.h"
#include "tests/support/full_menu.h"
#include "tree/controls.h"
#include "tree/menu.h"
#include "tree/tests/tree_fixture.h"
#include "tree/tree_list.h"
#include "window/tree_window_definition.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cstdlib>

namespace kesto::testing {
namespace {

// Levels as loaded and as CollapseAll must leave them. The levels after ExpandAll are not stored,
// since they follow from the loaded ones by absolute value.
struct LevelCase {
    const char* name;
    std::vector<std::int32_t> loaded;
    std::vector<std::int32_t> collapsed;
};
// Test names show the case, not its bytes.
inline void PrintTo(const LevelCase& c, std::ostream* os) {
    *os << c.name;
}

class CollapseAllCases : public TreeTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(CollapseAllCases, NegativeExactlyWhereADeeperRowFollows) {
    const auto& c = GetParam();
    add_rows(c.loaded);
    auto loaded_captions = captions();

    // For 1, 2, 3, 2, 3 the first row has depth 1 before depth 2 and becomes -1, while the third
    // has depth 3 before depth 2 and stays 3.
    CollapseAll(d);
    EXPECT_EQ(levels(), c.collapsed);
    EXPECT_EQ(captions(), loaded_captions); // rows keep their place
    // The last row is compared with depth 0. back() needs at least one row, so a case must not
    // load an empty list.
    EXPECT_GT(levels().back(), 0);

    CollapseAll(d);
    EXPECT_EQ(levels(), c.collapsed) << "twice is the same as once";

    // Taken from the input and not from the collapsed levels, so a depth lost in CollapseAll would
    // show here.
    std::vector<std::int32_t> depths;
    for (auto l : c.loaded)
        depths.push_back(std::abs(l));
    ExpandAll(d);
    EXPECT_EQ(levels(), depths);
    ExpandAll(d);
    EXPECT_EQ(levels(), depths) << "twice is the same as once";
    EXPECT_EQ(captions(), loaded_captions);
}

// Loaded signs must not affect the outcome. In 1, 2, -3 a signed comparison would take row 2 for a
// leaf, and in -2, -1 it would take row 1 for a parent; depths give -2 and 2.
INSTANTIATE_TEST_SUITE_P(
    Levels, CollapseAllCases,
    ::testing::Values(LevelCase{"TwoBranches", {1, 2, 3, 2, 3}, {-1, -2, 3, -2, 3}},
                      LevelCase{"SingleRow", {1}, {1}},
                      LevelCase{"LastRowLoadedNegative", {1, 2, -3}, {-1, -2, 3}},
                      LevelCase{"EqualDepthFollowsThoughDeeperLater", {1, 1, 2}, {1, -1, 2}},
                      LevelCase{"ShallowerDepthFollowsThoughDeeperLater", {2, 1, 2}, {2, -1, 2}},
                      LevelCase{"LoadedNegativeJudgedByDepth", {-1, 2, 3}, {-1, -2, 3}},
                      LevelCase{"LoadedNegativeLeaves", {-2, -1}, {2, 1}},
                      LevelCase{"SkippedDepthStillMakesParent", {1, 3, 1}, {-1, 3, 1}},
                      LevelCase{"AllLeaves", {1, 1, 1}, {1, 1, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

class TreeList : public TreeTest {};

// Reads the levels the list control holds, not those in TreeQueue, so a missing redisplay is
// noticed. An unknown control or one without rows gives an empty vector.
std::vector<std::int32_t> shown_levels(const platform::Window& w, int control) {
    std::vector<std::int32_t> out;
    for (const auto& c : w.view().controls)
        if (c.id == control && c.rows)
            for (const auto& r : *c.rows)
                out.push_back(r.level);
    return out;
}

TEST_F(TreeList, CollapseAllEndsAtRowOneAndRedisplaysTheNewLevels) {
    auto window = platform::Window::create(TreeWindowResource);
    ASSERT_TRUE(window);
    d.window = window.get();
    TreeListSource source(d.TreeQueue);
    window->bind(LIST1, source);
    add_rows({1, 2, 1});
    window->display();
    ASSERT_EQ(shown_levels(*window, LIST1), (std::vector<std::int32_t>{1, 2, 1}));
    // Moves the position off row 1, so that the position and buffer checks below depend on the
    // fetch in CollapseAll.
    d.TreeQueue.fetch(3);
    auto before = window->redisplay_count();

    CollapseAll(d);
    EXPECT_EQ(d.LOC.ROW, 1);
    EXPECT_EQ(d.TreeQueue.position(), 1);
    EXPECT_EQ(d.QPRC.TEXTO, "r1");
    EXPECT_EQ(d.QPRC.LEVEL, -1);
    EXPECT_EQ(window->redisplay_count(), before + 1);
    EXPECT_EQ(shown_levels(*window, LIST1), (std::vector<std::int32_t>{-1, 2, 1}));
}

TEST_F(TreeList, CollapseAllOnAnEmptyTable) {
    auto window = platform::Window::create(TreeWindowResource);
    ASSERT_TRUE(window);
    d.window = window.get();
    // Marker values: with no row to fetch, they must survive the call.
    d.QPRC.TEXTO = "buffer";
    d.QPRC.LEVEL = 7;
    auto before = window->redisplay_count();

    CollapseAll(d);
    EXPECT_EQ(d.TreeQueue.count(), 0);
    // LOC.ROW is set before the fetch and whatever its result, so it is 1 even without a row 1.
    EXPECT_EQ(d.LOC.ROW, 1);
    EXPECT_EQ(window->redisplay_count(), before + 1);
    // Fetching row 1 failed: the buffer is as it was.
    EXPECT_EQ(d.QPRC.TEXTO, "buffer");
    EXPECT_EQ(d.QPRC.LEVEL, 7);
    EXPECT_EQ(d.TreeQueue.position(), 0);
}

TEST_F(TreeList, ExpandAllSetsNoRowAndDoesNotRedisplay) {
    auto window = platform::Window::create(TreeWindowResource);
    ASSERT_TRUE(window);
    d.window = window.get();
    TreeListSource source(d.TreeQueue);
    window->bind(LIST1, source);
    add_rows({-1, 2, -1, 2});
    window->display();
    // A value that neither the walk nor its final fetch of row 4 would produce.
    d.LOC.ROW = 3;
    auto before = window->redisplay_count();

    ExpandAll(d);
    EXPECT_EQ(levels(), (std::vector<std::int32_t>{1, 2, 1, 2}));
    EXPECT_EQ(d.LOC.ROW, 3);
    EXPECT_EQ(window->redisplay_count(), before);
    // The walk ends on the last row.
    EXPECT_EQ(d.TreeQueue.position(), 4);
    EXPECT_EQ(d.QPRC.TEXTO, "r4");
    EXPECT_EQ(d.QPRC.LEVEL, 2);
    // The list still sees that its rows changed when the window next refreshes.
    window->refresh();
    EXPECT_EQ(shown_levels(*window, LIST1), (std::vector<std::int32_t>{1, 2, 1, 2}));
}

TEST_F(TreeList, FullMenuCollapsesToClosedBranches) {
    d.LOC.VERIFY = "1";
    LoadTree(d);
    CollapseAll(d);
    EXPECT_EQ(levels(), kesto::testing::full_menu_levels());
}

TEST_F(TreeList, FindByProcedureTakesTheFirstRowWithTheKey) {
    d.LOC.VERIFY = "1";
    LoadTree(d);

    // The search key is read from the record buffer, and a hit overwrites the whole buffer with
    // the row found.
    d.QPRC.PROCEDIMIENTO = "TOVAK";
    ASSERT_TRUE(FindByProcedure(d));
    EXPECT_EQ(d.TreeQueue.position(), 1);
    EXPECT_EQ(d.QPRC.TEXTO, "Administracion");

    d.QPRC.PROCEDIMIENTO = "BROK:BRWPSAD";
    ASSERT_TRUE(FindByProcedure(d));
    EXPECT_EQ(d.TreeQueue.position(), 7);
    EXPECT_EQ(d.QPRC.TEXTO, "Tipos de MultiImportacion");
}

TEST_F(TreeList, FindByProcedureMissLeavesBufferAndPosition) {
    d.LOC.VERIFY = "1";
    LoadTree(d);
    d.TreeQueue.fetch(4);
    // The buffer now mixes row 4 with a key that no row has, so any row copied in by the search
    // would change the caption or the key.
    d.QPRC.PROCEDIMIENTO = "BROK:NOEXISTE";

    EXPECT_FALSE(FindByProcedure(d));
    EXPECT_EQ(d.TreeQueue.position(), 4);
    EXPECT_EQ(d.QPRC.PROCEDIMIENTO, "BROK:NOEXISTE");
    EXPECT_EQ(d.QPRC.TEXTO, "Transacciones");
}

TEST_F(TreeList, ListSourceShowsTheTreeColumnAndTakesTheUsersLevels) {
    d.LOC.VERIFY = " ";
    LoadTree(d);
    // Fetch, change, put: gives row 3 an icon of its own in the table, so the icon read through
    // the source below must come from ICONO.
    d.TreeQueue.fetch(3);
    d.QPRC.ICONO = 99;
    d.TreeQueue.put();
    TreeListSource source(d.TreeQueue);
    d.QPRC.TEXTO = "buffer";

    ASSERT_EQ(source.count(), 7);
    auto r = source.row(3);
    EXPECT_EQ(r.text, "Sistema de MultiImportacion");
    EXPECT_EQ(r.normal_fg, 0);
    EXPECT_EQ(r.normal_bg, -1);
    EXPECT_EQ(r.selected_fg, 16777215);
    EXPECT_EQ(r.selected_bg, 3123963);
    EXPECT_EQ(r.icon, 99);
    EXPECT_EQ(r.level, -1);

    auto version = source.version();
    source.set_level(3, 1);
    EXPECT_EQ(d.TreeQueue.at(3).LEVEL, 1);
    EXPECT_NE(source.version(), version);
    source.set_level(8, 5); // no such row
    source.set_level(0, 5);
    EXPECT_EQ(d.QPRC.TEXTO, "buffer"); // the buffer is never touched
}

} // namespace
} // namespace kesto::testing
