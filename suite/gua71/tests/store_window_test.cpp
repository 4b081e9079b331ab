// The tree window as the rights store has it: which entries a user sees,
// who gets no window, the group's control settings, changes made by other
// programs while the process runs, and the support key.

#include "store_fixture.h"

#include "platform/charset.h"
#include "suite/gua71/windows.h"

#include <sqlite3.h>

#include "platform/events.h"
#include "suite/common/journal.h"
#include "suite/kd71/kd71.h"
#include "tests/support/full_menu.h"
#include "tree/controls.h"
#include "window/tree_window_definition.h"

#include <chrono>
#include <cstdlib>
#include <sstream>

using namespace store_test;
using platform::UserAction;
using rights::Rights;
using rights::SubjectKind;

namespace {

const std::vector<Row> kFullTree = [] {
    std::vector<Row> rows;
    for (const auto& full : kesto::testing::kFullMenu)
        rows.push_back({full.caption, full.level});
    return rows;
}();

// What a control setting can change about a control. The two flags are independent, so a test can
// tell a control that is only disabled from one that is only hidden.
struct ControlState {
    bool hidden, disabled;
    bool operator==(const ControlState&) const = default;
};
// Lets a failed comparison print the state in words, for example "shown, disabled".
std::ostream& operator<<(std::ostream& os, const ControlState& s) {
    return os << (s.hidden ? "hidden" : "shown") << (s.disabled ? ", disabled" : "");
}

// A control absent from the view counts as both hidden and disabled. No test here expects that
// pair, so a missing control fails the comparison instead of passing as untouched.
ControlState state(const platform::WindowView& view, int id) {
    auto* c = control(view, id);
    return c ? ControlState{c->hidden, c->disabled} : ControlState{true, true};
}

} // namespace

// Runs the tree for a user whose group may open the window but only one of its entries, and checks
// both the rows and the questions put to the store to get them.
TEST_F(StoreTest, ClerkSeesOnlyTheEntryHerGroupMayRun) {
    sign_in("clara", "CLK");
    tree_app();
    auto view = tree_view();
    ASSERT_TRUE(view);
    // The multi-import root and the other entries are refused one by one; the
    // one left stands alone at its own depth, a leaf.
    EXPECT_EQ(rows(*view, kesto::LIST1), (std::vector<Row>{{"Tipos de MultiImportacion", 3}}));
    // The second list must carry the same rows and levels as the first, not just the same number.
    EXPECT_EQ(rows(*view, kesto::LIST2), rows(*view, kesto::LIST1));
    // The whole sequence is compared, so order and count matter. The window's own right comes
    // first, then one question per entry. A refused branch does not end the questions below it:
    // MULTI:REGISTRO gets 0 and BROK:BRWPSAD is still asked and gets 1.
    EXPECT_EQ(verify_answers(),
              (std::vector<std::string>{"Kesto:TreeApp -> 1", "TOVAK -> 0", "TILVEX:TREEAPP -> 0",
                                        "MULTI:TRANSACCIONES -> 0", "BROK:TAGPSAD -> 0",
                                        "MULTI:REGISTRO -> 0", "BROK:BRWPSAD -> 1"}));
    EXPECT_EQ(kd71::GlobalResponse, platform::Request::RequestCancelled);
}

// Both users sign in with group ADM, so any difference between their trees comes from a rule of
// the user's own.
TEST_F(StoreTest, AdministrationBranchFollowsTheUsersOwnRule) {
    struct Case {
        const char* user;
        std::vector<Row> tree;
    };
    // The refusal of "TOVAK" takes away both administration rows, the branch and the entry under
    // it. That is why eva's expected tree starts at the third row of the full one.
    const Case cases[] = {
        {"admin", kFullTree},
        // Her own refusal overrides the group's rule on "TOVAK".
        {"eva", std::vector<Row>(kFullTree.begin() + 2, kFullTree.end())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user);
        sign_in(c.user, "ADM");
        suite::journal().clear();
        tree_app();
        auto view = tree_view();
        ASSERT_TRUE(view);
        EXPECT_EQ(rows(*view, kesto::LIST1), c.tree);
    }
}

// Four ways to have no right to the window, which must all end alike: nothing displayed, response
// 3, and a single refused question.
TEST_F(StoreTest, NoWindowForWhatTheStoreDoesNotKnow) {
    struct Case {
        const char* name;
        const char* user;
        const char* application;
        bool revoke_window = false; // the group's rule on the window goes first
    };
    // The loop shares one store, so the revocation in the last case outlasts its iteration. A case
    // added after it would find group CLK without its rule on the window.
    const Case cases[] = {
        {"unknown user", "nadie", kApp},
        {"blank user", "", kApp},
        {"unknown application", "clara", "NOMINA"},
        {"known user, no rule on the window", "clara", kApp, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.revoke_window) {
            ASSERT_TRUE(store().revoke(kApp, kTree, SubjectKind::Group, "CLK"));
        }
        // A new display for each case, so a window left by an earlier one cannot be taken for this
        // one's.
        display = platform::install_headless();
        // Each case signs in with group CLK, which holds the rule on the window until the last
        // case. For the unknown and the blank user, then, a group name in the session must not be
        // enough to open it.
        sign_in(c.user, "CLK");
        kd71::GUA.APLICACION = c.application;
        // Cleared just before the run, so that the answers compared below belong to this case
        // only.
        suite::journal().clear();
        tree_app();
        EXPECT_FALSE(tree_view()) << "the window reached the display";
        EXPECT_EQ(kd71::GlobalResponse, 3);
        // Exactly one answer: once the window itself is refused, no entry of the tree is asked
        // about.
        EXPECT_EQ(verify_answers(), std::vector<std::string>{"Kesto:TreeApp -> 0"});
    }
}

// Stores "1D" for one button and "1" for another, then opens the window as a member of that group
// and as a member of a different one. "1D" must disable without hiding, and "1" must hide without
// disabling.
TEST_F(StoreTest, GroupControlSettingsHideAndDisableControls) {
    ASSERT_TRUE(store().set_control_setting("CLK", "?Button1", kTree, kApp, "1D"));
    ASSERT_TRUE(store().set_control_setting("CLK", "?Button4", kTree, kApp, "1"));
    struct Case {
        const char* user;
        const char* group;
        ControlState button1, button4;
    };
    const Case cases[] = {
        {"clara", "CLK", {false, true}, {true, false}},
        {"admin", "ADM", {false, false}, {false, false}}, // another group: untouched
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user);
        sign_in(c.user, c.group);
        tree_app();
        auto view = tree_view();
        ASSERT_TRUE(view);
        EXPECT_EQ(state(*view, kesto::BUTTON1), c.button1);
        EXPECT_EQ(state(*view, kesto::BUTTON4), c.button4);
        // Controls with no setting must stay as they were even for the clerk, which shows that a
        // setting reaches only the control it names.
        for (int untouched : {kesto::BUTTON7, kesto::BUTTON8, kesto::LOC_FIND})
            EXPECT_EQ(state(*view, untouched), (ControlState{false, false})) << untouched;
    }

    // The administrator's tool says why.
    struct Why {
        const char* control;
        const char* says;
    };
    // The second control is given in capitals with a trailing blank, yet must find the setting
    // stored for "?Button4".
    for (const Why& w :
         {Why{"?Button1", "setting \"1D\" for group \"CLK\"; the control is disabled"},
          Why{"?BUTTON4 ", "setting \"1\" for group \"CLK\"; the control is hidden"},
          Why{"?Button7", "no setting for group \"CLK\"; the control is left as it is"}}) {
        auto run = run_admin(store_path(), {"explain", "clara", kTree, w.control, "--app", kApp});
        EXPECT_EQ(run.code, 0) << run.out;
        EXPECT_NE(run.out.find(w.says), std::string::npos) << run.out;
        // A control setting does not touch the right to run the window, so the tool must still
        // report the group's rule as allowing it.
        EXPECT_NE(run.out.find("allowed by the rule of group \"CLK\""), std::string::npos)
            << run.out;
    }
}

// Signs in once and reopens the window after each outside change. Since nothing here refreshes the
// session, an answer remembered from an earlier opening would fail the test.
TEST_F(StoreTest, ChangesMadeElsewhereAreSeenAtTheNextOpening) {
    sign_in("clara", "CLK");
    tree_app();
    ASSERT_TRUE(tree_view());
    // The starting state. Without it, the disabled button below would not prove that the tool's
    // change had any effect.
    EXPECT_EQ(state(*tree_view(), kesto::BUTTON1), (ControlState{false, false}));

    // The administrator's tool, a program of its own, while this one runs.
    auto run =
        run_admin(store_path(), {"scc", "--app", kApp, "--group", "CLK", kTree, "?Button1", "1D"});
    ASSERT_EQ(run.code, 0) << run.out;
    tree_app();
    EXPECT_EQ(state(*tree_view(), kesto::BUTTON1), (ControlState{false, true}));

    // Another connection grants the multi-import root and refuses the entry
    // the clerk had.
    {
        // The inner scope ends this connection before the window is opened again.
        auto other = other_connection();
        ASSERT_TRUE(other.grant(kApp, "Tilvex:TreeAPP", SubjectKind::Group, "CLK", Rights{true}));
        // The group's rule on this entry stays in place; the user's own refusal has to win over
        // it.
        ASSERT_TRUE(other.grant(kApp, "Brok:BrwPSAD", SubjectKind::User, "clara", Rights{false}));
    }
    tree_app();
    // The root now has nothing allowed beneath it, so it is shown as a leaf: level 1, not -1.
    EXPECT_EQ(rows(*tree_view(), kesto::LIST1),
              (std::vector<Row>{{"Sistema de MultiImportacion", 1}}));

    // And takes the window away.
    ASSERT_TRUE(other_connection().revoke(kApp, kTree, SubjectKind::Group, "CLK"));
    // The earlier openings used the old display. With a new one, an empty tree_view() can only
    // mean that this opening showed nothing.
    display = platform::install_headless();
    tree_app();
    EXPECT_FALSE(tree_view());
    EXPECT_EQ(kd71::GlobalResponse, 3);
}

// Follows one request from the support key to the store and on to the administrator's listing,
// with the time checked against a window measured around the run.
TEST_F(StoreTest, SupportKeyRecordsARequest) {
    sign_in("clara", "CLK");
    kd71::GUA.APLICACION = "KESTO";
    // A second of slack on each side. Together with the cut to whole seconds below, it admits a
    // stored time without fractions: for a run starting at 05.7 the lower bound is 04, and a
    // stored 05 passes.
    auto before = std::chrono::system_clock::now() - std::chrono::seconds(1);
    // The request is in the store while its window is shown.
    std::size_t recorded_while_shown = 0;
    // The script must be in place before tree_app() runs, because the support window opens and
    // closes inside that call. The first step counts the requests while the window is up, then
    // Escape closes it.
    display->script(gua71::SupportWindowResource, {UserAction::run([&](platform::Window&) {
                                                       recorded_while_shown =
                                                           store().support_requests()->size();
                                                   }),
                                                   UserAction::key(platform::Key::Escape)});
    // A row is selected before the key is pressed, yet the request must name the window's own
    // procedure and not the selected entry's.
    tree_app({UserAction::select(kesto::LIST1, 1), UserAction::key(platform::Key::AltF11)});
    auto after = std::chrono::system_clock::now() + std::chrono::seconds(1);
    // The count starts at 0, so this also fails when the support window never opened and the step
    // never ran.
    EXPECT_EQ(recorded_while_shown, 1u);

    auto requests = store().support_requests();
    ASSERT_TRUE(requests);
    ASSERT_EQ(requests->size(), 1u);
    const auto& r = requests->front();
    EXPECT_EQ(r.procedure, "Kesto:TreeApp");
    EXPECT_EQ(r.module, "KESTO");
    EXPECT_EQ(r.application, "KESTO");
    EXPECT_EQ(r.user, "clara");
    EXPECT_EQ(r.topic, "Kesto_TreeApp");
    EXPECT_GE(r.time, std::chrono::time_point_cast<std::chrono::seconds>(before));
    EXPECT_LE(r.time, after);
    EXPECT_EQ(r.comment, "") << "closed without a word";

    // The tool reads the same store, so it must list the request with the values checked above.
    auto run = run_admin(store_path(), {"support", "list"});
    EXPECT_EQ(run.code, 0) << run.out;
    for (const char* shown : {"clara", "Kesto:TreeApp", "KESTO", "Kesto_TreeApp"})
        EXPECT_NE(run.out.find(shown), std::string::npos) << run.out;
}

// The window over the tree window says which request it is; what the user
// types is kept with it, in the store's UTF-8.
TEST_F(StoreTest, SupportWindowShowsTheRequestAndKeepsTheComment) {
    namespace S = gua71::SupportWindow;
    sign_in("clara", "CLK");
    ASSERT_TRUE(store().add_support_request("Otro", "KESTO", "KESTO", "eva")); // number 1
    std::optional<platform::WindowView> shown;
    const std::string comment = platform::utf8_to_cp1252("La búsqueda no encuentra «Registro»");
    display->script(gua71::SupportWindowResource,
                    {UserAction::run([&](platform::Window& w) { shown = w.view(); }),
                     UserAction::type(S::Comment, comment), UserAction::key(platform::Key::Enter)});
    tree_app({UserAction::key(platform::Key::AltF11)});
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->title, "Solicitud de soporte");
    EXPECT_EQ(control(*shown, S::Number)->text, platform::utf8_to_cp1252("Número: 2"));
    EXPECT_EQ(control(*shown, S::Procedure)->text, "Procedimiento: Kesto:TreeApp");
    EXPECT_EQ(control(*shown, S::Time)->text.rfind("Fecha y hora: ", 0), 0u);
    EXPECT_EQ(control(*shown, S::Time)->text.size(),
              std::string("Fecha y hora: 24/12/2026 03:12").size());
    EXPECT_EQ(shown->focus, S::Comment);
    EXPECT_EQ(shown->owner, tree_view()->id) << "it belongs to the tree window";

    auto requests = store().support_requests();
    ASSERT_TRUE(requests);
    ASSERT_EQ(requests->size(), 2u);
    EXPECT_EQ((*requests)[1].comment, "La búsqueda no encuentra «Registro»");
    EXPECT_EQ((*requests)[0].comment, "");
}

// A comment the store refuses (another program holds it) is said so and the
// window stays open; the request itself was recorded before.
TEST_F(StoreTest, SupportWindowStaysOpenWhenTheCommentCannotBeKept) {
    namespace S = gua71::SupportWindow;
    sign_in("clara", "CLK");
    // Opened here but not yet locking: the request has to be recorded when the window opens, so
    // the lock is taken only from within the script.
    sqlite3* locker = nullptr;
    ASSERT_EQ(sqlite3_open(store_path().c_str(), &locker), SQLITE_OK);
    bool open_after_refusal = false;
    // The order is the test: type, lock the store, press Close and be refused, note that the
    // window is open, release the lock, press Close again. The second press must succeed with the
    // text typed at the start.
    display->script(gua71::SupportWindowResource,
                    {UserAction::type(S::Comment, "no abre"),
                     UserAction::run([&](platform::Window&) {
                         sqlite3_exec(locker, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);
                     }),
                     UserAction::press(S::Close), UserAction::run([&](platform::Window& w) {
                         open_after_refusal = w.is_open();
                         sqlite3_exec(locker, "ROLLBACK", nullptr, nullptr, nullptr);
                     }),
                     UserAction::press(S::Close)});
    tree_app({UserAction::key(platform::Key::AltF11)});
    sqlite3_close(locker);
    EXPECT_TRUE(open_after_refusal);
    auto boxes = display->boxes();
    // One box for two presses of Close: the refusal is reported, the later success is not.
    ASSERT_EQ(boxes.size(), 1u);
    // Only the part before the store's own words is compared, since those follow the "|".
    EXPECT_EQ(boxes[0].box.text.rfind(platform::utf8_to_cp1252("No se guardó el comentario.|"), 0),
              0u)
        << boxes[0].box.text;
    EXPECT_EQ(store().support_requests()->at(0).comment, "no abre");
}

// A request the store cannot take now (another program holds it) is offered
// again as often as the user chooses Reintentar, and Cancelar leaves it;
// once the store is free the same key records it.
TEST_F(StoreTest, SupportKeyOffersToRetryWhileTheStoreIsHeld) {
    sign_in("clara", "CLK");
    sqlite3* locker = nullptr;
    ASSERT_EQ(sqlite3_open(store_path().c_str(), &locker), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(locker, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    display->answer(platform::ButtonRetry);
    display->answer(platform::ButtonCancel);
    tree_app({UserAction::key(platform::Key::AltF11)});
    sqlite3_exec(locker, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(locker);
    auto boxes = display->boxes();
    ASSERT_EQ(boxes.size(), 2u) << "Reintentar tried once more";
    for (const auto& b : boxes) {
        EXPECT_EQ(b.box.text.rfind(
                      platform::utf8_to_cp1252("No se pudo registrar la solicitud de soporte: "), 0),
                  0u)
            << b.box.text;
        EXPECT_EQ(b.box.buttons, platform::ButtonRetry | platform::ButtonCancel);
    }
    EXPECT_TRUE(store().support_requests()->empty());

    display->script(gua71::SupportWindowResource, {UserAction::key(platform::Key::Escape)});
    tree_app({UserAction::key(platform::Key::AltF11)});
    EXPECT_EQ(store().support_requests()->size(), 1u);
    EXPECT_EQ(display->boxes().size(), 2u);
}

// kesto-admin's picture of a user's tree ("can USER --tree") is what the
// window shows her: the same rows at the same depths in the same order, and
// a warning exactly when an entry hangs under another branch than in the
// full menu, naming the grant that keeps it in place.
TEST_F(StoreTest, AdminsPictureOfTheTreeIsTheWindows) {
    // The tree rows kesto-admin drew: the lines between its heading and its
    // warnings, the depth told by the indentation.
    auto drawn = [](const std::string& out) {
        // Indentation of two blanks per level gives the depth: none is 1, four blanks are 3.
        // Reading stops at the first line that contains a grant command, so such text must not
        // occur in a row.
        std::vector<Row> tree;
        std::istringstream lines(out);
        std::string line;
        std::getline(lines, line); // the heading
        while (std::getline(lines, line) && line.find("kesto-admin grant") == std::string::npos) {
            auto indent = line.find_first_not_of(' ');
            tree.push_back({line.substr(indent), static_cast<std::int32_t>(indent / 2 + 1)});
        }
        return tree;
    };
    // The drawn tree has no sign for branches, so the window's levels are reduced to their depth
    // before comparing.
    auto depths = [](std::vector<Row> tree) {
        for (auto& r : tree)
            r.level = std::abs(r.level);
        return tree;
    };
    struct Case {
        const char* name;
        const char* user;
        const char* group;
        std::vector<std::vector<std::string>> admin; // kesto-admin's commands before
        const char* warning;                         // a part of the warning, or none
    };
    // The cases share one store and run in order, so grants add up. The second leaves only the
    // "Registro" branch refused, and its entry, still at depth 3, falls under "Transacciones". The
    // third grants the missing branch, and the warning must go.
    const Case cases[] = {
        {"the clerk's lone entry", "clara", "CLK", {}, "at the top of the tree instead of under"},
        {"a refused branch moves the entry up",
         "clara",
         "CLK",
         {{"grant", "--group", "CLK", "--app", kApp, "Tilvex:TreeAPP"},
          {"grant", "--group", "CLK", "--app", kApp, "Multi:Transacciones"},
          {"grant", "--group", "CLK", "--app", kApp, "Brok:TagPSAD"}},
         "appears under \"Transacciones\" instead of under \"Registro\", because MULTI:REGISTRO "
         "is refused; to keep it in place: kesto-admin grant --group CLK --app KESTO "
         "MULTI:REGISTRO"},
        {"granted with its branches",
         "clara",
         "CLK",
         {{"grant", "--group", "CLK", "--app", kApp, "--with-branches", "Brok:BrwPSAD"}},
         nullptr},
        {"the whole menu", "admin", "ADM", {}, nullptr},
        {"her own refusal of the administration branch", "eva", "ADM", {}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& words : c.admin)
            ASSERT_EQ(run_admin(store_path(), words).code, 0);
        auto picture = run_admin(store_path(), {"can", c.user, "--app", kApp, "--tree"});
        ASSERT_EQ(picture.code, 0) << picture.out;
        sign_in(c.user, c.group);
        tree_app();
        auto view = tree_view();
        ASSERT_TRUE(view);
        EXPECT_EQ(drawn(picture.out), depths(rows(*view, kesto::LIST1))) << picture.out;
        // Checked both ways: a warning where none is due fails as much as one that is missing.
        EXPECT_EQ(picture.out.find("kesto-admin grant") != std::string::npos, c.warning != nullptr)
            << picture.out;
        if (c.warning) {
            EXPECT_NE(picture.out.find(c.warning), std::string::npos) << picture.out;
        }
    }
}

TEST_F(StoreTest, AGrantThatMovesItsEntryUnderAnotherBranchSaysSo) {
    for (const char* branch : {"Tilvex:TreeAPP", "Multi:Transacciones", "Brok:TagPSAD"})
        ASSERT_EQ(run_admin(store_path(), {"grant", "--group", "CLK", "--app", kApp, branch}).code,
                  0);
    // The fixture's clerk group already runs the entry; granting it again is
    // the administrator's grant of the example.
    auto r = run_admin(store_path(), {"grant", "--group", "CLK", "--app", kApp, "Brok:BrwPSAD"});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("\"Tipos de MultiImportacion\" (BROK:BRWPSAD) appears under "
                         "\"Transacciones\" instead of under \"Registro\""),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("(for user \"clara\")"), std::string::npos) << r.out;
    // Clerks whose own rules on the tree are alike see one tree, drawn once
    // and said for all of them; one whose own refusal hides the branch sees
    // another.
    ASSERT_TRUE(store().add_user_with_hash("bruno", "CLK", "", test_hash()));
    ASSERT_TRUE(store().add_user_with_hash("dora", "clk ", "", test_hash()));
    ASSERT_TRUE(
        store().grant(kApp, "Multi:Transacciones", SubjectKind::User, "dora", Rights{false}));
    ASSERT_TRUE(store().grant(kApp, "Otro:Proc", SubjectKind::User, "bruno", Rights{false}));
    r = run_admin(store_path(), {"grant", "--group", "CLK", "--app", kApp, "Brok:BrwPSAD"});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(
        r.out.find("\"Transacciones\" instead of under \"Registro\", because MULTI:REGISTRO "),
        std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("(for user \"bruno\", \"clara\")\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("appears under \"Sistema de MultiImportacion\" instead of under"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("(for user \"dora\")\n"), std::string::npos) << r.out;
    // With its branch the entry stays in place, and nothing is said; the
    // branch is named as the menu writes it.
    r = run_admin(store_path(),
                  {"grant", "--group", "CLK", "--app", kApp, "--with-branches", "Brok:BrwPSAD"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "group \"CLK\", \"Multi:Registro\" in application \"KESTO\": run\n"
                     "group \"CLK\", \"Brok:BrwPSAD\" in application \"KESTO\": run\n");
}
