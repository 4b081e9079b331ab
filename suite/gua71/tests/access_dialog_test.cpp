// The access-definition dialog (Alt+F12 in the tree window) over the rights
// store: who reaches it, what it shows, what Aceptar saves and Cancelar does
// not, and how the next opening of the window obeys.

#include "store_fixture.h"

#include "platform/charset.h"
#include "platform/events.h"
#include "suite/common/journal.h"
#include "suite/kd71/kd71.h"
#include "suite/rights/tests/test_server.h"
#include "tree/controls.h"

#include <sqlite3.h>

using namespace store_test;
using platform::UserAction;
using rights::Rights;
using rights::SubjectKind;
namespace Dlg = gua71::AccessDialog;

namespace {

// Rows of the dialog's list: the tree window's controls in the order it hands them.
enum : std::int32_t { Button1 = 1, Button7, Button8, Button4, LocFind };

// Row texts of one list in display order, so that a whole list can be compared at once. They are
// Windows-1252, as the view holds them.
std::vector<std::string> texts(const platform::WindowView& view, int list = Dlg::Controls) {
    std::vector<std::string> out;
    for (const auto& r : rows(view, list))
        out.push_back(r.text);
    return out;
}

// The expected texts are written in UTF-8 here, while views and boxes hold Windows-1252; without
// this the accented letters and the long dash would not compare equal.
std::string cp(std::string_view utf8) {
    return platform::utf8_to_cp1252(utf8);
}

} // namespace

// Each test signs a user in, queues what that user will do, opens the tree window, and then checks
// three things apart: the dialog's last view, the boxes shown, and what the store really holds.
class AccessDialogTest : public StoreTest {
  protected:
    // Alt+F12 in the tree window, Yes to the question, then the dialog's user.
    void define_access(std::vector<UserAction> dialog) {
        // The answer and the script are queued before tree_app, because the window runs inside
        // that call and both must be waiting when Alt+F12 arrives.
        display->answer(platform::ButtonYes);
        display->script(gua71::AccessDialogResource, std::move(dialog));
        tree_app({UserAction::key(platform::Key::AltF12)});
    }

    std::optional<platform::WindowView> dialog_view() const {
        // Empty when the dialog was not opened on this display, which is how the tests tell a
        // refusal from a dialog that was merely cancelled.
        return display->last_view(gua71::AccessDialogResource);
    }

    // Every control setting of the window's procedure, as "GROUP CONTROL=VALUE".
    std::vector<std::string> settings() {
        // Read from the store and not from the dialog, so changes still pending there do not
        // appear. A hidden ?Button7 for ADM reads "ADM ?Button7=1".
        std::vector<std::string> out;
        auto list = store().control_settings(kTree, kApp);
        EXPECT_TRUE(list);
        if (list)
            for (const auto& s : *list)
                out.push_back(s.group + " " + s.control + "=" + s.value);
        return out;
    }

    // Looks at the last view of the tree window, so tree_app must have run first; both helpers
    // dereference the view without a check.
    bool hidden(int control) { return store_test::control(*tree_view(), control)->hidden; }
    bool disabled(int control) { return store_test::control(*tree_view(), control)->disabled; }
};

// A user refused the dialog who answers Sí is told so, in the product's box.
TEST_F(AccessDialogTest, UserRefusedTheDialogIsToldAndGetsNone) {
    sign_in("clara", "CLK");
    // These actions would hide a control if the dialog opened, so the empty settings at the end
    // show that it did not run.
    define_access({UserAction::press(Dlg::Hidden), UserAction::press(Dlg::Ok)});
    EXPECT_FALSE(dialog_view());
    ASSERT_EQ(display->boxes().size(), 2u) << "the question, then the refusal";
    const auto told = display->boxes().back().box;
    EXPECT_EQ(told.text, cp("No tiene permiso para definir los accesos de las ventanas.|Si lo "
                            "necesita, pídaselo al administrador."));
    EXPECT_EQ(told.caption, cp("KESTO Personal y nómina"));
    // The last rights check was for the dialog itself, and it answered 0.
    EXPECT_EQ(verify_answers().back(), "GUA045 -> 0");
    for (const auto& l : suite::journal().calls("GUA71"))
        EXPECT_EQ(l.find("GUA71:GUA045"), std::string::npos) << l;
    // The refusal leaves the tree window's own procedure name in the shared variable.
    EXPECT_EQ(kd71::GUA.PROCESO, "Kesto:TreeApp");
    EXPECT_TRUE(settings().empty());
}

TEST_F(AccessDialogTest, AdministratorHidesAControlAndTheNextOpeningObeys) {
    sign_in("admin", "ADM");
    // Enter stands in for Aceptar here, so this also covers the dialog's default button.
    define_access({UserAction::select(Dlg::Controls, Button7), UserAction::press(Dlg::Hidden),
                   UserAction::key(platform::Key::Enter)});
    auto view = dialog_view();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->title, "Seguridad de Kesto:TreeApp");
    // Each control with what it is, from the tree window's own definition.
    EXPECT_EQ(texts(*view),
              (std::vector<std::string>{
                  cp("Definidos por Usuario — ?Button1: Visible"),
                  cp("Expandir Todo — ?Button7: Oculto"),
                  cp("Contraer Todo — ?Button8: Visible"),
                  cp("subir1 — ?Button4: Visible"), // its image: it has no text or tip
                  cp("Buscar — ?loc:find: Visible"),
              }));
    EXPECT_EQ(view->owner, tree_view()->id) << "opened over the tree window";
    // Only the control that changed gets a row; the four still Visible are not written.
    EXPECT_EQ(settings(), std::vector<std::string>{"ADM ?Button7=1"});
    EXPECT_EQ(display->boxes().back().box.text, cp("Se guardó 1 cambio para el grupo ADM."));
    EXPECT_EQ(store().procedure_setting(kTree, kApp).value(), "1") << "the tick was not touched";

    // Opened again with no actions, only to see whether the window obeys the setting just saved.
    tree_app();
    EXPECT_TRUE(hidden(kesto::BUTTON7));
    EXPECT_FALSE(hidden(kesto::BUTTON8));
}

TEST_F(AccessDialogTest, ChangesToSeveralGroupsAreSavedTogether) {
    // Stored in capitals on purpose: the dialog must still match it to ?Button1, whose row is
    // expected to read Deshabilitado below. 2X is a value the dialog has no name for.
    ASSERT_TRUE(store().set_control_setting("CLK", "?BUTTON1", kTree, kApp, "1D"));
    ASSERT_TRUE(store().set_control_setting("CLK", "?loc:find", kTree, kApp, "2X"));
    std::vector<std::string> clerk_rows, clerk_rows_again;
    sign_in("admin", "ADM");
    // Goes from CLK to ADM and back without saving. The second group is loaded by accepting the
    // field instead of pressing the load button, and the return types "clk" in small letters,
    // which must reach the same pending changes as CLK.
    define_access({
        UserAction::type(Dlg::Group, "CLK"),
        UserAction::press(Dlg::Load),
        UserAction::run([&](platform::Window& w) { clerk_rows = texts(w.view()); }),
        UserAction::select(Dlg::Controls, Button4),
        UserAction::press(Dlg::Disabled),
        UserAction::select(Dlg::Controls, Button1),
        UserAction::press(Dlg::Visible),
        UserAction::type(Dlg::Group, "ADM"),
        UserAction::accept(Dlg::Group),
        UserAction::select(Dlg::Controls, Button8),
        UserAction::press(Dlg::Hidden),
        // Back to the clerks: the changes not saved yet are still there.
        UserAction::type(Dlg::Group, "clk"),
        UserAction::press(Dlg::Load),
        UserAction::run([&](platform::Window& w) { clerk_rows_again = texts(w.view()); }),
        UserAction::press(Dlg::Ok),
    });
    // Keeps what follows the last ": ", because a control name may hold a colon itself: "Buscar —
    // ?loc:find: Visible" gives "Visible". The 2 skips the colon and the blank.
    auto value = [](const std::vector<std::string>& rows) {
        std::vector<std::string> out;
        for (const auto& r : rows)
            out.push_back(r.substr(r.rfind(": ") + 2));
        return out;
    };
    // The rows follow the enum above: Button1 has 1D and reads Deshabilitado, the next three have
    // no setting and read Visible, and the unknown 2X is shown as it is.
    EXPECT_EQ(value(clerk_rows), (std::vector<std::string>{"Deshabilitado", "Visible", "Visible",
                                                           "Visible", "Otro (2X)"}));
    // Button1 and Button4 have swapped values although nothing is saved yet.
    EXPECT_EQ(value(clerk_rows_again), (std::vector<std::string>{"Visible", "Visible", "Visible",
                                                                 "Deshabilitado", "Otro (2X)"}));
    // Making Button1 visible removed its row instead of storing a value, and 2X, which nobody
    // touched, survived the save.
    EXPECT_EQ(settings(),
              (std::vector<std::string>{"ADM ?Button8=1", "CLK ?Button4=1D", "CLK ?loc:find=2X"}));
    // Three changes: Button8 for ADM, then Button4 set and Button1 cleared for CLK. A removed
    // setting counts as a change too.
    EXPECT_EQ(display->boxes().back().box.text,
              "Se guardaron 3 cambios: 1 para el grupo ADM y 2 para el grupo CLK.");

    // Each user gets the settings of their own group: Button8 is hidden for the administrator but
    // not for the clerk, whose Button4 is now disabled and Button1 enabled again.
    tree_app();
    EXPECT_TRUE(hidden(kesto::BUTTON8));
    sign_in("clara", "CLK");
    tree_app();
    EXPECT_TRUE(disabled(kesto::BUTTON4));
    EXPECT_FALSE(disabled(kesto::BUTTON1));
    EXPECT_FALSE(hidden(kesto::BUTTON8));
}

// The store's groups are offered; choosing one shows it.
TEST_F(AccessDialogTest, AGroupIsChosenFromTheStoresGroups) {
    std::vector<std::string> groups, clerk_rows;
    std::string field;
    sign_in("admin", "ADM");
    // Makes the clerks' rows differ from the administrators', so that the test can tell whose
    // settings the list shows after the choice.
    ASSERT_TRUE(store().set_control_setting("CLK", "?Button8", kTree, kApp, "1"));
    define_access(
        {UserAction::run([&](platform::Window& w) { groups = texts(w.view(), Dlg::Groups); }),
         UserAction::select(Dlg::Groups, 2), UserAction::run([&](platform::Window& w) {
             clerk_rows = texts(w.view());
             field = control(w.view(), Dlg::Group)->value;
         }),
         UserAction::press(Dlg::Cancel)});
    // Selections count from 1, so row 2 is CLK.
    EXPECT_EQ(groups, (std::vector<std::string>{"ADM", "CLK"}));
    EXPECT_EQ(field, "CLK");
    // Stops here if the list is short, because the next line indexes it. Index 2 is the third row,
    // the one the enum calls Button8.
    ASSERT_EQ(clerk_rows.size(), 5u);
    EXPECT_EQ(clerk_rows[2], cp("Contraer Todo — ?Button8: Oculto"));
}

// A group the store does not know: refused with one line unless the
// administrator confirms creating it; either way a group typed in is shown
// before a button acts on it.
TEST_F(AccessDialogTest, AnUnknownGroupIsRefusedUnlessItsCreationIsConfirmed) {
    // One answer to the creation question and what must follow from it: the status line, the group
    // left in the field, the rows stored and the final box.
    struct Case {
        const char* name;
        platform::Button answer;
        std::string status;
        std::string field;
        std::vector<std::string> saved;
        std::string said;
    };
    // After No the field goes back to ADM, so the second Oculto hides the button for ADM; after
    // Yes the same press applies to XYZ9.
    const Case cases[] = {
        {"refused",
         platform::ButtonNo,
         "El grupo XYZ9 no existe.",
         "ADM",
         {"ADM ?Button7=1"},
         cp("Se guardó 1 cambio para el grupo ADM.")},
        {"created",
         platform::ButtonYes,
         cp("Grupo nuevo XYZ9: se crea al guardar."),
         "XYZ9",
         {"XYZ9 ?Button7=1"},
         cp("Se guardó 1 cambio para el grupo XYZ9.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh display for each case, so that boxes and queued answers do not carry over. The
        // store does carry over, which is why its settings are cleared next.
        display = platform::install_headless();
        auto before = store().control_settings(kTree, kApp);
        ASSERT_TRUE(before);
        for (const auto& s : *before)
            ASSERT_TRUE(store().clear_control_setting(s.group, s.control, kTree, kApp));
        std::string status, field;
        std::vector<std::string> rows_then;
        sign_in("admin", "ADM");
        // Queued by hand because define_access queues a single answer and this path asks two
        // questions; the answers must stand in the order of the questions.
        display->answer(platform::ButtonYes); // the tree window's question
        display->answer(c.answer);            // "does not exist: create it?"
        display->script(gua71::AccessDialogResource,
                        {UserAction::select(Dlg::Controls, Button7),
                         UserAction::type(Dlg::Group, "XYZ9"),
                         // Oculto shows the group typed in first and does nothing else.
                         UserAction::press(Dlg::Hidden), UserAction::run([&](platform::Window& w) {
                             auto v = w.view();
                             status = control(v, Dlg::Status)->text;
                             field = control(v, Dlg::Group)->value;
                             rows_then = texts(v);
                         }),
                         UserAction::press(Dlg::Hidden), UserAction::press(Dlg::Ok)});
        tree_app({UserAction::key(platform::Key::AltF12)});
        auto boxes = display->boxes();
        // The tree window's question, the creation question and the message after saving.
        ASSERT_EQ(boxes.size(), 3u);
        EXPECT_EQ(boxes[1].box.text,
                  cp("El grupo XYZ9 no existe.|¿Crearlo? Existirá cuando se guarde su primer "
                     "cambio."));
        // No is the default, so a stray Enter does not create a group from a mistyped name.
        EXPECT_EQ(boxes[1].box.default_button, platform::ButtonNo);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(field, c.field);
        // Taken after the first Oculto: still Visible, so that press only showed the group, and
        // the second one made the change.
        EXPECT_EQ(rows_then[1], cp("Expandir Todo — ?Button7: Visible"));
        EXPECT_EQ(settings(), c.saved);
        EXPECT_EQ(boxes[2].box.text, c.said);
    }
    // Checked after both cases. XYZ9 is known because the confirmed case saved a setting for it.
    auto groups = store().groups();
    ASSERT_TRUE(groups);
    EXPECT_EQ(*groups, (std::vector<std::string>{"ADM", "CLK", "XYZ9"}));
}

// A group name the suite cannot hold is refused in one line naming what it
// holds and where, and nothing is asked.
TEST_F(AccessDialogTest, AGroupNameTheSuiteCannotHoldIsRefusedNamingTheCharacter) {
    struct Case {
        std::string typed; // Windows-1252, as the field holds it
        std::string status;
    };
    // The literals are split after \xa0 and \x1b because a hex escape takes in every hex digit
    // that follows, and B is one. Positions count from 1, so the second character is at position
    // 2. The control character is shown escaped in the message, the no-break space as itself.
    const Case cases[] = {
        {"A,B", cp("El nombre de grupo \"A,B\" no sirve: lleva una coma en la posición 2.")},
        {"A\xa0"
         "B",
         cp("El nombre de grupo \"A\u00a0B\" no sirve: lleva el carácter U+00A0 en "
            "la posición 2.")},
        {"A\x1b"
         "B",
         cp("El nombre de grupo \"A\\x1BB\" no sirve: lleva el carácter U+001B en "
            "la posición 2.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        display = platform::install_headless();
        std::string status, field;
        sign_in("admin", "ADM");
        define_access({UserAction::type(Dlg::Group, c.typed), UserAction::press(Dlg::Load),
                       UserAction::run([&](platform::Window& w) {
                           status = control(w.view(), Dlg::Status)->text;
                           field = control(w.view(), Dlg::Group)->value;
                       }),
                       UserAction::press(Dlg::Cancel)});
        EXPECT_EQ(status, c.status);
        // The refused name does not stay in the field; the group shown before comes back.
        EXPECT_EQ(field, "ADM");
        // The name is refused before the store is asked about it, so the creation question must
        // not appear among the boxes.
        for (const auto& b : display->boxes())
            EXPECT_EQ(b.box.text.find("Crearlo"), std::string::npos) << b.box.text;
    }
}

TEST_F(AccessDialogTest, CancelAndClosingSaveNothing) {
    struct Case {
        const char* name;
        UserAction end;
    };
    // The three ways of leaving without Aceptar, each run after the same changes.
    const Case cases[] = {{"Cancelar", UserAction::press(Dlg::Cancel)},
                          {"Esc", UserAction::key(platform::Key::Escape)},
                          {"closed", UserAction::close()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        display = platform::install_headless();
        sign_in("admin", "ADM");
        // Leaves every kind of change pending: a control for ADM, another for CLK, and the tick.
        define_access({UserAction::select(Dlg::Controls, Button1), UserAction::press(Dlg::Hidden),
                       UserAction::type(Dlg::Group, "CLK"), UserAction::press(Dlg::Load),
                       UserAction::select(Dlg::Controls, Button4), UserAction::press(Dlg::Disabled),
                       UserAction::press(Dlg::PerControl), c.end});
        // Without this the checks below would also pass if the dialog had not opened at all.
        ASSERT_TRUE(dialog_view());
        EXPECT_TRUE(settings().empty());
        EXPECT_EQ(store().procedure_setting(kTree, kApp).value(), "1");
    }
}

TEST_F(AccessDialogTest, TheTickDecidesWhetherRightsApply) {
    // A setting for the clerk that should count only while the tick is on, so the same button
    // shows both states below.
    ASSERT_TRUE(store().set_control_setting("CLK", "?Button1", kTree, kApp, "1D"));
    // What the display shows before the user's first input.
    platform::ControlView tick, group, list;
    sign_in("admin", "ADM");
    define_access({UserAction::run([&](platform::Window& w) {
                       // Asks the display and not the window, since the point is what has been
                       // drawn before any input. The control views are copied out because shown
                       // ends with this action.
                       auto shown = display->view(w.id());
                       ASSERT_TRUE(shown);
                       tick = *control(*shown, Dlg::PerControl);
                       group = *control(*shown, Dlg::Group);
                       list = *control(*shown, Dlg::Controls);
                   }),
                   UserAction::press(Dlg::PerControl), UserAction::press(Dlg::Ok)});
    EXPECT_TRUE(tick.checked);
    EXPECT_EQ(group.value, "ADM"); // shown without the field's padding
    EXPECT_EQ(list.selected, Button1);
    // Pressing the tick turned it off, and it is stored as "0".
    EXPECT_EQ(store().procedure_setting(kTree, kApp).value(), "0");

    // Neither the entries nor the controls are checked for the clerk now.
    sign_in("clara", "CLK");
    tree_app();
    // All five entries are listed and Button1 is enabled, although its 1D is still in the store.
    // With the tick back on, the same clerk gets one entry and a disabled button.
    EXPECT_EQ(rows(*tree_view(), kesto::LIST1).size(), 5u);
    EXPECT_FALSE(disabled(kesto::BUTTON1));

    sign_in("admin", "ADM");
    // Sets the tick to a given state, where press would flip whatever is there.
    define_access({UserAction::check(Dlg::PerControl, true), UserAction::press(Dlg::Ok)});
    EXPECT_EQ(store().procedure_setting(kTree, kApp).value(), "1");
    sign_in("clara", "CLK");
    tree_app();
    EXPECT_EQ(rows(*tree_view(), kesto::LIST1).size(), 1u);
    EXPECT_TRUE(disabled(kesto::BUTTON1));
}

TEST_F(AccessDialogTest, RefusedSaveKeepsTheDialogOpenAndChangesNothing) {
    // Another program holds the store's write lock.
    sqlite3* locker = nullptr;
    ASSERT_EQ(sqlite3_open(store_path().c_str(), &locker), SQLITE_OK);
    // The exclusive transaction stays open through the first Aceptar, so the dialog's write must
    // fail.
    ASSERT_EQ(sqlite3_exec(locker, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

    std::vector<std::string> while_locked;
    bool open_after_refusal = false;
    sign_in("admin", "ADM");
    // Two control changes and the tick, then Aceptar twice: once against the lock and once after
    // it is released.
    define_access({UserAction::select(Dlg::Controls, Button1), UserAction::press(Dlg::Hidden),
                   UserAction::select(Dlg::Controls, Button8), UserAction::press(Dlg::Disabled),
                   UserAction::press(Dlg::PerControl), UserAction::press(Dlg::Ok),
                   UserAction::run([&](platform::Window& w) {
                       // Runs between the two presses. The settings are read while the lock is
                       // still held, and only then does ROLLBACK let the second save through.
                       open_after_refusal = w.is_open();
                       while_locked = settings();
                       sqlite3_exec(locker, "ROLLBACK", nullptr, nullptr, nullptr);
                   }),
                   UserAction::press(Dlg::Ok)});
    sqlite3_close(locker);

    EXPECT_TRUE(open_after_refusal);
    EXPECT_TRUE(while_locked.empty());
    auto boxes = display->boxes();
    ASSERT_EQ(boxes.size(), 3u);
    // rfind with position 0 tests for a prefix. What follows the bar is the store's own reason,
    // which the test leaves open.
    EXPECT_EQ(boxes[1].box.text.rfind("No se guardaron los cambios.|", 0), 0u) << boxes[1].box.text;
    EXPECT_EQ(boxes[1].box.buttons, platform::ButtonOk);
    // Three changes in all: two controls for ADM and the tick, which is named apart because it
    // belongs to no group.
    EXPECT_EQ(boxes[2].box.text,
              "Se guardaron 3 cambios: 2 para el grupo ADM y el uso de derechos por entrada y "
              "control.");
    // The second Aceptar saved all of it.
    EXPECT_EQ(settings(), (std::vector<std::string>{"ADM ?Button1=1", "ADM ?Button8=1D"}));
    EXPECT_EQ(store().procedure_setting(kTree, kApp).value(), "0");
}

// The dialog on a store on a server, through a clerk's own connection: the
// clerk may reach the dialog (a rule of its own allows GUA045), but the
// server refuses the save, which the clerk is told in one line.
class ServerAccessDialog : public AccessDialogTest {
  protected:
    void SetUp() override {
        // The base fixture goes first, so that the provider installed at the end of this function
        // is the one in force.
        AccessDialogTest::SetUp();
        uri_ = rights::testing::test_server_uri();
        // Skipping in SetUp also keeps the test body from running, so it may rely on owner being
        // set.
        if (uri_.empty())
            GTEST_SKIP() << "no test server (KESTO_TEST_PG)";
        ASSERT_TRUE(rights::testing::reset_server_store(uri_));
        auto opened = rights::RightsStore::open_store(uri_, rights::Mode::CreateIfMissing);
        ASSERT_TRUE(opened) << opened.error().message;
        // Two connections to one store: the owner's prepares the data and later checks it, while
        // the dialog works through Clara's own.
        owner.emplace(std::move(opened).value());
        ASSERT_TRUE(owner->add_user("clara", "CLK", "ACME", "clave de clara"));
        ASSERT_TRUE(owner->grant(kApp, kTree, SubjectKind::Group, "CLK", Rights{true}));
        // Granted to the user and not to her group; it opens the dialog to her but gives no right
        // to change settings on the server.
        ASSERT_TRUE(owner->grant(kApp, "GUA045", SubjectKind::User, "clara", Rights{true}));
        ASSERT_TRUE(owner->set_procedure_setting(kTree, kApp, "1"));
        auto clara = rights::RightsStore::sign_in(uri_, "clara", "clave de clara");
        ASSERT_TRUE(clara) << clara.error().message;
        // Built without a session user or a notice, so the user is whoever sign_in names in the
        // test.
        provider = std::make_shared<gua71::StoreProvider>(std::move(clara).value());
        gua71::install_provider(provider);
    }

    std::optional<rights::RightsStore> owner;

  private:
    std::string uri_;
};

TEST_F(ServerAccessDialog, AClerksSaveIsRefusedByTheServerInOneLineAndNothingIsWritten) {
    sign_in("clara", "CLK");
    // The refused Aceptar leaves the dialog open, so the script must end it with Cancelar.
    define_access({UserAction::select(Dlg::Controls, Button1), UserAction::press(Dlg::Hidden),
                   UserAction::press(Dlg::PerControl), UserAction::press(Dlg::Ok),
                   UserAction::press(Dlg::Cancel)});
    ASSERT_TRUE(dialog_view()) << "a rule of her own lets her reach the dialog";
    auto boxes = display->boxes();
    // The tree window's question and one refusal; cancelling adds no box.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].box.text,
              cp("No tiene permiso para cambiar la seguridad; no se guardó ningún cambio."));
    // Read through the owner's connection, so the result does not depend on what Clara may see.
    auto stored = owner->control_settings(kTree, kApp);
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->empty());
    // Still the value from SetUp, so the tick was refused together with the control change.
    EXPECT_EQ(owner->procedure_setting(kTree, kApp).value(), "1");
}
