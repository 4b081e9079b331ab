#include "platform/window.h"
#include "tree/controls.h"
#include "tree/icons.h"
#include "tree/menu.h"
#include "tree/tests/tree_fixture.h"
#include "window/tree_window_definition.h"

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <string>

namespace kesto::testing {
namespace {

// The file of icon list element `index`, "" when the list has none.
std::string icon_file(int index) {
    for (const auto& icon : IconList)
        if (icon.index == index)
            return icon.file;
    return "";
}

// The icon list: elements 1 to 30, then the two branch icons 98 and 99 (the
// default), each a file of the tree's icons, named as the file is named.
TEST(IconTable, ElementsAreOneToThirtyAndTheTwoBranchIcons) {
    std::vector<int> indexes;
    for (const auto& icon : IconList)
        indexes.push_back(icon.index);
    std::vector<int> want;
    for (int i = 1; i <= 30; ++i)
        want.push_back(i);
    want.push_back(98);
    want.push_back(99);
    EXPECT_EQ(indexes, want);
    EXPECT_EQ(DefaultIcon, 99);
}

TEST(IconTable, EveryListedFileIsAmongTheTreesIconsWithItsNameAsGiven) {
    std::set<std::string> files; // as the folder spells them
    for (const auto& e : std::filesystem::directory_iterator(KESTO_TREE_ICON_DIR))
        files.insert(e.path().filename().string());
    std::set<std::string> listed;
    for (const auto& icon : IconList) {
        EXPECT_TRUE(files.count(icon.file)) << icon.file << " is not in " << KESTO_TREE_ICON_DIR;
        EXPECT_TRUE(listed.insert(icon.file).second) << icon.file << " is listed twice";
    }
    // And nothing in the folder goes unused.
    EXPECT_EQ(files, listed);
}

TEST(IconTable, EveryKeyNamesAListedIcon) {
    for (const auto& k : IconKeys)
        EXPECT_NE(icon_file(k.index), "") << k.key;
}

class Icons : public TreeTest {
  protected:
    void SetUp() override {
        TreeTest::SetUp();
        window = platform::Window::create(TreeWindowResource);
        ASSERT_TRUE(window);
        d.window = window.get();
    }
    void expect_icon_list() const {
        for (int i = -1; i <= 130; ++i)
            EXPECT_EQ(window->icon(LIST1, i), icon_file(i)) << "element " << i;
    }
    std::unique_ptr<platform::Window> window;
};

TEST_F(Icons, IconListOfTheTreeListIsSet) {
    d.LOC.VERIFY = "1";
    LoadTree(d);
    AssignIcons(d);
    expect_icon_list();
    // Only the tree list receives icons.
    EXPECT_EQ(window->icon(LIST2, 99), "");
}

TEST_F(Icons, EmptyTableStillSetsTheIconList) {
    d.QPRC.ICONO = 5;
    AssignIcons(d);
    expect_icon_list();
    EXPECT_EQ(d.TreeQueue.count(), 0);
    EXPECT_EQ(d.QPRC.ICONO, 5); // no row was fetched or touched
}

TEST_F(Icons, EveryEntryOfTheMenuShowsTheDefaultIcon) {
    d.LOC.VERIFY = "1";
    LoadTree(d);
    ASSERT_EQ(d.TreeQueue.count(), 7);
    AssignIcons(d);
    for (std::int32_t i = 1; i <= 7; ++i)
        EXPECT_EQ(d.TreeQueue.at(i).ICONO, 99) << "row " << i;
    EXPECT_EQ(d.TreeQueue.position(), 7);
}

struct KeyCase {
    const char* key;
    int icon; // 99: no icon of its own
};
// Test names show the key, not its bytes.
inline void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << '"' << c.key << '"';
}

using IconsWithoutWindow = TreeTest;

class PickIconCases : public TreeTest, public ::testing::WithParamInterface<KeyCase> {};

// The keys go through AssignIcons with an icon already set from before, so
// each row shows that the default is set first and the table consulted after.
TEST_P(PickIconCases, WholeKeyWithoutRegardToCase) {
    const auto& c = GetParam();
    d.QPRC.TEXTO = "Horas Extras"; // captions are never compared
    d.QPRC.PROCEDIMIENTO = c.key;
    d.QPRC.ICONO = 7;
    d.TreeQueue.append();
    d.window = nullptr;

    AssignIcons(d);
    EXPECT_EQ(d.TreeQueue.at(1).ICONO, c.icon) << '"' << c.key << '"';
}

INSTANTIATE_TEST_SUITE_P(
    Keys, PickIconCases,
    ::testing::Values(
        KeyCase{"Sorb:TreeAPP", 1}, KeyCase{"Fandu:TreeAPP", 2}, KeyCase{"Horas Extras", 3},
        KeyCase{"Incapacidades", 4}, KeyCase{"Ausentismo", 5}, KeyCase{"Turnos", 6},
        KeyCase{"Ahorros", 7}, KeyCase{"Embargos", 8}, KeyCase{"Auxilios", 9},
        KeyCase{"Pendientes", 10}, KeyCase{"Transferencias", 11}, KeyCase{"Auxiliares", 12},
        KeyCase{"Vinculacion", 13}, KeyCase{"Autoliquidacion", 14},
        KeyCase{"Control Asistencia", 15}, KeyCase{"Prestaciones", 16}, KeyCase{"Ajustes", 17},
        KeyCase{"Legales", 18}, KeyCase{"Halde:brwBAT", 19}, KeyCase{"Importacion", 20},
        KeyCase{"enlaces", 21}, KeyCase{"Hurz:Liq2402", 22}, KeyCase{"Definitivas", 23},
        KeyCase{"Novedades", 24}, KeyCase{"liq2601", 25}, KeyCase{"Pirek:TreeApp", 26},
        KeyCase{"Reemplazos", 27}, KeyCase{"Retroactivos", 28}, KeyCase{"FACTURACION", 29},
        KeyCase{"Nomina", 30},
        // Case and trailing blanks do not count; anything else does.
        KeyCase{"horas extras", 3}, KeyCase{"HORAS EXTRAS ", 3}, KeyCase{" Horas Extras", 99},
        KeyCase{"HORAS  EXTRAS", 99}, KeyCase{"SORB:TREEAPP", 1}, KeyCase{"LIQ2601", 25},
        KeyCase{"Facturacion", 29}, KeyCase{"NOMINA", 30}, KeyCase{"NominaQuincenal", 99},
        KeyCase{"Nomina 2", 99}, KeyCase{"Nomin", 99}, KeyCase{"", 99}, KeyCase{"TOVAK", 99},
        KeyCase{"TILVEX:TREEAPP", 99}, KeyCase{"BROK:BRWPSAD", 99}),
    [](const auto& info) {
        std::string name = std::to_string(info.index) + "_";
        for (char ch : std::string(info.param.key))
            name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

TEST_F(IconsWithoutWindow, PickIconLeavesAnUnlistedKeyAlone) {
    d.QPRC.PROCEDIMIENTO = "MULTI:REGISTRO";
    d.QPRC.ICONO = 42;
    PickIcon(d);
    EXPECT_EQ(d.QPRC.ICONO, 42);
    d.QPRC.PROCEDIMIENTO = "AHORROS";
    PickIcon(d);
    EXPECT_EQ(d.QPRC.ICONO, 7);
}

TEST_F(IconsWithoutWindow, AssignIconsWithoutAWindowStillAssignsEveryRow) {
    for (const char* key : {"TURNOS", "OTRO", "EMBARGOS"}) {
        d.QPRC.PROCEDIMIENTO = key;
        d.TreeQueue.append();
    }
    AssignIcons(d);
    EXPECT_EQ(d.TreeQueue.at(1).ICONO, 6);
    EXPECT_EQ(d.TreeQueue.at(2).ICONO, 99);
    EXPECT_EQ(d.TreeQueue.at(3).ICONO, 8);
}

} // namespace
} // namespace kesto::testing
