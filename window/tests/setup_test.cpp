// The tree window's frame, set-up and teardown: who may open it, what Init
// stores and applies (rights of five controls, properties, the
// administration parameters, the preselected procedure), where the placement
// goes and comes from, what Kill clears, and that runs share nothing.
//
// Two ways in: KESTO_TREEAPP with a scripted user (the run's data read
// on the window's thread, as the current run), and a run framed as TreeApp
// frames it with the data kept in reach, to call Init and Kill one at a time.

#include "entries/kesto_entries.h"
#include "lifecycle/module.h"
#include "platform/events.h"
#include "platform/headless/headless_display.h"
#include "platform/threads.h"
#include "platform/window.h"
#include "suite/common/journal.h"
#include "suite/gua71/gua71.h"
#include "suite/kd71/kd71.h"
#include "tests/support/full_menu.h"
#include "tests/support/module_session.h"
#include "tree/controls.h"
#include "tree/tree_list.h"
#include "window/inspect.h"
#include "window/tree_window.h"
#include "window/tree_window_definition.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace kesto;
using platform::UserAction;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Levels expected right after Init when no entry is preselected. A closed branch carries a
// negative LEVEL, so these numbers tell which branches are shut as well as how deep each row lies.
const std::vector<std::int32_t> kClosedLevels = kesto::testing::full_menu_levels();
const std::vector<std::int32_t> kOpenLevels = kesto::testing::full_menu_levels(true);
// The row is counted in TreeQueue with the administration branch present. With 'S' at character 41
// of GLO:BOTON the same entry is expected at row 5, so this constant holds only for a menu that
// keeps that branch.
constexpr std::int32_t kBrowseRow = 7; // "Tipos de MultiImportacion", BROK:BRWPSAD

// The names of the controls access control applies to, in tab order.
std::vector<std::string> rights_names() {
    // Keeps the order of kRightsControls, because the tests compare the result with GUAQUEUECTL
    // row by row; a control stored out of order fails just as a missing one does.
    std::vector<std::string> out;
    for (const auto& rc : kRightsControls)
        out.push_back(rc.rights_name);
    return out;
}

// Rows count from 1 up to and including count(). Several tests read TreeQueue.position() after
// calling this, so the walk has to go through at() and leave the current row where Init put it.
std::vector<std::int32_t> levels(const TreeAppData& d) {
    std::vector<std::int32_t> out;
    for (std::int32_t i = 1; i <= d.TreeQueue.count(); ++i)
        out.push_back(d.TreeQueue.at(i).LEVEL);
    return out;
}

// The names are stored in a field padded with blanks, so each is trimmed before it is copied into
// a string of its own; otherwise none would equal the plain names from rights_names().
std::vector<std::string> control_table(const TreeAppData& d) {
    std::vector<std::string> out;
    for (std::int32_t i = 1; i <= d.GUAQUEUECTL.count(); ++i)
        out.emplace_back(d.GUAQUEUECTL.at(i).NOMBRECONTROL.trim());
    return out;
}

// The calling thread's run of TreeApp (on the window's thread), or nullptr.
const TreeAppData* current_run() {
    // The answer depends on the calling thread, so tests ask for it inside UserAction::run or a
    // journal listener, which run during the window's life. After KESTO_TREEAPP returns it is
    // nullptr, and a pointer kept from before must not be followed.
    return CurrentRun();
}

// A run framed as TreeApp frames it, with its data in reach.
struct Frame {
    // Member order matters here: the frame is built on d, and the controller's initializer calls
    // w(), which reads the frame. Moving controller above frame would use a frame that doesn't
    // exist yet.
    TreeAppData d;
    TreeRunFrame frame{d};
    std::unique_ptr<TreeWindow> controller = std::make_unique<TreeWindow>(w(), d);
    // Set by kill() so that the destructor doesn't call Kill a second time for tests that have
    // already called it to look at what it leaves.
    bool killed = false;

    // Takes the run down in a fixed order: Kill while the controller still exists, then the
    // controller, then the frame whose window the controller was built on. Since this also happens
    // when an ASSERT leaves the test early, TearDown still finds no open window.
    ~Frame() {
        if (!killed)
            kill();
        controller.reset();
        frame.close();
    }
    std::uint8_t init() { return controller->Init(); }
    // The flag goes up before the call, so the destructor won't repeat Kill whatever its outcome.
    // d and the window stay in reach afterwards, which lets tests inspect what Kill cleared.
    std::uint8_t kill() {
        killed = true;
        return controller->Kill();
    }
    platform::Window& w() { return *frame.window(); }
};

// The process as the suite sets it up (ModuleSession), signed in to group G1.
class TreeWindowSetUp : public kesto::testing::ModuleSession {
  protected:
    // The base set-up has to come first, as the checks below look at the state it leaves. The two
    // pointer checks make sure that no earlier test left the module on other settings or another
    // error manager.
    void SetUp() override {
        ModuleSession::SetUp();
        ASSERT_EQ(platform::current_thread(), 1) << "the test thread is the suite's main thread";
        ASSERT_EQ(ModuleSettings, &DefaultSettings());
        ASSERT_EQ(ModuleErrors, &DefaultErrors());
        kd71::GUA.GRUPO = "G1";
        // Empties the main thread's queue. Tests count exactly one notification from an opened
        // window and none from a refused one, so a leftover would spoil either count.
        while (platform::take_notification(0)) {
        }
    }

    void TearDown() override {
        // Listeners capture locals of the test body by reference, and those are gone by now. The
        // listener must therefore be removed before the base class tears down, in case that still
        // writes to the journal.
        suite::journal().set_listener({});
        ModuleSession::TearDown();
        EXPECT_TRUE(platform::open_windows().empty()) << "a window was left open";
    }

    // One call of the window procedure with the user's actions, then closed.
    void tree_app(std::vector<UserAction> actions) {
        // The closing action is added last so that the scripted window always ends and
        // KESTO_TREEAPP returns; an empty list means open and close at once. The script must be
        // registered before the call, which doesn't return until the window is closed.
        actions.push_back(UserAction::close());
        display->script(TreeWindowResource, std::move(actions));
        KESTO_TREEAPP();
        // A window that was refused never uses its script. Dropping it here keeps those actions
        // from being played to the next window of the same resource.
        display->clear_scripts();
        // LEERSPR is answered in sequence, a first and a second setting per run. Starting the
        // sequence again gives the next run the same pair; tests that use Frame in place of this
        // helper must see to it themselves.
        provider->restart_procedure_settings();
    }

    // The access-control calls of the run, but the per-entry checks of the menu.
    std::vector<std::string> rights_calls() const {
        // rfind with position 0 is a prefix test. A line is kept if it isn't an O_VERIFI call, or
        // if it is one that names "Kesto:TreeApp" in quotes; a check for a menu entry such as
        // Brok:BrwPSAD is dropped.
        std::vector<std::string> out;
        for (const auto& l : suite::journal().calls("GUA71"))
            if (l.rfind("call GUA71:O_VERIFI", 0) != 0 ||
                l.find("\"Kesto:TreeApp\"") != std::string::npos)
                out.push_back(l);
        return out;
    }

    // The folder may not exist yet in a fresh session, so it is created first; an existing one is
    // no error. The content is a std::string so that test data with zero bytes reaches the file
    // whole.
    void write_settings(const std::string& bytes) const {
        fs::create_directories(fs::path(settings_file()).parent_path());
        kesto::testing::write_file(settings_file(), bytes);
    }
};

// ---------------------------------------------------------------------------
// A user who may not run the window

TEST_F(TreeWindowSetUp, RefusedWindowIsNeverShownAndAsksNothingMore) {
    provider->set_verify(TreeProcedure, false);
    kd71::GUA.PROCESO = "Brok:BrwPSAD";
    kd71::GLO.TIPOPLT = "PLANTILLA";
    std::string name_when_refused, proceso_when_refused;
    // Kill clears the procedure name later in the same call, so the only way to see what was set
    // at the moment of the check is to copy it while O_VERIFI is being journalled.
    suite::journal().set_listener([&](const suite::Entry& e) {
        if (e.operation == "O_VERIFI") {
            name_when_refused = ModuleErrors->GetProcedureName();
            proceso_when_refused = std::string(kd71::GUA.PROCESO.trim());
        }
    });
    tree_app({});

    EXPECT_FALSE(display->last_view(TreeWindowResource)) << "the window reached the display";
    // The whole list is compared, not just its first line: after the answer 0 there must be no
    // LEERSPR, no LEERSCC and no check for a menu entry. The application name appears padded to 12
    // characters.
    EXPECT_EQ(suite::journal().calls("GUA71"),
              (std::vector<std::string>{
                  R"(call GUA71:O_VERIFI "Kesto:TreeApp" "KESTO       " "ana" -> 0)"}));
    EXPECT_EQ(kd71::GlobalResponse, 3);
    EXPECT_EQ(name_when_refused, "Kesto:TreeApp");
    EXPECT_EQ(proceso_when_refused, "Kesto:TreeApp");
    EXPECT_EQ(kd71::GUA.PROCESO, "Kesto:TreeApp");
    EXPECT_FALSE(platform::take_notification(0)) << "a refused window notified the main thread";
    EXPECT_EQ(current_run(), nullptr) << "the run's data outlived it";
    // Kill ran for the window that was never opened: no placement, the rest cleared.
    EXPECT_FALSE(fs::exists(settings_file()));
    EXPECT_TRUE(kd71::GLO.TIPOPLT.blank());
    EXPECT_EQ(ModuleErrors->GetProcedureName(), "");
}

// Calls Init and Kill separately to show the state between them: the procedure name is already set
// when Init gives up, and it stays set until Kill clears it. Kill must cope with a window that
// never opened, returning 0 and saving no placement.
TEST_F(TreeWindowSetUp, RefusedInitReturns3BeforeOpeningOrLoading) {
    provider->set_verify(TreeProcedure, false);
    Frame f;
    EXPECT_EQ(f.init(), 3);
    EXPECT_FALSE(f.w().is_open());
    EXPECT_EQ(f.d.TreeQueue.count(), 0);
    EXPECT_EQ(f.d.GUAQUEUECTL.count(), 0);
    EXPECT_FALSE(f.w().alerted(platform::Key::AltF11));
    EXPECT_FALSE(f.w().alerted(platform::Key::AltF12));
    EXPECT_EQ(ModuleErrors->GetProcedureName(), "Kesto:TreeApp");
    EXPECT_EQ(f.kill(), 0);
    EXPECT_EQ(ModuleErrors->GetProcedureName(), "");
    EXPECT_FALSE(fs::exists(settings_file()));
}

// ---------------------------------------------------------------------------
// Rights of the five controls

std::string rights_line(const char* control, const std::string& answer) {
    // Builds the journal line expected for one control. The group is a field of 4 characters and
    // the application one of 12, so "G1" shows as "G1" and two blanks; an answer "1D" ends the
    // line with -> "1D".
    return std::string(R"(call GUA71:LEERSCC "G1  " ")") + control +
           R"(" "Kesto:TreeApp" "KESTO       " -> ")" + answer + "\"";
}

// One pair of answers to the two LEERSPR calls of a run, and whether the LEERSCC calls should
// follow.
struct SettingCase {
    const char* first;
    const char* second;
    bool asks_controls;
};

// The pairs "0","1" and "1","0" separate the two answers: only the second one matters. Just its
// first character counts, so "10" asks for the controls while " 1" does not.
TEST_F(TreeWindowSetUp, SecondProcedureSettingDecidesWhetherControlsAreAsked) {
    const SettingCase cases[] = {
        {"1", "1", true},   {"0", "1", true},  {"1", "0", false}, {"1", "", false},
        {"1", " 1", false}, {"1", "10", true}, {"", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("LEERSPR answers \"") + c.first + "\", \"" + c.second + "\"");
        provider->set_procedure_setting(c.first, c.second);
        // rights_calls() reads the entire journal, so the lines of the previous case have to go
        // before this run starts.
        suite::journal().clear();
        Frame f;
        ASSERT_EQ(f.init(), 0);
        std::vector<std::string> expected{
            R"(call GUA71:O_VERIFI "Kesto:TreeApp" "KESTO       " "ana" -> 1)",
            std::string(R"(call GUA71:LEERSPR "Kesto:TreeApp" "KESTO       " -> ")") + c.first +
                "\"",
            std::string(R"(call GUA71:LEERSPR "Kesto:TreeApp" "KESTO       " -> ")") + c.second +
                "\"",
        };
        // The controls are asked in the order of kRightsControls, after both LEERSPR calls. No
        // control setting was given to the provider in this test, so each answer is the empty
        // string.
        if (c.asks_controls)
            for (const auto& rc : kRightsControls)
                expected.push_back(rights_line(rc.rights_name, ""));
        EXPECT_EQ(rights_calls(), expected);
        // Holds for every case: the table of controls is filled even when the second setting says
        // that their rights are not to be asked.
        EXPECT_EQ(control_table(f.d), rights_names());
        EXPECT_EQ(f.d.LOC.VERIFY, std::string_view(c.first).substr(0, 1));
        EXPECT_EQ(f.d.LOC.VERIFYCTL, std::string_view(c.second).substr(0, 1));
    }
}

// The outcomes exclude one another in the tests: Hidden expects hidden and not disabled, Disabled
// the reverse, and Unchanged neither of them.
enum class State { Unchanged, Hidden, Disabled };

struct ControlCase {
    const char* answer;
    std::uint8_t request; // GlobalRequest before the window opens
    State state;
};

// Two characters of the answer count. With '1' first, 'D' or 'd' second disables and anything else
// hides, so "1 D" hides because its second character is blank. With '2' first, "2X" disables for
// request 2 but not for 0 or 1, and a blank second character changes nothing. Other first
// characters have no effect.
TEST_F(TreeWindowSetUp, ControlSettingHidesOrDisablesTheControl) {
    const ControlCase cases[] = {
        {"1D", 0, State::Disabled},  {"1d", 0, State::Disabled},        {"1", 0, State::Hidden},
        {"1X", 0, State::Hidden},    {"1 ", 0, State::Hidden},          {"1D", 2, State::Disabled},
        {"1 D", 0, State::Hidden},   {"2X", 2, State::Disabled},        {"2X", 0, State::Unchanged},
        {"2X", 1, State::Unchanged}, {"2 ", 2, State::Unchanged},       {"2", 2, State::Unchanged},
        {"0X", 2, State::Unchanged}, {" ", 2, State::Unchanged},        {"", 2, State::Unchanged},
        {"D1", 0, State::Unchanged}, {"\xFF\x01", 2, State::Unchanged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("LEERSCC answers \"") + c.answer + "\" with request " +
                     std::to_string(c.request));
        for (const auto& rc : kRightsControls)
            provider->set_control_setting(rc.rights_name, c.answer);
        // Frame doesn't restart the LEERSPR answers as tree_app does. Without this the second
        // answer of a later run could differ, and the controls are asked only if it begins with
        // '1'.
        provider->restart_procedure_settings();
        // Has to be set again for every run, before the frame is built: Init moves the request
        // into the controller and leaves GlobalRequest at 0.
        kd71::GlobalRequest = c.request;
        Frame f;
        ASSERT_EQ(f.init(), 0);
        EXPECT_EQ(f.controller->Request, c.request);
        for (const auto& rc : kRightsControls) {
            SCOPED_TRACE(rc.rights_name);
            EXPECT_EQ(f.w().hidden(rc.id), c.state == State::Hidden);
            EXPECT_EQ(f.w().disabled(rc.id), c.state == State::Disabled);
        }
        // LOC.SCC holds the answer for the control asked last. That is enough here because all the
        // controls get the same answer.
        EXPECT_EQ(f.d.LOC.SCC.SCCNOEJEC, std::string_view(c.answer).substr(0, 1));
    }
}

// The test above gives all controls the same answer and could not notice if settings were swapped.
// Here neighbouring controls get different outcomes, matched by index with kRightsControls.
TEST_F(TreeWindowSetUp, EachControlSettingGovernsItsOwnControl) {
    const std::pair<const char*, State> answers[] = {
        {"1D", State::Disabled}, {"1", State::Hidden},  {"0X", State::Unchanged},
        {"1d", State::Disabled}, {"1 ", State::Hidden},
    };
    // Ties the list to the number of controls, since both loops index answers by it; a control
    // added to kRightsControls stops the build here until it gets an answer.
    static_assert(std::size(answers) == kRightsControlCount);
    for (std::size_t i = 0; i < kRightsControlCount; ++i)
        provider->set_control_setting(kRightsControls[i].rights_name, answers[i].first);
    Frame f;
    ASSERT_EQ(f.init(), 0);
    for (std::size_t i = 0; i < kRightsControlCount; ++i) {
        const auto& rc = kRightsControls[i];
        SCOPED_TRACE(rc.rights_name);
        EXPECT_EQ(f.w().hidden(rc.id), answers[i].second == State::Hidden);
        EXPECT_EQ(f.w().disabled(rc.id), answers[i].second == State::Disabled);
    }
    // Controls without a rights name take no part in access control, so they must be neither
    // hidden nor disabled whatever the others were answered.
    for (const auto& other : kTreeControls) {
        if (!other.rights_name) {
            EXPECT_FALSE(f.w().hidden(other.id) || f.w().disabled(other.id)) << other.name;
        }
    }
}

// ---------------------------------------------------------------------------
// What Init stores and sets

TEST_F(TreeWindowSetUp, InitOpensTheWindowAndSetsItUp) {
    // The globals start from values that Init must change or cut: 4 has to move to the controller
    // and leave 0, 9 has to become 0, and "1x" has to shrink to the single character of
    // LOC.HIDETREE.
    kd71::GlobalRequest = 4;
    kd71::GlobalResponse = 9;
    kd71::GUA.OCULTAARBOL = "1x";
    Frame f;
    ASSERT_EQ(f.init(), 0);
    auto& w = f.w();
    EXPECT_TRUE(w.is_open());
    EXPECT_TRUE(f.controller->Opened);
    EXPECT_EQ(w.title(), "Multimportacion");
    EXPECT_EQ(w.prop(0, Prop::P7C86), "0");
    EXPECT_EQ(w.prop(LIST1, Prop::P7CFD), "10");
    EXPECT_EQ(w.focus(), LOC_FIND);
    EXPECT_TRUE(w.alerted(platform::Key::AltF11));
    EXPECT_TRUE(w.alerted(platform::Key::AltF12));
    EXPECT_EQ(f.controller->Request, 4);
    EXPECT_EQ(kd71::GlobalRequest, 0);
    EXPECT_EQ(kd71::GlobalResponse, 0);
    EXPECT_EQ(f.controller->FirstField, BUTTON1);
    EXPECT_EQ(f.controller->Errors, ModuleErrors);
    EXPECT_EQ(f.controller->VCRRequest, &kd71::VCRRequest);
    EXPECT_EQ(ModuleErrors->GetProcedureName(), "Kesto:TreeApp");
    EXPECT_EQ(kd71::GUA.PROCESO, "Kesto:TreeApp");
    EXPECT_EQ(f.d.LOC.HIDETREE, "1");
    EXPECT_EQ(f.d.LOC.RIGHTS, 1);
    // The tree is loaded with every branch closed and row 1 current.
    EXPECT_EQ(levels(f.d), kClosedLevels);
    EXPECT_EQ(f.d.LOC.ROW, 1);
    EXPECT_EQ(f.d.TreeQueue.position(), 1);
    // Exactly one notification, with code 1 and parameter 0. The second take must come back empty,
    // which means something only because SetUp drained the queue.
    auto note = platform::take_notification(0);
    ASSERT_TRUE(note);
    EXPECT_EQ(note->code, 1);
    EXPECT_EQ(note->param, 0);
    EXPECT_FALSE(platform::take_notification(0));
}

// Character 41 is index 40. All the other characters are 'S', so reading a neighbouring position
// would set the properties in the ' ' and 'N' cases and fail. '\xD3' is 'S' with the high bit set
// and must not pass for it.
TEST_F(TreeWindowSetUp, AdministrationHiddenSetsTheTwoWindowProperties) {
    const std::pair<char, bool> cases[] = {
        {'S', true}, {'s', true}, {' ', false}, {'N', false}, {'\xD3', false}};
    for (auto [c, set] : cases) {
        SCOPED_TRACE(std::string("character 41: ") + c);
        std::string boton(80, 'S');
        boton[40] = c;
        kd71::GLO.BOTON = boton;
        Frame f;
        ASSERT_EQ(f.init(), 0);
        // When the condition doesn't hold, the property must be absent; an empty or zero value
        // would not equal nullopt.
        EXPECT_EQ(f.w().prop(0, Prop::P7A48),
                  set ? std::optional<std::string>("16") : std::nullopt);
        EXPECT_EQ(f.w().prop(0, Prop::P7A47),
                  set ? std::optional<std::string>("19") : std::nullopt);
    }
}

// The five values stand in the order in which they are joined, followed by the joined text. The
// step comes from GUA, the other four from GLO.
struct AdminCase {
    const char* name;
    std::string usuario, password, paso, grupo, compania;
    std::string expected;
};

// The parts are joined with commas and nothing is escaped, so a company "C,D" adds a comma of its
// own. The step is one character: empty gives a blank and "XYZ" gives X, which makes all-empty
// input ",, ,,". A part ends at its zero byte, hence the explicit lengths that carry bytes past
// it.
TEST_F(TreeWindowSetUp, AdministrationParametersJoinTheSignedInSession) {
    // 300 characters, longer than the 255 of LOC.ADMINPARAMS, so the user name alone fills the
    // field and not even the first comma remains.
    const std::string long_user(300, 'u');
    const AdminCase cases[] = {
        {"plain", "ana", "s3creta", "P", "G1", "EMP01", "ana,s3creta,P,G1,EMP01"},
        {"blank step", "ana", "pw", " ", "G1", "C", "ana,pw, ,G1,C"},
        {"empty step", "ana", "pw", "", "G1", "C", "ana,pw, ,G1,C"},
        {"several step characters", "ana", "pw", "XYZ", "G1", "C", "ana,pw,X,G1,C"},
        {"all empty", "", "", "", "", "", ",, ,,"},
        {"zero-terminated", std::string("an\0xx", 5), "pw", "P", "G1", std::string("C\0", 2),
         "an,pw,P,G1,C"},
        {"cut at 255", long_user, "pw", "P", "G1", "C", long_user.substr(0, 255)},
        {"bytes beyond ASCII",
         "\xD1"
         "and\xFA",
         "\x80\xFF", "\xE9", "G\x01", "C,D",
         "\xD1"
         "and\xFA,\x80\xFF,\xE9,G\x01,C,D"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kd71::GLO.USUARIO = c.usuario;
        kd71::GLO.PASSWORD = c.password;
        kd71::GUA.PASO = c.paso;
        kd71::GLO.GRUPO = c.grupo;
        kd71::GLO.COMPANIA = c.compania;
        Frame f;
        ASSERT_EQ(f.init(), 0);
        EXPECT_EQ(f.d.LOC.ADMINPARAMS, c.expected);
        // The field keeps its full width whatever was joined. That the shorter text compares equal
        // in the line before means that trailing blanks don't count in the comparison.
        EXPECT_EQ(f.d.LOC.ADMINPARAMS.view().size(), 255u);
    }
}

// The four flags go to the provider's O_VERIFI answer. LOC.RIGHTS is expected to be their sum: one
// flag gives 1, all four give 4.
struct RightsCase {
    std::uint8_t add, modify, remove, view_only;
    std::uint8_t rights;
    std::uint8_t passed; // the request Run(Number, Request) passes on for request 2
};

// With all flags 0, Run(7, 2) reaches its procedure with request 6 in place of 2; a single flag,
// even view_only, is enough for 2 to pass unchanged. A request that is already 6 stays 6 in every
// case.
TEST_F(TreeWindowSetUp, WithoutAnyRightEveryRequestBecomesView) {
    const RightsCase cases[] = {
        {0, 0, 0, 0, 0, 6}, {1, 0, 0, 0, 1, 2}, {0, 1, 0, 0, 1, 2},
        {0, 0, 1, 0, 1, 2}, {0, 0, 0, 1, 1, 2}, {1, 1, 1, 1, 4, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "flags " << int(c.add) << int(c.modify)
                                          << int(c.remove) << int(c.view_only));
        provider->set_verify(TreeProcedure, true, c.add, c.modify, c.remove, c.view_only);
        Frame f;
        ASSERT_EQ(f.init(), 0);
        EXPECT_EQ(f.d.LOC.RIGHTS, c.rights);
        std::vector<std::pair<std::uint16_t, std::uint8_t>> seen;
        // Each procedure notes its own number, so a call sent to the wrong one shows up in the
        // list. The number is captured by value because the loop variable is gone when Run calls
        // the procedure; the returned 1 must come back through Run.
        for (std::uint16_t number : {1, 7})
            f.controller->SetUpdateProcedure(number, [&seen, number](std::uint8_t request) {
                seen.emplace_back(number, request);
                return std::uint8_t{1};
            });
        EXPECT_EQ(f.controller->Run(7, 2), 1);
        EXPECT_EQ(f.controller->Run(1, 6), 1);
        EXPECT_EQ(seen,
                  (std::vector<std::pair<std::uint16_t, std::uint8_t>>{{7, c.passed}, {1, 6}}));
    }
}

// ---------------------------------------------------------------------------
// The procedure the suite names as current

struct PreselectCase {
    // What GUA:PROCESO holds before Init, character 41 of GLO:BOTON, and the row that should end
    // up selected.
    const char* proceso;
    char boton41;
    std::int32_t row; // 0: the tree stays closed
};

// Letter case is ignored when looking for the entry, but a leading blank is not. Removing the
// administration branch takes two rows away above Brok:BrwPSAD, moving it from 7 to 5. An unknown
// name, an empty one or the window's own leaves the tree closed.
TEST_F(TreeWindowSetUp, CurrentProcedureOpensTheTreeAtItsEntry) {
    const PreselectCase cases[] = {
        {"Brok:BrwPSAD", ' ', kBrowseRow},
        {"BROK:BRWPSAD", ' ', kBrowseRow},
        {"brok:brwpsad", ' ', kBrowseRow},
        {"Brok:TagPSAD", ' ', 5},
        {"Brok:BrwPSAD", 'S', 5}, // without the administration branch
        {"", ' ', 0},
        {"Kesto:TreeApp", ' ', 0},
        {" Brok:BrwPSAD", ' ', 0},
        {"Brok:Nada", ' ', 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("GUA:PROCESO \"") + c.proceso + "\"");
        kd71::GUA.PROCESO = c.proceso;
        std::string boton(80, ' ');
        boton[40] = c.boton41;
        kd71::GLO.BOTON = boton;
        Frame f;
        ASSERT_EQ(f.init(), 0);
        // Init replaces GUA:PROCESO with its own name, so the earlier value must be saved first.
        // It is kept as it was written, while QPRC.PROCEDIMIENTO below holds it in upper case.
        EXPECT_EQ(f.d.LOC.PREVPROC, c.proceso);
        // A match opens all branches, selects the row and moves the focus from the search field to
        // the list. Without one, nothing is selected on screen although the queue itself still
        // stands at row 1.
        if (c.row) {
            for (auto level : levels(f.d))
                EXPECT_GT(level, 0) << "a branch stayed closed";
            EXPECT_EQ(f.w().selected(LIST1), c.row);
            EXPECT_EQ(f.w().focus(), LIST1);
            EXPECT_EQ(f.d.TreeQueue.position(), c.row);
            EXPECT_EQ(f.d.QPRC.PROCEDIMIENTO, platform::upper(c.proceso));
        } else {
            EXPECT_EQ(levels(f.d).front(), -1);
            EXPECT_EQ(f.w().selected(LIST1), 0);
            EXPECT_EQ(f.w().focus(), LOC_FIND);
            EXPECT_EQ(f.d.TreeQueue.position(), 1);
        }
    }
}

TEST_F(TreeWindowSetUp, ReopeningAfterTheWindowItselfLeavesTheTreeClosed) {
    kd71::GUA.PROCESO = "Brok:BrwPSAD";
    tree_app({});
    EXPECT_EQ(kd71::GUA.PROCESO, "Kesto:TreeApp") << "nothing puts the earlier procedure back";
    std::vector<std::int32_t> second;
    // The levels are copied out while the window is open, as the run's data no longer exists once
    // tree_app returns. The second run finds Kesto:TreeApp in GUA:PROCESO, which matches no entry.
    tree_app({UserAction::run([&](platform::Window&) { second = levels(*current_run()); })});
    EXPECT_EQ(second, kClosedLevels);
}

// ---------------------------------------------------------------------------
// Placement

struct Placement {
    // placed tells a restored position from the default one, which the numbers alone could not do
    // for a window saved at 0,0 with its default size.
    int x = 0, y = 0, width = 0, height = 0;
    bool placed = false;
    bool operator==(const Placement&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Placement& p) {
    return os << p.x << "," << p.y << " " << p.width << "x" << p.height
              << (p.placed ? " placed" : " unplaced");
}

// The target is captured by reference and filled when the script reaches this action, so it must
// outlive the tree_app call that plays it.
UserAction note_placement(Placement& out) {
    return UserAction::run([&out](platform::Window& w) {
        out = {w.x(), w.y(), w.width(), w.height(), w.placed()};
    });
}

TEST_F(TreeWindowSetUp, PlacementComesBackAfterClosingAndOpeningAgain) {
    Placement first, second;
    // The placement is noted before the move and the resize, so first shows how the window opened
    // and not what the user did to it. Closing then saves 120,45 and 260 x 300 for the second run.
    tree_app({note_placement(first), UserAction::move(120, 45), UserAction::resize(260, 300)});
    EXPECT_EQ(first, (Placement{0, 0, 229, 361, false})) << "no placement saved yet";
    tree_app({note_placement(second)});
    EXPECT_EQ(second, (Placement{120, 45, 260, 300, true}));

    // Reads the file directly, to show that the values are stored under a section named after the
    // procedure and not merely remembered within the process.
    platform::INIClass file;
    file.Init(settings_file());
    EXPECT_EQ(file.Fetch("Kesto:TreeApp", "X"), "120");
    EXPECT_EQ(file.Fetch("Kesto:TreeApp", "Height"), "300");
}

// The list follows the window at a fixed distance, 9 less in width and 89 less in height: 300 x
// 400 gives 291 x 311, and 150 x 200 gives 141 x 111. One case is larger than the default 229 x
// 361 and one smaller, so both growing and shrinking are covered.
TEST_F(TreeWindowSetUp, ARestoredSizeFitsTheTreeListLikeTheUsersResize) {
    struct Case {
        int width, height, list_width, list_height;
    };
    for (const Case c : {Case{300, 400, 291, 311}, Case{150, 200, 141, 111}}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        write_settings("[Kesto:TreeApp]\nX=10\nY=10\nWidth=" + std::to_string(c.width) +
                       "\nHeight=" + std::to_string(c.height) + "\n");
        int list_width = 0, list_height = 0;
        tree_app({UserAction::run([&](platform::Window& w) {
            list_width = w.width(LIST1);
            list_height = w.height(LIST1);
        })});
        EXPECT_EQ(list_width, c.list_width);
        EXPECT_EQ(list_height, c.list_height);
    }
}

// The placements lie off the right and bottom, off the left and top, and off the bottom alone.
// Each size is smaller than the screen, so the whole window can and must fit, not just a corner of
// it.
TEST_F(TreeWindowSetUp, PlacementOffEveryScreenIsBroughtBack) {
    const char* placements[] = {
        "X=5000\nY=3000\nWidth=229\nHeight=361\n",
        "X=-4000\nY=-900\nWidth=300\nHeight=200\n",
        "X=100\nY=2000\nWidth=229\nHeight=361\n",
    };
    // The headless screen: 1920 x 1080 pixels at base units 6 x 13.
    const int screen_w = 1920 * 4 / 6, screen_h = 1080 * 8 / 13;
    for (const char* p : placements) {
        SCOPED_TRACE(p);
        write_settings(std::string("[Kesto:TreeApp]\n") + p);
        Placement got;
        tree_app({note_placement(got)});
        EXPECT_TRUE(got.placed);
        EXPECT_GE(got.x, 0);
        EXPECT_GE(got.y, 0);
        EXPECT_LE(got.x + got.width, screen_w);
        EXPECT_LE(got.y + got.height, screen_h);
    }
}

// One unusable value discards the whole placement: X=abc makes the window ignore the good Y, width
// and height too. The other files lack the size, hold a width too large for a 64-bit integer, or
// have only another window's section.
TEST_F(TreeWindowSetUp, UnusableSettingsOpenTheWindowAtItsDefaultPlacement) {
    const std::optional<std::string> files[] = {
        std::nullopt,
        std::string("\x00\x01\xFF garbage \x7F", 14),
        "[Kesto:TreeApp]\nX=abc\nY=10\nWidth=229\nHeight=361\n",
        "[Kesto:TreeApp]\nX=10\nY=10\n",
        "[Kesto:TreeApp]\nX=10\nY=10\nWidth=99999999999999999999\nHeight=361\n",
        "[Otra:Ventana]\nX=10\nY=10\nWidth=229\nHeight=361\n",
        "not a settings file at all",
    };
    for (const auto& content : files) {
        SCOPED_TRACE(content ? suite::quote(*content) : "missing");
        std::error_code ec;
        // The run before this one saved its placement on closing, so the file has to go or the
        // missing case would find it. The error code keeps a file that doesn't exist from
        // throwing.
        fs::remove(settings_file(), ec);
        if (content)
            write_settings(*content);
        Placement got;
        tree_app({note_placement(got)});
        EXPECT_EQ(got, (Placement{0, 0, 229, 361, false}));
        EXPECT_EQ(kd71::GlobalResponse, 2);
    }
}

// ---------------------------------------------------------------------------
// Kill and the run's lifetime

TEST_F(TreeWindowSetUp, KillSavesThePlacementAndClearsTheRun) {
    kd71::GLO.TIPOPLT = "PLANTILLA";
    Frame f;
    ASSERT_EQ(f.init(), 0);
    f.w().set_x(0, 33);
    f.w().set_y(0, 44);
    // Makes the later check for an empty queue meaningful: there must be rows for Kill to remove.
    ASSERT_GT(f.d.TreeQueue.count(), 0);
    EXPECT_EQ(f.kill(), 0);
    EXPECT_FALSE(f.w().is_open());
    EXPECT_EQ(f.d.TreeQueue.count(), 0);
    EXPECT_TRUE(kd71::GLO.TIPOPLT.blank());
    EXPECT_EQ(ModuleErrors->GetProcedureName(), "");
    platform::INIClass file;
    file.Init(settings_file());
    EXPECT_EQ(file.Fetch("Kesto:TreeApp", "X"), "33");
    EXPECT_EQ(file.Fetch("Kesto:TreeApp", "Y"), "44");
}

TEST_F(TreeWindowSetUp, TwoRunsInARowShareNothing) {
    kd71::GUA.OCULTAARBOL = "";
    // The first run leaves everything it can behind: a ticked check box, a
    // search text, a started procedure.
    tree_app({UserAction::check(LOC_EXACT, true), UserAction::select(LIST1, 1),
              UserAction::double_click(LIST1, kBrowseRow), UserAction::run([&](platform::Window&) {
                  const TreeAppData* d = current_run();
                  EXPECT_EQ(d->LOC.EXACT, 1);
                  EXPECT_FALSE(d->LOC.FIND.blank());
                  EXPECT_NE(d->LOC.THREAD, 0);
              })});
    // The double click started a procedure with a window of its own, which outlives the first run.
    // Waiting for it makes sure that it is really open while the second run starts.
    ASSERT_TRUE(display->wait_window("STANDIN$BROK:BRWPSAD", 5s));

    bool looked = false;
    // Looks at the run's data at the first O_VERIFI on thread 1, the window's own check, before
    // the tree is loaded. The thread test leaves out calls by the started procedure, and looked
    // leaves out the later checks for menu entries, when the queue may already hold rows.
    suite::journal().set_listener([&](const suite::Entry& e) {
        if (looked || e.thread != 1 || e.operation != "O_VERIFI")
            return;
        looked = true;
        const TreeAppData* d = current_run();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->TreeQueue.count(), 0);
        EXPECT_TRUE(d->LOC.FIND.blank());
        EXPECT_EQ(d->LOC.EXACT, 0);
        EXPECT_EQ(d->LOC.THREAD, 0);
        EXPECT_EQ(d->GUAQUEUECTL.count(), 0);
    });
    std::int32_t rows = 0;
    tree_app(
        {UserAction::run([&](platform::Window&) { rows = current_run()->TreeQueue.count(); })});
    // The expectations inside the listener prove nothing if it was never reached, so its having
    // run is checked too.
    EXPECT_TRUE(looked);
    EXPECT_EQ(rows, 7) << "the tree was loaded once, not on top of the first run's";

    // The windows still open belong to procedures started by the first run. They are asked to
    // close and their threads awaited; otherwise TearDown would report a window left open.
    for (const auto& w : platform::open_windows())
        platform::post(w.id, platform::Event::CloseWindow);
    EXPECT_TRUE(platform::wait_threads(5000));
}

TEST_F(TreeWindowSetUp, RunsOnTwoThreadsAtOnceEachHaveTheirOwnData) {
    // Filled on the window threads and read by the test only after the threads have ended.
    struct Seen {
        const TreeAppData* data = nullptr;
        std::uint8_t exact = 0;
        int owner = 0;
        std::uint8_t response = 0;
    };
    Seen seen[2];
    int threads[2];
    for (int i = 0; i < 2; ++i)
        threads[i] = platform::start(
            [&seen, i] {
                // The response is read on the thread that ran the window, since GlobalResponse is
                // separate for each thread; the test thread's own copy must still be 0 at the end.
                KESTO_TREEAPP();
                seen[i].response = kd71::GlobalResponse;
            },
            25000, "tree");
    ASSERT_NE(threads[0], 0);
    ASSERT_NE(threads[1], 0);

    std::vector<platform::WindowId> ids;
    auto until = std::chrono::steady_clock::now() + 5s;
    // Polls until both windows are there or 5 seconds have passed. The list is rebuilt on every
    // round, so a window is not counted twice. Its order need not be that of threads, which does
    // no harm because both responses are expected to be 2.
    while (ids.size() < 2 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(1ms);
        ids.clear();
        for (const auto& w : platform::open_windows())
            if (w.resource == TreeWindowResource)
                ids.push_back(w.id);
    }
    ASSERT_EQ(ids.size(), 2u);
    // Ticks the box in one window only. If the runs shared their data, the other would read 1 for
    // LOC.EXACT as well.
    ASSERT_TRUE(display->act(ids[0], UserAction::check(LOC_EXACT, true)));
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(display->act(ids[i], UserAction::run([&seen, i](platform::Window& w) {
                                     seen[i].data = current_run();
                                     // 0xFF stands for no run found on that thread, so a missing
                                     // run can't pass for an unticked box.
                                     seen[i].exact = seen[i].data ? seen[i].data->LOC.EXACT : 0xFF;
                                     seen[i].owner = w.owner_thread();
                                 })));
        // Waits until the window has worked through the action, so that its entry in seen is
        // filled before the next window is asked.
        ASSERT_TRUE(display->wait_idle(ids[i], 5s));
    }
    for (auto id : ids)
        display->act(id, UserAction::close());
    ASSERT_TRUE(platform::wait_threads(5000));

    EXPECT_NE(seen[0].data, nullptr);
    // The addresses are only compared. Both runs have ended by now, so neither pointer may be
    // followed.
    EXPECT_NE(seen[0].data, seen[1].data);
    EXPECT_EQ(seen[0].exact, 1);
    EXPECT_EQ(seen[1].exact, 0);
    EXPECT_NE(seen[0].owner, seen[1].owner);
    EXPECT_EQ(seen[0].response, 2);
    EXPECT_EQ(seen[1].response, 2);
    EXPECT_EQ(kd71::GlobalResponse, 0) << "another thread's response reached this one";
}

// ---------------------------------------------------------------------------
// Hostile input

TEST_F(TreeWindowSetUp, HostileGlobalsAndAnswersNeverBreakTheWindow) {
    const std::string huge(5000, 'Z');
    // The leading zero byte is what matters for fields that end at the first zero: GLO:USUARIO
    // counts as empty however much text follows it.
    const std::string bytes = std::string("\x00\x01\x7F\x80\x9F\xA0\xFF", 7) + huge;
    const std::string answers[] = {"", " ", "1", "2\xFF", bytes, "1" + huge};
    for (const auto& answer : answers) {
        SCOPED_TRACE(suite::quote(answer.substr(0, 8)));
        kd71::GLO.USUARIO = bytes;
        kd71::GLO.PASSWORD = huge;
        kd71::GLO.GRUPO = "\xFF";
        kd71::GLO.COMPANIA = bytes;
        kd71::GLO.BOTON = bytes;
        kd71::GUA.USUARIO = bytes;
        kd71::GUA.APLICACION = bytes;
        kd71::GUA.GRUPO = bytes;
        kd71::GUA.PASO = bytes;
        kd71::GUA.PROCESO = bytes;
        kd71::GUA.OCULTAARBOL = bytes;
        provider->set_verify(TreeProcedure, true, 0xFF, 0xFF, 0, 0);
        provider->set_default(true);
        provider->set_procedure_setting(answer, answer);
        for (const auto& rc : kRightsControls)
            provider->set_control_setting(rc.rights_name, answer);
        // Leaves only this run's calls in the journal, so that calls.front() below is the window's
        // own O_VERIFI.
        suite::journal().clear();
        std::string params;
        tree_app({UserAction::type(LOC_FIND, bytes), UserAction::run([&](platform::Window& w) {
                      params = current_run()->LOC.ADMINPARAMS.str();
                      // Control numbers start at 1 and the view's list at 0, hence the - 1. Of the
                      // more than 5000 bytes typed, the field may keep 255 at most.
                      EXPECT_LE(w.view().controls[LOC_FIND - 1].value.size(), 255u);
                  })});
        EXPECT_EQ(kd71::GlobalResponse, 2);
        // GLO:USUARIO ends at its first byte; GUA:PASO enters as one character.
        EXPECT_EQ(params, ("," + huge).substr(0, 255));
        // GUA:USUARIO too is zero-terminated: the service is asked for no user.
        auto calls = suite::journal().calls("GUA71");
        ASSERT_FALSE(calls.empty());
        EXPECT_TRUE(calls.front().ends_with(R"( "" -> 1)")) << calls.front();
    }
}

// ---------------------------------------------------------------------------
// The run as tools see it (KESTO_SNAPSHOT)

KestoRunSnapshot snapshot_request(KestoRowSnapshot* rows, std::int32_t capacity) {
    // Fills in the layout that the caller was built with, which KESTO_SNAPSHOT compares with its
    // own. The capacity counts rows, not bytes, and the buffer remains the caller's; all the other
    // fields start at zero.
    KestoRunSnapshot s{};
    s.size = sizeof(KestoRunSnapshot);
    s.version = KESTO_RUN_SNAPSHOT_VERSION;
    s.row_size = sizeof(KestoRowSnapshot);
    s.rows = rows;
    s.row_capacity = capacity;
    return s;
}

// A caller of another build is refused with the module's own layout written
// back and nothing else touched; too small a row buffer is counted, not
// overrun; the administration parameters leave with the password masked.
TEST_F(TreeWindowSetUp, TheSnapshotRefusesAnotherBuildAndNeverHoldsThePassword) {
    KestoRunSnapshot none = snapshot_request(nullptr, 0);
    EXPECT_EQ(KESTO_SNAPSHOT(&none), KESTO_SNAPSHOT_NO_RUN) << "no run on this thread";

    kd71::GLO.USUARIO = "ana";
    kd71::GLO.PASSWORD = "Clave-ana9";
    std::vector<KestoRowSnapshot> rows(64);
    std::vector<std::pair<const char*, KestoRunSnapshot>> other_builds;
    // Makes one request per layout field with just that field off by one, so each must be refused
    // on its own account. The -7 in row_count is a mark that has to survive the refusal.
    for (auto [what, field] : {std::pair{"size", &KestoRunSnapshot::size},
                               std::pair{"version", &KestoRunSnapshot::version},
                               std::pair{"row size", &KestoRunSnapshot::row_size}}) {
        KestoRunSnapshot s = snapshot_request(rows.data(), 64);
        s.*field += 1;
        s.row_count = -7;
        other_builds.emplace_back(what, s);
    }
    KestoRunSnapshot small = snapshot_request(rows.data(), 2),
                     whole = snapshot_request(rows.data(), 64);
    std::vector<int> other_results;
    // The results start at -1 so that a callback that never ran can't be mistaken for an answer.
    int small_result = -1, whole_result = -1;
    std::int32_t table_rows = 0;
    tree_app({UserAction::run([&](platform::Window&) {
        // Taken by reference, because the layout written back by the call is examined after the
        // window has closed.
        for (auto& [what, s] : other_builds)
            other_results.push_back(KESTO_SNAPSHOT(&s));
        small_result = KESTO_SNAPSHOT(&small);
        whole_result = KESTO_SNAPSHOT(&whole);
        table_rows = current_run()->TreeQueue.count();
    })});

    ASSERT_EQ(other_results.size(), other_builds.size());
    for (std::size_t i = 0; i < other_builds.size(); ++i) {
        const auto& [what, s] = other_builds[i];
        EXPECT_EQ(other_results[i], KESTO_SNAPSHOT_OTHER_BUILD) << what;
        EXPECT_EQ(s.size, sizeof(KestoRunSnapshot)) << what;
        EXPECT_EQ(s.version, static_cast<std::uint32_t>(KESTO_RUN_SNAPSHOT_VERSION)) << what;
        EXPECT_EQ(s.row_size, sizeof(KestoRowSnapshot)) << what;
        EXPECT_EQ(s.row_count, -7) << what << ": a field past the layout was written";
    }
    // The small request has room for 2 rows, so the refusal expected next makes sense only if the
    // tree holds more. Its row_count must still give the full number, which tells the caller how
    // large a buffer to bring.
    ASSERT_GT(table_rows, 2);
    EXPECT_EQ(small_result, KESTO_SNAPSHOT_ROWS_DO_NOT_FIT);
    EXPECT_EQ(small.row_count, table_rows);
    ASSERT_EQ(whole_result, KESTO_SNAPSHOT_DONE);
    EXPECT_EQ(whole.row_count, table_rows);
    // The field is read by its size, not as a zero-terminated string. The password has 10
    // characters and so appears as 10 asterisks, and the search covers the rest of the field.
    std::string params(whole.adminparams, sizeof whole.adminparams);
    EXPECT_TRUE(params.starts_with("ana,**********,")) << params;
    EXPECT_EQ(params.find("Clave-ana9"), std::string::npos);
}

// The password is masked by its place in the parameters, not by searching
// for it: cut by the field's width, its head is masked all the same, and a
// user name that holds the password's text is left as it is.
TEST_F(TreeWindowSetUp, TheSnapshotMasksThePasswordByItsPlace) {
    struct Case {
        const char* name;
        std::string user, password, expected;
    };
    // In the first case 250 characters and a comma leave 4 of the 255, so only 4 asterisks fit. In
    // the second the user stays readable though it equals the password. An empty password leaves
    // nothing between its commas, and the empty step shows as a blank.
    const Case cases[] = {
        {"cut password", std::string(250, 'u'), "Clave-larga-9", std::string(250, 'u') + ",****"},
        {"user holds the password's text", "clave", "clave", "clave,*****, ,G,C"},
        {"empty password", "ana", "", "ana,, ,G,C"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kd71::GLO.USUARIO = c.user;
        kd71::GLO.PASSWORD = c.password;
        kd71::GUA.PASO = "";
        kd71::GLO.GRUPO = "G";
        kd71::GLO.COMPANIA = "C";
        std::vector<KestoRowSnapshot> rows(64);
        KestoRunSnapshot whole = snapshot_request(rows.data(), 64);
        int result = -1;
        tree_app({UserAction::run([&](platform::Window&) { result = KESTO_SNAPSHOT(&whole); })});
        ASSERT_EQ(result, KESTO_SNAPSHOT_DONE);
        std::string params(whole.adminparams, sizeof whole.adminparams);
        // The parameters come out padded with blanks to the field's width, so these are trimmed
        // before comparing.
        EXPECT_EQ(platform::trim_right(params), c.expected);
    }
}
} // namespace
