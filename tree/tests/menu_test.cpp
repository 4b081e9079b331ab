/*
 * Checks which rows LoadTree puts in the queue, with which fields, and which questions it puts to
 * the access-control service on the way. Each test sets the inputs first (LOC:VERIFY, GLO:BOTON,
 * the provider's refusals), then loads, then compares the queue and the journal of GUA71 calls
 * with whole expected lists, so an extra, absent or reordered row or call fails. Several tests go
 * on to collapse the loaded tree, because refusals change which rows have others below them.
 */
#include "tree/menu.h"
#include "tests/support/full_menu.h"
#include "tree/tests/tree_fixture.h"
#include "tree/tree_list.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cstdio>
#include <set>

namespace kesto::testing {
namespace {

using Lines = std::vector<std::string>;

// The journal's line for one check: 1 is allowed, 0 refused. The application code is padded with
// blanks to twelve characters, while the user goes without padding.
std::string verify_line(const std::string& key, int result) {
    return "call GUA71:O_VERIFI \"" + key + "\" \"KESTO       \" \"ana\" -> " +
           std::to_string(result);
}

class Menu : public TreeTest {
  protected:
    // Must run before LoadTree, which asks while it loads. Callers spell keys as the menu table
    // does, though the module asks in upper case, so the tests count on the provider matching them
    // without regard to case.
    void refuse(std::initializer_list<const char*> keys) {
        for (auto k : keys)
            provider->set_verify(k, false);
    }
    // Index 40 is the 41st character, the one AdministrationHidden reads.
    void set_boton41(char c) { kd71::GLO.BOTON[40] = c; }
};

TEST_F(Menu, FullMenuLoadsEveryField) {
    struct Row {
        const char* orden;
        const char* texto;
        std::int32_t level;
        const char* modulo;
        const char* procedimiento;
        const char* proceso;
    };
    // Rows 2 and 4 to 7 have no group of their own in the menu; the values here show it carried
    // over from the row that opens the branch. PROCEDIMIENTO is in upper case, while PROCESO keeps
    // the menu's spelling.
    const Row expected[] = {
        {"001", "Administracion", 1, "Administracion", "TOVAK", ""},
        {"002", "Modulo de Administracion", 2, "Administracion", "TOVAK", ""},
        {"003", "Sistema de MultiImportacion", -1, "MultiImportacion", "TILVEX:TREEAPP",
         "Kesto:TreeAPP"},
        {"004", "Transacciones", 2, "MultiImportacion", "MULTI:TRANSACCIONES",
         "Multi:Transacciones"},
        {"005", "MultiImportacion", 3, "MultiImportacion", "BROK:TAGPSAD", "Brok:TagPSAD"},
        {"006", "Registro", 2, "MultiImportacion", "MULTI:REGISTRO", "Multi:Registro"},
        {"007", "Tipos de MultiImportacion", 3, "MultiImportacion", "BROK:BRWPSAD", "Brok:BrwPSAD"},
    };
    d.LOC.VERIFY = "1";
    LoadTree(d);

    ASSERT_EQ(d.TreeQueue.count(), 7);
    for (std::int32_t i = 1; i <= 7; ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        const auto& e = d.TreeQueue.at(i);
        const auto& x = expected[i - 1];
        EXPECT_EQ(e.ORDEN, x.orden);
        EXPECT_EQ(e.TEXTO, x.texto);
        EXPECT_EQ(e.LEVEL, x.level);
        EXPECT_EQ(e.MODULO, x.modulo);
        EXPECT_EQ(e.PROCEDIMIENTO, x.procedimiento);
        EXPECT_EQ(e.PROCESO, x.proceso);
        EXPECT_EQ(e.NORMALFG, 0);
        EXPECT_EQ(e.NORMALBG, -1);
        EXPECT_EQ(e.SELECTEDFG, 16777215);
        EXPECT_EQ(e.SELECTEDBG, 3123963);
        // LoadTree writes neither BOTON nor ICONO; the icons come later, from AssignIcons.
        EXPECT_EQ(e.BOTON, 0);
        EXPECT_EQ(e.ICONO, 0);
    }
    // The last row numbered stays in the buffer.
    EXPECT_EQ(d.TreeQueue.position(), 7);
    EXPECT_EQ(d.QPRC.ORDEN, "007");

    // The shared list of levels describes the tree once collapsed, not as loaded, so the
    // comparison has to come after CollapseAll.
    CollapseAll(d);
    EXPECT_EQ(levels(), kesto::testing::full_menu_levels());
}

// Works on the record buffer alone: no row is loaded, so the colours are seen as SetEntryColours
// leaves them.
TEST_F(Menu, EntryColoursAreBlackOnDefaultWhiteOnOrange) {
    SetEntryColours(d);
    EXPECT_EQ(d.QPRC.NORMALFG, 0x000000);
    EXPECT_EQ(d.QPRC.NORMALBG, -1);
    EXPECT_EQ(d.QPRC.SELECTEDFG, 0xFFFFFF);
    // Red in the lowest byte: red 251, green 170, blue 47.
    EXPECT_EQ(d.QPRC.SELECTEDBG & 0xFF, 251);
    EXPECT_EQ((d.QPRC.SELECTEDBG >> 8) & 0xFF, 170);
    EXPECT_EQ((d.QPRC.SELECTEDBG >> 16) & 0xFF, 47);
}

// One setting of LOC:VERIFY and one answer for TOVAK, with the calls and captions they must lead
// to.
struct VerifyCase {
    const char* name;
    const char* verify;
    bool tovak_allowed;
    Lines calls;
    Lines captions;
};
// Test names show the case, not its bytes.
inline void PrintTo(const VerifyCase& c, std::ostream* os) {
    *os << c.name;
}

const Lines kAllCaptions = kesto::testing::full_menu_captions();
// The full menu less the two administration rows: what remains when that branch is refused or
// hidden.
const Lines kMultiCaptions = {"Sistema de MultiImportacion", "Transacciones", "MultiImportacion",
                              "Registro", "Tipos de MultiImportacion"};

class MenuVerify : public Menu, public ::testing::WithParamInterface<VerifyCase> {};

TEST_P(MenuVerify, AsksTheServiceInOrderWithExactArguments) {
    const auto& c = GetParam();
    // Refusing TOVAK stops the branch at its first question, so neither of its entries reaches
    // AddEntry.
    if (!c.tovak_allowed)
        refuse({"TOVAK"});
    d.LOC.VERIFY = c.verify;
    LoadTree(d);
    EXPECT_EQ(suite::journal().calls("GUA71"), c.calls);
    EXPECT_EQ(captions(), c.captions);
}

// With "1" an allowed branch gives eight calls: one for the branch, one for each of its two
// entries and five for multi-import. A refused branch gives 1 + 5 = 6. Any other value leaves only
// the branch's own question, since AddEntry asks for "1" alone; the multi-import rows then load
// unasked.
INSTANTIATE_TEST_SUITE_P(
    Verify, MenuVerify,
    ::testing::Values(
        VerifyCase{"EveryEntryAllowed",
                   "1",
                   true,
                   {verify_line("TOVAK", 1), verify_line("TOVAK", 1), verify_line("TOVAK", 1),
                    verify_line("TILVEX:TREEAPP", 1), verify_line("MULTI:TRANSACCIONES", 1),
                    verify_line("BROK:TAGPSAD", 1), verify_line("MULTI:REGISTRO", 1),
                    verify_line("BROK:BRWPSAD", 1)},
                   kAllCaptions},
        VerifyCase{"BranchRefused",
                   "1",
                   false,
                   {verify_line("TOVAK", 0), verify_line("TILVEX:TREEAPP", 1),
                    verify_line("MULTI:TRANSACCIONES", 1), verify_line("BROK:TAGPSAD", 1),
                    verify_line("MULTI:REGISTRO", 1), verify_line("BROK:BRWPSAD", 1)},
                   kMultiCaptions},
        VerifyCase{"BlankAsksOnlyTheBranch", " ", true, {verify_line("TOVAK", 1)}, kAllCaptions},
        VerifyCase{"ZeroAsksOnlyTheBranch", "0", true, {verify_line("TOVAK", 1)}, kAllCaptions},
        VerifyCase{"OtherAsksOnlyTheBranch", "S", true, {verify_line("TOVAK", 1)}, kAllCaptions},
        VerifyCase{"BlankBranchRefused", " ", false, {verify_line("TOVAK", 0)}, kMultiCaptions}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Menu, ApplicationCodeGoesWithAllTwelveCharacters) {
    // Eight characters with blanks inside: the inner blanks must survive and four more be added at
    // the end.
    kd71::GUA.APLICACION = "KESTO  X";
    kd71::GUA.USUARIO = "jose";
    // A blank LOC:VERIFY keeps the journal to the single call for the branch.
    d.LOC.VERIFY = " ";
    LoadTree(d);
    EXPECT_EQ(suite::journal().calls("GUA71"),
              Lines{"call GUA71:O_VERIFI \"TOVAK\" \"KESTO  X    \" \"jose\" -> 1"});
}

struct BotonCase {
    const char* name;
    std::size_t position; // 1-based character of GLO:BOTON set to `value`
    char value;
    bool branch_loaded;
};
// Test names show the case, not its bytes.
inline void PrintTo(const BotonCase& c, std::ostream* os) {
    *os << c.name;
}

class MenuBoton : public Menu, public ::testing::WithParamInterface<BotonCase> {};

// A hidden branch must not even be asked about, so the test looks at the calls as well as the
// rows: 3 + 5 = 8 with the branch, 5 without.
TEST_P(MenuBoton, FortyFirstCharacterGatesTheAdministrationBranch) {
    const auto& c = GetParam();
    kd71::GLO.BOTON[c.position - 1] = c.value;
    d.LOC.VERIFY = "1";
    LoadTree(d);

    auto calls = suite::journal().calls("GUA71");
    bool asked_tovak = false;
    for (const auto& l : calls)
        asked_tovak = asked_tovak || l.find("\"TOVAK\"") != std::string::npos;
    EXPECT_EQ(asked_tovak, c.branch_loaded);
    EXPECT_EQ(calls.size(), c.branch_loaded ? 8u : 5u);
    EXPECT_EQ(captions(), c.branch_loaded ? kAllCaptions : kMultiCaptions);
}

// An "S" at 40 or 42 must change nothing, which pins the exact position; the lower-case "s" shows
// that case does not count.
INSTANTIATE_TEST_SUITE_P(
    Boton, MenuBoton,
    ::testing::Values(BotonCase{"LowerS", 41, 's', false}, BotonCase{"UpperS", 41, 'S', false},
                      BotonCase{"Blank", 41, ' ', true}, BotonCase{"N", 41, 'N', true},
                      BotonCase{"SBefore", 40, 'S', true}, BotonCase{"SAfter", 42, 'S', true}),
    [](const auto& info) { return std::string(info.param.name); });

// The levels are given twice, as loaded and after CollapseAll, because a refusal can leave a row
// with nothing below it.
struct RefusalCase {
    const char* name;
    std::set<std::string> refused;
    Lines captions;
    std::vector<std::int32_t> loaded;
    std::vector<std::int32_t> collapsed;
};
// Test names show the case, not its bytes.
inline void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class MenuRefusal : public Menu, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(MenuRefusal, RefusedEntriesAreLeftOutAndTakeNoNumber) {
    const auto& c = GetParam();
    for (const auto& k : c.refused)
        provider->set_verify(k, false);
    // Hides the administration branch, so the rows start at the multi-import entries and a single
    // group is expected throughout.
    set_boton41('S');
    d.LOC.VERIFY = "1";
    LoadTree(d);

    EXPECT_EQ(captions(), c.captions);
    EXPECT_EQ(levels(), c.loaded);
    for (std::int32_t i = 1; i <= d.TreeQueue.count(); ++i) {
        char orden[12];
        std::snprintf(orden, sizeof orden, "%03d", static_cast<int>(i));
        EXPECT_EQ(d.TreeQueue.at(i).ORDEN, orden) << "row " << i;
        // Only M1 assigns the group; the entries below carry it over, refused or not.
        EXPECT_EQ(d.TreeQueue.at(i).MODULO, "MultiImportacion") << "row " << i;
    }
    // A row with deeper rows after it ends up negative, and one without ends up positive: {-1, 3,
    // 2, 3} becomes {-1, 3, -2, 3}, but a lone -1 becomes 1.
    CollapseAll(d);
    EXPECT_EQ(levels(), c.collapsed);
}

// Refusing a parent does not take its children along or change their levels: without the root, the
// rest load as {2, 3, 2, 3}. "Everything" covers the empty queue, where LoadTree has no row to
// number and CollapseAll none to fold.
INSTANTIATE_TEST_SUITE_P(
    Refusals, MenuRefusal,
    ::testing::Values(
        RefusalCase{"OnlyTransacciones",
                    {"Multi:Transacciones"},
                    {"Sistema de MultiImportacion", "MultiImportacion", "Registro",
                     "Tipos de MultiImportacion"},
                    {-1, 3, 2, 3},
                    {-1, 3, -2, 3}},
        RefusalCase{"Root",
                    {"Tilvex:TreeAPP"},
                    {"Transacciones", "MultiImportacion", "Registro", "Tipos de MultiImportacion"},
                    {2, 3, 2, 3},
                    {-2, 3, -2, 3}},
        RefusalCase{"EveryChild",
                    {"Multi:Transacciones", "Brok:TagPSAD", "Multi:Registro", "Brok:BrwPSAD"},
                    {"Sistema de MultiImportacion"},
                    {-1},
                    {1}},
        RefusalCase{"RootAndRegistro",
                    {"Tilvex:TreeAPP", "Multi:Registro"},
                    {"Transacciones", "MultiImportacion", "Tipos de MultiImportacion"},
                    {2, 3, 3},
                    {-2, 3, 3}},
        RefusalCase{"Everything",
                    {"Tilvex:TreeAPP", "Multi:Transacciones", "Brok:TagPSAD", "Multi:Registro",
                     "Brok:BrwPSAD"},
                    {},
                    {},
                    {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Menu, NumbersRunWithoutGapsOverTheRowsAdded) {
    // Two refusals in the middle of the menu: "Registro", row 006 of the full menu, must now be
    // 004.
    refuse({"Multi:Transacciones", "Brok:TagPSAD"});
    d.LOC.VERIFY = "1";
    LoadTree(d);
    EXPECT_EQ(captions(),
              (Lines{"Administracion", "Modulo de Administracion", "Sistema de MultiImportacion",
                     "Registro", "Tipos de MultiImportacion"}));
    for (std::int32_t i = 1; i <= d.TreeQueue.count(); ++i)
        EXPECT_EQ(d.TreeQueue.at(i).ORDEN, ("00" + std::to_string(i)).c_str());
}

// Calls AddEntry without LoadTree, filling the buffer by hand, to show that it appends the fields
// as they stand and neither numbers nor colours them.
TEST_F(Menu, AddEntryAppendsTheBufferAsItIs) {
    d.QPRC.TEXTO = "uno";
    d.QPRC.PROCEDIMIENTO = "UNO";
    d.QPRC.MODULO = "Grupo";
    d.LOC.VERIFY = "1";
    AddEntry(d);
    d.QPRC.TEXTO = "dos";
    d.QPRC.PROCEDIMIENTO = "DOS";
    provider->set_verify("DOS", false);
    AddEntry(d); // refused: nothing appended, the buffer keeps its fields
    EXPECT_EQ(d.QPRC.TEXTO, "dos");
    // MODULO is not set again after the first entry, so "Grupo" in the second row shows that the
    // refusal in between left the buffer alone.
    d.QPRC.TEXTO = "tres";
    // The trailing blanks must not reach the service: the journal is expected to show "TRES".
    d.QPRC.PROCEDIMIENTO = "TRES   ";
    AddEntry(d);

    EXPECT_EQ(captions(), (Lines{"uno", "tres"}));
    EXPECT_EQ(d.TreeQueue.at(2).MODULO, "Grupo");
    EXPECT_EQ(suite::journal().calls("GUA71"),
              (Lines{verify_line("UNO", 1), verify_line("DOS", 0), verify_line("TRES", 1)}));
}

} // namespace
} // namespace kesto::testing
