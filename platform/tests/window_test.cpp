// Windows, the window manager's loop and dispatch, the headless display's
// scripted user and message boxes.

#include "platform/charset.h"
#include "platform/events.h"
#include "platform/headless/headless_display.h"
#include "platform/observer.h"
#include "platform/queue.h"
#include "platform/threads.h"
#include "platform/window.h"
#include "platform/window_manager.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace platform;
using namespace std::chrono_literals;

namespace {

// Alt+letter key codes carry the upper-case letter, Windows-1252 ones too.
static_assert(Key::alt('c') == 0x443 && Key::alt('C') == 0x443);
// In Windows-1252 ñ is 0xF1 and Ñ is 0xD1, and 0x400 + 0xD1 gives 0x4D1.
static_assert(Key::alt('\xF1') == 0x4D1); // ñ: Alt+Ñ

// Ids run from 1 to 6 in the order of the definition's controls, so the control with id n sits at
// index n - 1. Zero is no control: calls that take an id use 0 for the window itself.
enum Ctl : int { OkButton = 1, CancelButton, Help, Name, Active, Tree };

ControlDef control(int id, ControlKind kind, std::string text = {}) {
    ControlDef c;
    c.id = id;
    c.kind = kind;
    c.text = std::move(text);
    return c;
}

// The definition most tests here register: one window of 200 by 120 with a control for each id in
// Ctl. Tests count on these sizes, on the six controls and on their order, so a change here moves
// expected values further down.
WindowDef test_window(const std::string& resource) {
    WindowDef d;
    d.resource = resource;
    d.width = 200;
    d.height = 120;
    d.title = "Prueba";
    d.controls = {
        control(OkButton, ControlKind::Button, "&Aceptar"),
        control(CancelButton, ControlKind::Button, "&Cancelar"),
        control(Help, ControlKind::Button, "A&yuda"),
        control(Name, ControlKind::Entry),
        control(Active, ControlKind::Check, "Activo"),
        control(Tree, ControlKind::List),
    };
    // Indexes, not ids: 3 is Name (id 4) and 5 is Tree (id 6). Reordering the list above would put
    // the picture and the format on other controls.
    d.controls[3].picture = "@s20";
    d.controls[5].format = "100L(2)T";
    return d;
}

// The level's size is the depth in the tree and its sign tells whether the row is open: -2 is a
// closed row at depth 2, and toggling it makes it 2.
struct Node {
    FixedString<12> text;
    std::int32_t level = 1;
};

// Shows a queue of nodes as the rows of a list control. It keeps a reference, so the queue must
// outlive it. Rows are numbered from 1, as in the queue.
class TreeSource : public ListSource {
  public:
    explicit TreeSource(Queue<Node>& q) : q_(q) {}
    std::int32_t count() const override { return q_.count(); }
    ListRow row(std::int32_t n) const override {
        ListRow r;
        r.text = q_.at(n).text.str();
        r.level = q_.at(n).level;
        return r;
    }
    // Opening or closing a row on screen is written through to the queue, so a test can read the
    // user's toggles from the nodes.
    void set_level(std::int32_t n, std::int32_t level) override { q_.row(n).level = level; }
    // The queue's own version serves as the list's, so a change made directly to the queue counts
    // as well as one made through set_level.
    std::uint64_t version() const override { return q_.version(); }

  private:
    Queue<Node>& q_;
};

// One call of a TakeXxx operation, with the window's current event.
struct Taken {
    std::string op;
    std::int32_t event = 0;
    int field = 0;
    std::int32_t key = 0;
    // All four members count, so expected and recorded lists can be compared as whole vectors.
    bool operator==(const Taken&) const = default;
};
// Lets a failed comparison print readable entries. Events and keys are in hex, as the tests write
// them, and the stream is set back to decimal at the end.
std::ostream& operator<<(std::ostream& os, const Taken& t) {
    return os << t.op << "(event " << std::hex << t.event << "h, field " << std::dec << t.field
              << ", key " << std::hex << t.key << "h)" << std::dec;
}

// A procedure's controller as a module writes one: Init opens and binds the
// window; every dispatch is recorded.
class TestManager : public WindowManager {
  public:
    // Fills the tree with three rows at depths 1, 2 and 3. The middle one is closed (-2), which
    // gives the toggle tests a row to open. Each row is set in the queue's buffer and then
    // appended.
    explicit TestManager(Window& w) : WindowManager(w), tree(nodes) {
        for (auto [text, level] : {std::pair{"Raíz", 1}, {"Rama", -2}, {"Hoja", 3}}) {
            nodes.buffer.text.assign_utf8(text);
            nodes.buffer.level = level;
            nodes.append();
        }
    }

    // The set-up order matters to the tests: the base first, then a possible refusal, then the
    // bindings and the alerted key, then the window opens. The two hooks sit on either side of
    // Open, and both run before the event loop starts.
    std::uint8_t Init() override {
        calls.push_back("Init");
        WindowManager::Init();
        // Refusing here leaves the window unopened. Run then skips Ask but still calls Kill.
        if (refuse)
            return Level::Fatal;
        window().bind(Name, name);
        window().bind(Active, active);
        window().bind(Tree, tree);
        // Makes F11 arrive as an AlertKey event, which the scripted user test expects.
        window().alert(Key::F11);
        if (before_open)
            before_open(window());
        Open();
        if (after_open)
            after_open(window());
        return Level::Benign;
    }
    std::uint8_t Kill() override {
        calls.push_back("Kill");
        return WindowManager::Kill();
    }
    // Ask holds the event loop, so its name in calls shows that the loop was entered.
    void Ask() override {
        calls.push_back("Ask");
        WindowManager::Ask();
    }
    // Recorded before the base class acts on the event, so the entry holds the event as it was
    // dispatched.
    std::uint8_t TakeWindowEvent() override {
        record("window");
        // The size is read during the event itself, since a later change would hide what the
        // window measured at this moment.
        if (window().event() == Event::Sized)
            sizes.push_back({window().width(), window().height()});
        return WindowManager::TakeWindowEvent();
    }
    std::uint8_t TakeAccepted() override {
        // Recorded before the hook runs, so whatever the hook adds to taken comes after the event
        // that called it.
        record("accepted");
        if (on_accepted)
            on_accepted(*this);
        return Level::Benign;
    }
    std::uint8_t TakeNewSelection() override {
        record("selection");
        return Level::Benign;
    }
    std::uint8_t TakeFieldEvent() override {
        record("field");
        return Level::Benign;
    }

    // Reads the window's current event, so it has meaning only inside a TakeXxx call. It adds one
    // entry to taken and one to threads, which keeps the two lists in step.
    void record(const char* op) {
        taken.push_back({op, window().event(), window().field(), window().keycode()});
        threads.push_back(current_thread());
    }

    bool refuse = false;
    std::function<void(Window&)> before_open, after_open;
    std::function<void(TestManager&)> on_accepted;
    std::vector<std::pair<int, int>> sizes; // the window's size at each Sized event
    std::vector<std::string> calls;
    std::vector<Taken> taken;
    std::vector<int> threads;
    FixedString<10> name;
    std::uint8_t active = 0;
    // Declared before tree, which refers to it: members are made in this order and destroyed in
    // reverse.
    Queue<Node> nodes;
    TreeSource tree;
};

// Gives each test a new headless display and its own registered window definition. Tests script
// the user by resource name, so the actions reach the window made from that definition.
class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        display = install_headless();
        // The test's own name is part of the resource name, so two tests in this fixture never
        // register the same one.
        resource = std::string("PLATFORM_TEST_") +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name();
        ASSERT_TRUE(register_window_resource(test_window(resource)));
    }
    void TearDown() override { unregister_window_resource(resource); }

    std::shared_ptr<HeadlessDisplay> display;
    std::string resource;
};

TEST_F(WindowTest, KillIsCalledWhenInitRefusesAndTheLoopDoesNotRun) {
    auto window = Window::create(resource);
    ASSERT_TRUE(window);
    TestManager m(*window);
    m.refuse = true;
    // The script is there to be ignored: had the loop run, the press would show up in taken.
    display->script(resource, {UserAction::press(OkButton), UserAction::close()});

    EXPECT_EQ(m.Run(), Level::Fatal);
    EXPECT_EQ(m.calls, (std::vector<std::string>{"Init", "Kill"}));
    EXPECT_TRUE(m.taken.empty());
    // The display has no view of this window because it was never opened. A window that was opened
    // and then closed still has one, marked as not visible.
    EXPECT_FALSE(display->view(window->id()));
}

TEST_F(WindowTest, ScriptedUserReachesTheRightOperations) {
    auto window = Window::create(resource);
    ASSERT_TRUE(window);
    TestManager m(*window);
    // Set before Run, so Alt+Y finds Help disabled and leaves no entry in taken.
    ASSERT_TRUE(window->set_disabled(Help, true));
    const std::string typed = utf8_to_cp1252("José Ñúñez García");
    display->script(resource, {
                                  UserAction::select(Tree, 2),
                                  UserAction::double_click(Tree, 3),
                                  UserAction::double_click(Tree),
                                  UserAction::press(OkButton),
                                  UserAction::type(Name, typed),
                                  UserAction::accept(Name),
                                  UserAction::check(Active, true),
                                  UserAction::toggle(Tree, 2),
                                  UserAction::toggle(Tree, 2),
                                  UserAction::key(Key::alt('c')),
                                  UserAction::key(Key::alt('y')), // Help is disabled
                                  UserAction::key(Key::F11),
                                  UserAction::type(Name, "Eva"),
                                  UserAction::key(Key::Enter), // to the focused entry
                                  UserAction::resize(300, 150),
                                  UserAction::close(),
                              });

    EXPECT_EQ(m.Run(), Request::RequestCancelled);

    // Sixteen actions give fourteen entries. The two typings and Alt+Y record nothing, and the
    // double click on row 3 records two, because it selects the row before accepting it. The last
    // member is the key that caused the event, so pressing Cancel with Alt+C differs from a plain
    // press.
    const std::vector<Taken> expected = {
        {"selection", Event::NewSelection, Tree, 0},
        {"selection", Event::NewSelection, Tree, 0}, // double click on a new row:
        {"accepted", Event::Accepted, Tree, 0},      // new selection, then accepted
        {"accepted", Event::Accepted, Tree, 0},
        {"accepted", Event::Accepted, OkButton, 0},
        {"accepted", Event::Accepted, Name, 0},
        {"accepted", Event::Accepted, Active, 0},
        {"field", Event::Expanded, Tree, 0},
        {"field", Event::Contracted, Tree, 0},
        {"accepted", Event::Accepted, CancelButton, Key::alt('c')},
        {"window", Event::AlertKey, 0, Key::F11},
        {"accepted", Event::Accepted, Name, Key::Enter},
        {"window", Event::Sized, 0, 0},
        {"window", Event::CloseWindow, 0, 0},
    };
    EXPECT_EQ(m.taken, expected);
    EXPECT_EQ(m.calls, (std::vector<std::string>{"Init", "Ask", "Kill"}));

    // The second typing replaced the first text instead of adding to it.
    EXPECT_TRUE(m.name == "Eva");
    EXPECT_EQ(m.active, 1);
    EXPECT_EQ(m.nodes.at(2).level, -2); // opened, then closed again
    // The double click on row 3 set this. Opening and closing row 2 afterwards did not move the
    // selection.
    EXPECT_EQ(window->selected(Tree), 3);
    EXPECT_EQ(window->width(), 300);
    EXPECT_EQ(window->height(), 150);
    EXPECT_TRUE(window->closed());
    auto view = display->view(window->id());
    ASSERT_TRUE(view);
    EXPECT_FALSE(view->visible);
}

TEST_F(WindowTest, EverySizeChangeIsOneSizedEventOnceTheWindowIsOpen) {
    using Sizes = std::vector<std::pair<int, int>>;
    // A user's resize handed straight to the window instead of through the script, so it is
    // already waiting when the loop starts.
    auto resize_input = [](int w, int h) { return Input{Input::Kind::Resize, 0, w, h, {}}; };
    // Each case changes the size before or after the window opens and lists the sizes that Sized
    // events should report. An empty list means no such event at all.
    struct Case {
        const char* name;
        std::function<void(Window&)> before_open, after_open;
        Sizes sizes; // seen by TakeWindowEvent at each Sized event
    };
    const Case cases[] = {
        {"width and height set by the set-up",
         nullptr,
         [](Window& w) {
             // Two calls, one event: both changes are in place when the loop first looks, so
             // TakeWindowEvent sees 260 by 300 once and never 260 by 120.
             w.set_width(0, 260);
             w.set_height(0, 300);
         },
         {{260, 300}}},
        {"set before the window opens",
         [](Window& w) { w.set_width(0, 150); },
         nullptr,
         {{150, 120}}},
        {"the size it has already",
         nullptr,
         [](Window& w) {
             // These are the sizes the definition already gives, so nothing changes and no event
             // follows.
             w.set_width(0, 200);
             w.set_height(0, 120);
         },
         {}},
        {"a refused size", nullptr, [](Window& w) { w.set_height(0, 0); }, {}},
        {"opened on a screen smaller than the window", // 160 x 80 dialog units
         [&](Window&) {
             // The screen is given in pixels: 240 across hold 160 units and 130 down hold 80. The
             // window of 200 by 120 is cut to fit, and that cut is reported like any other change
             // of size.
             display->set_screen({0, 0, 240, 130});
         },
         nullptr,
         {{160, 80}}},
        {"the user's resize waiting when the set-up sets another",
         nullptr,
         [&](Window& w) {
             // The waiting resize is applied after the set-up's width of 250, so the one event
             // reports 300 by 150.
             w.deliver(resize_input(300, 150));
             w.set_width(0, 250);
         },
         {{300, 150}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto window = Window::create(resource);
        ASSERT_TRUE(window);
        TestManager m(*window);
        // The hooks must be in place before Run, because Init calls them.
        m.before_open = c.before_open;
        m.after_open = c.after_open;
        display->script(resource, {UserAction::close()});
        m.Run();
        EXPECT_EQ(m.sizes, c.sizes);
        // Counting all entries also catches a window event of another kind, which the sizes alone
        // would not show.
        EXPECT_EQ(m.taken.size(), c.sizes.size() + 1); // and the close
        // The cases share one display, so the small screen of one must not shrink the windows of
        // the next.
        display->set_screen({0, 0, 1920, 1080});
    }
}

// A control may shrink to nothing, so a negative size is accepted and stored as 0. The window,
// addressed as 0, refuses such a size and keeps its 200.
TEST_F(WindowTest, AControlsNegativeSizeIsHeldAtNothing) {
    auto window = Window::create(resource);
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->set_width(Tree, -9));
    EXPECT_TRUE(window->set_height(Tree, -1));
    EXPECT_EQ(window->width(Tree), 0);
    EXPECT_EQ(window->height(Tree), 0);
    EXPECT_FALSE(window->set_width(0, -9)); // the window keeps a size
    EXPECT_EQ(window->width(), 200);
}

TEST_F(WindowTest, TypedTextIsCutToTheBoundFieldAndTreeLevelsFollowToggles) {
    auto window = Window::create(resource);
    ASSERT_TRUE(window);
    TestManager m(*window);
    std::vector<std::int32_t> levels;
    std::string shown;
    // Reads what the display shows at this point of the script. Snapshot rows count from 0, so
    // at(1) is the list's row 2, the one being toggled.
    auto look = [&](Window& w) {
        auto v = display->view(w.id());
        ASSERT_TRUE(v);
        for (const auto& c : v->controls) {
            if (c.id == Tree)
                levels.push_back(c.rows->at(1).level);
            if (c.id == Name)
                shown = c.value;
        }
    };
    // The actions run in this order inside the loop. The redisplay comes before the first look, so
    // the look sees the entry filled from the bound variable and not the longer text as typed.
    display->script(resource, {
                                  UserAction::type(Name, utf8_to_cp1252("José Ñúñez García")),
                                  UserAction::accept(Name),
                                  UserAction::run([&](Window& w) { w.display(); }),
                                  UserAction::run(look),
                                  UserAction::toggle(Tree, 2),
                                  UserAction::run(look),
                                  UserAction::toggle(Tree, 2),
                                  UserAction::run(look),
                                  UserAction::close(),
                              });
    m.Run();
    // The field holds ten characters and "José Ñúñez" is exactly ten in Windows-1252, one byte
    // each. In UTF-8 its accented letters would take two bytes each.
    EXPECT_EQ(m.name.view(), utf8_to_cp1252("José Ñúñez"));
    EXPECT_EQ(shown, utf8_to_cp1252("José Ñúñez")); // redisplay shows the variable
    // One level for each look: closed at first, open after one toggle, closed again after the
    // second.
    EXPECT_EQ(levels, (std::vector<std::int32_t>{-2, 2, -2}));
}

TEST_F(WindowTest, PostedEventsAreHandledInOrderAfterTheCurrentOne) {
    auto window = Window::create(resource);
    ASSERT_TRUE(window);
    TestManager m(*window);
    m.on_accepted = [](TestManager& self) {
        // One of the posted events is itself an Accepted. Without this check it would post the
        // three again.
        if (self.window().field() != OkButton)
            return;
        // An event posted without a control reaches TakeWindowEvent. The next one names a control
        // and reaches TakeFieldEvent.
        self.window().post(0x400);
        self.window().post(0x401, Name);
        self.window().post(Event::Accepted, CancelButton);
        // Marks where the handler ends. Had post dispatched at once, the posted events would stand
        // before this entry.
        self.taken.push_back({"end of accepted", 0, 0, 0});
    };
    display->script(resource, {UserAction::press(OkButton), UserAction::press(CancelButton),
                               UserAction::close()});
    m.Run();
    // The posted events also go before input the user has still to give: the posted Accepted for
    // Cancel comes first, then the scripted press of the same button.
    const std::vector<Taken> expected = {
        {"accepted", Event::Accepted, OkButton, 0},
        {"end of accepted", 0, 0, 0},
        {"window", 0x400, 0, 0},
        {"field", 0x401, Name, 0},
        {"accepted", Event::Accepted, CancelButton, 0},
        {"accepted", Event::Accepted, CancelButton, 0}, // the user's own press
        {"window", Event::CloseWindow, 0, 0},
    };
    EXPECT_EQ(m.taken, expected);
}

TEST_F(WindowTest, WindowOnItsOwnThreadTakesInputAndPostsFromOthers) {
    std::atomic<int> window_thread{0};
    // These plain vectors are written on the window's thread and read here only after
    // wait_threads, so they need no lock.
    std::vector<Taken> taken;
    std::vector<int> threads;
    std::vector<int> run_on;
    int number = start(
        [&] {
            // The window is created, run and destroyed on the new thread. Its results are copied
            // out because the manager ends with the thread.
            auto window = Window::create(resource);
            TestManager m(*window);
            window_thread = current_thread();
            m.Run();
            taken = m.taken;
            threads = m.threads;
        },
        64 * 1024, "window thread");
    ASSERT_NE(number, 0);
    // The id is known only once the window has appeared, and posts and actions from this thread
    // need it.
    auto id = display->wait_window(resource, 5s);
    if (id) {
        EXPECT_TRUE(post(*id, 0x400));
        // Waits until 0x400 has been handled, so that the press is certain to come after it.
        EXPECT_TRUE(display->wait_idle(*id, 5s));
        EXPECT_TRUE(display->act(*id, UserAction::press(OkButton)));
        // An action that runs code does so on the window's thread, although it is asked for from
        // this one.
        EXPECT_TRUE(display->act(
            *id, UserAction::run([&](Window&) { run_on.push_back(current_thread()); })));
        EXPECT_TRUE(display->wait_idle(*id, 5s));
        EXPECT_TRUE(display->act(*id, UserAction::close()));
    }
    ASSERT_TRUE(id);
    ASSERT_TRUE(wait_threads(5000));

    EXPECT_EQ(window_thread, number);
    const std::vector<Taken> expected = {
        {"window", 0x400, 0, 0},
        {"accepted", Event::Accepted, OkButton, 0},
        {"window", Event::CloseWindow, 0, 0},
    };
    EXPECT_EQ(taken, expected);
    // Every dispatch ran on the window's own thread, wherever its event came from.
    EXPECT_EQ(threads, std::vector<int>(expected.size(), number));
    EXPECT_EQ(run_on, std::vector<int>{number});
    // The id outlives the window but no longer leads anywhere: posts and actions are refused.
    EXPECT_FALSE(post(*id, 0x400)); // closed
    EXPECT_FALSE(display->act(*id, UserAction::run([](Window&) {})));
}

TEST_F(WindowTest, MessageBoxesTakeQueuedAnswerThenDefaultElseFail) {
    std::vector<std::string> reported;
    // Failures are both kept by the display and passed to this callback. The test compares the two
    // at the end.
    display->on_failure = [&](const std::string& f) { reported.push_back(f); };
    MessageBox box;
    box.text = "¿Seguro?";
    box.caption = "Borrar";
    box.icon = Icon::Question;
    box.buttons = ButtonYes | ButtonNo;

    // One answer is queued and three boxes follow: the first takes it, the second falls back on
    // its default, and the third has neither and is reported as a failure.
    display->answer(ButtonNo);
    box.default_button = ButtonYes;
    EXPECT_EQ(message(box), ButtonNo); // the queued answer wins over the default
    EXPECT_EQ(message(box), ButtonYes);
    box.default_button = ButtonNone;
    EXPECT_EQ(message(box), ButtonNone);

    // The box that nobody answered is recorded with the others.
    EXPECT_EQ(display->boxes().size(), 3u);
    ASSERT_EQ(display->failures().size(), 1u);
    // The caption in the text lets a reader find which box failed.
    EXPECT_NE(display->failures()[0].find("Borrar"), std::string::npos);
    EXPECT_EQ(reported, display->failures());
}

TEST_F(WindowTest, UnknownControlsAndBadInputChangeNothing) {
    auto window = Window::create(resource);
    ASSERT_TRUE(window);
    EXPECT_FALSE(Window::create("PLATFORM_TEST_NO_SUCH_WINDOW"));
    std::uint8_t flag = 0;
    // No control has this id. Setters answer false and getters give an empty or zero value, so a
    // caller need not check first.
    const int unknown = 99;
    EXPECT_FALSE(window->exists(unknown));
    EXPECT_FALSE(window->set_text(unknown, "x"));
    EXPECT_EQ(window->text(unknown), "");
    EXPECT_FALSE(window->set_hidden(unknown, true));
    EXPECT_FALSE(window->set_disabled(unknown, true));
    EXPECT_FALSE(window->set_x(unknown, 5));
    EXPECT_EQ(window->width(unknown), 0);
    EXPECT_FALSE(window->select(unknown, 1));
    EXPECT_FALSE(window->select(Name, 1)); // not a list
    EXPECT_FALSE(window->set_focus(unknown));
    EXPECT_FALSE(window->set_icon(unknown, 1, "a.ico"));
    EXPECT_EQ(window->icon(unknown, 1), "");
    EXPECT_FALSE(window->set_prop(unknown, 0x7A01, "x"));
    EXPECT_FALSE(window->prop(unknown, 0x7A01));
    EXPECT_FALSE(window->prop(Name, 0x7A01)); // known control, property never set
    EXPECT_FALSE(window->bind(unknown, flag));
    EXPECT_FALSE(window->bind(Name, flag)); // not a check box
    EXPECT_FALSE(window->display(unknown));

    TestManager m(*window);
    // Each action but the last is wrong in one way: an unknown control, a row outside 1 to 3, a
    // control of the wrong kind, an impossible size or a disabled button. Only the close may reach
    // the manager.
    display->script(resource, {
                                  UserAction::press(unknown),
                                  UserAction::select(Tree, 0),
                                  UserAction::select(Tree, 4), // three rows
                                  UserAction::double_click(Tree, -1),
                                  UserAction::toggle(Tree, 99),
                                  UserAction::type(OkButton, "x"),
                                  UserAction::check(Name, true),
                                  UserAction::resize(0, -5),
                                  UserAction::press(Help),
                                  UserAction::close(),
                              });
    // Disabling Help after the script is given is early enough, since the actions are played only
    // once Run is in its loop.
    ASSERT_TRUE(window->set_disabled(Help, true));
    m.Run();
    EXPECT_EQ(m.taken, (std::vector<Taken>{{"window", Event::CloseWindow, 0, 0}}));
    EXPECT_EQ(window->width(), 200);
    // Zero means that no row is selected.
    EXPECT_EQ(window->selected(Tree), 0);
}

// Enter and Esc press the default and cancel buttons wherever the focus is,
// unless they are disabled; a window without them keeps Enter for its entries.
TEST_F(WindowTest, EnterAndEscPressTheDefaultAndCancelButtons) {
    // A name of its own keeps this definition apart from the one the fixture registered, which
    // stays as it was.
    WindowDef def = test_window(resource + "_KEYS");
    def.default_button = OkButton;
    def.cancel_button = CancelButton;
    def.controls.push_back(control(Tree + 1, ControlKind::Prompt, "&Nombre:"));
    ASSERT_TRUE(register_window_resource(def));
    auto window = Window::create(def.resource);
    ASSERT_TRUE(window);
    TestManager m(*window);
    // The focus is on an entry, where Enter would otherwise accept the entry itself.
    m.after_open = [](Window& w) { w.set_focus(Name); };
    display->script(def.resource,
                    {UserAction::key(Key::Enter), UserAction::key(Key::Escape),
                     UserAction::run([](Window& w) { w.set_disabled(OkButton, true); }),
                     UserAction::key(Key::Enter), UserAction::close()});
    m.Run();
    // The fixture removes only its own definition, so this one is removed here.
    unregister_window_resource(def.resource);
    // Three entries for five actions: disabling the button is no event, and the second Enter
    // presses nothing because its button is disabled by then.
    EXPECT_EQ(m.taken, (std::vector<Taken>{{"accepted", Event::Accepted, OkButton, Key::Enter},
                                           {"accepted", Event::Accepted, CancelButton, Key::Escape},
                                           {"window", Event::CloseWindow, 0, 0}}));
}

// A window opened while another of its thread is shown belongs to it; a
// window given an owner keeps it, and the display sees both.
TEST_F(WindowTest, ANewWindowBelongsToTheNewestShownWindowOfItsThread) {
    // No window of this thread is shown yet, so there is nothing to belong to.
    auto first = Window::create(resource);
    EXPECT_EQ(first->owner(), 0u);
    first->open();
    // The owner is settled at creation, before the dialog opens. It is the first window because
    // that one is already shown.
    auto dialog = Window::create(resource);
    EXPECT_EQ(dialog->owner(), first->id());
    dialog->open();
    EXPECT_EQ(display->view(dialog->id())->owner, first->id());
    EXPECT_EQ(display->view(dialog->id())->placement, Placement::OverOwner);
    EXPECT_EQ(thread_window(current_thread()), dialog->id());
    dialog->close();
    first->hide();
    EXPECT_EQ(thread_window(current_thread()), 0u) << "hidden";
    // With false, hidden windows count too, so the first window is found although it is not shown.
    EXPECT_EQ(thread_window(current_thread(), false), first->id());

    std::unique_ptr<Window> other;
    int thread = start(
        [&] {
            other = Window::create(resource);
            // The new thread has no window of its own, so the owner is looked up through the
            // thread that started it. The first window is hidden by now, hence the false.
            other->set_owner(thread_window(starting_thread(), false), Placement::BesideOwner);
        },
        64 * 1024);
    ASSERT_NE(thread, 0);
    // The other thread writes the pointer, so it is read only after that thread has ended.
    ASSERT_TRUE(wait_threads(5000));
    EXPECT_EQ(other->owner(), first->id());
    other.reset();
}

// Registrations undo themselves: an observer, a thread hook and a window
// manager's component are told nothing once their registration has gone,
// moving a registration moves who undoes it, and one that outlives its
// window manager is harmless.
TEST_F(WindowTest, RegistrationsUndoThemselvesWhenTheyGo) {
    struct Visibility : Observer {
        int seen = 0;
        void visibility(WindowId, const std::string&, bool) override { ++seen; }
    } observer;
    struct Component : WindowComponent {
        int opened = 0, killed = 0;
        void window_opened(Window&) override { ++opened; }
        void kill() override { ++killed; }
    } kept, dropped;
    // Static, so the hook can count without capturing anything.
    static std::atomic<int> hook_runs{0};
    {
        // Declared in the outer block so that it outlives the registration moved into it. The
        // observer is still told of the opening below, which shows that the move kept the
        // registration alive.
        Registration observing;
        {
            auto first = add_observer(observer);
            observing = std::move(first);
        } // the moved-from registration undoes nothing
        auto hook = on_thread_start([] { ++hook_runs; });
        auto window = Window::create(resource);
        ASSERT_TRUE(window);
        TestManager m(*window);
        auto keep = m.AddItem(kept);
        { auto gone = m.AddItem(dropped); }
        // Open and Kill are called directly, without Run, so each count below belongs to one known
        // step.
        m.Open();
        EXPECT_EQ(observer.seen, 1);
        ASSERT_NE(start([] {}, 64 * 1024, "hooked"), 0);
        ASSERT_TRUE(wait_threads(5000));
        // One thread has started since the hook was added, so it ran once. The next thread starts
        // after the release and must leave the count at 1.
        EXPECT_EQ(hook_runs, 1);

        hook.reset();
        ASSERT_NE(start([] {}, 64 * 1024, "unhooked"), 0);
        ASSERT_TRUE(wait_threads(5000));
        EXPECT_EQ(hook_runs, 1);
        m.Kill();
        EXPECT_EQ(kept.opened, 1);
        EXPECT_EQ(kept.killed, 1);
        EXPECT_EQ(dropped.opened + dropped.killed, 0);
        // Opening made it 1, and Kill, which takes the window off the screen, made it 2.
        EXPECT_EQ(observer.seen, 2);
        // `keep` goes after the manager: nothing left to undo, nothing breaks.
        auto outliving = std::move(keep);
        {
            TestManager gone(*window);
            // The assignment first ends the registration with the outer manager. The new one then
            // outlives its own manager, which is gone at the closing brace.
            outliving = gone.AddItem(kept);
        }
        outliving.reset();
    }
    auto window = Window::create(resource);
    ASSERT_TRUE(window);
    window->open();
    window->close();
    // The observer's registration ended with the block above, so opening and closing another
    // window leaves the count at 2.
    EXPECT_EQ(observer.seen, 2);
}

// A window keeps the display it opened on until it closes, so installing
// another display meanwhile leaves it nothing dangling: the first display
// still sees the window close, and goes only then.
TEST_F(WindowTest, AWindowHoldsTheDisplayItOpenedOnUntilItCloses) {
    auto window = Window::create(resource);
    ASSERT_TRUE(window);
    window->open();
    // A weak pointer watches the display without keeping it alive.
    std::weak_ptr<HeadlessDisplay> first = display;
    const WindowId id = window->id();
    ASSERT_EQ(display->open_ids(), std::vector<WindowId>{id});
    // Drops the test's own hold, and installing a second display ends the platform's. After that
    // only the open window keeps the first one.
    display.reset();
    auto second = install_headless();
    ASSERT_FALSE(first.expired());
    // These calls work on a window whose display is no longer the installed one. The checks below
    // show that it stays listed on the first and does not move to the second.
    window->post(0x400);
    window->set_text(Name, "otra vez");
    window->display();
    EXPECT_TRUE(second->open_ids().empty());
    // This lock holds the display too, so it must be let go before the last check can find the
    // display gone.
    auto held = first.lock();
    ASSERT_TRUE(held);
    EXPECT_EQ(held->open_ids(), std::vector<WindowId>{id});
    window->close();
    EXPECT_TRUE(held->open_ids().empty());
    held.reset();
    // Closing the window gave up the last hold on the first display.
    EXPECT_TRUE(first.expired());
    display = second;
}

// A snapshot made by replacing rows shares every other block of rows with the
// one it was made from, which stays as it was, and names what it replaced.
TEST(ListRowsSnapshot, ReplacingRowsSharesTheOtherBlocks) {
    // Enough rows for three blocks: 0 to 1023, 1024 to 2047 and 2048 to 2999. The texts count from
    // 1, so index 4 holds "row 5".
    std::vector<ListRow> rows(3000);
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i].text = "row " + std::to_string(i + 1);
    const ListRows before(std::move(rows));
    ListRow changed;
    changed.text = "changed";
    // The replacements are given out of order and one index is past the end. The result names the
    // replaced rows in ascending order and leaves that one out.
    const ListRows after = before.with_rows({{2500, changed}, {4, changed}, {9999, changed}});

    ASSERT_EQ(after.size(), 3000u);
    // The serials let a reader of the new snapshot check that it holds the one this was made from,
    // in which case only the replaced rows differ.
    EXPECT_EQ(after.base_serial(), before.serial());
    EXPECT_NE(after.serial(), before.serial());
    EXPECT_EQ(after.replaced(), (std::vector<std::size_t>{4, 2500})); // 9999 lies outside
    EXPECT_EQ(after[4].text, "changed");
    EXPECT_EQ(after[2500].text, "changed");
    EXPECT_EQ(before[4].text, "row 5");
    EXPECT_EQ(before[2500].text, "row 2501");
    // Rows 1024..2047 lie in a block nothing was replaced in: the same memory.
    EXPECT_EQ(after[1500].text.data(), before[1500].text.data());
    // Row 5 did not change, but it shares a block with row 4, so its text was copied to new
    // memory.
    EXPECT_NE(after[5].text.data(), before[5].text.data()); // row 4's block was made again
    EXPECT_EQ(after[5].text, "row 6");
    std::size_t n = 0;
    // Walking through all rows crosses the block borders. A row lost or repeated there would
    // change the count.
    for (const auto& r : after)
        n += r.text.empty() ? 0 : 1;
    EXPECT_EQ(n, 3000u);
    EXPECT_THROW((void)after.at(3000), std::out_of_range);
}

// Every field of every row comes back as it was given, through blocks made
// at once and blocks made again around replaced rows: texts of every length
// (none, long, with a zero byte), and more kinds of colours and icons than a
// block looks back over when it shares them between rows.
TEST(ListRowsSnapshot, RowsComeBackAsGiven) {
    std::vector<ListRow> rows(2100);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        auto& r = rows[i];
        // A row divisible by both 7 and 11, such as 77, is empty, while row 11 has 3011
        // characters. The zero byte is added as a string of length 1, because a plain literal
        // would end at it.
        r.text = i % 7 == 0    ? std::string()
                 : i % 11 == 0 ? std::string(3000 + i, 'x')
                               : "row " + std::to_string(i) + std::string(1, '\0') + "end";
        // Runs of zeros alternate with values up to 28, so some neighbours share their colours and
        // others do not. Row 5 gets k = 5: colours 5, -5 and 15, icon 1 and level 1.
        const auto k = static_cast<std::int32_t>(i % 13 < 4 ? 0 : i % 29);
        r.normal_fg = k;
        r.normal_bg = -k;
        r.selected_fg = k * 3;
        r.selected_bg = i % 5 == 0 ? -1 : 0x2FAAFB;
        r.icon = k % 4;
        r.level = static_cast<std::int32_t>(i % 9) - 4;
    }
    // A snapshot gives its rows back as ListRowRef, not ListRow, so the two are compared field by
    // field.
    auto same = [](const platform::ListRowRef& got, const ListRow& want) {
        return got.text == want.text && got.normal_fg == want.normal_fg &&
               got.normal_bg == want.normal_bg && got.selected_fg == want.selected_fg &&
               got.selected_bg == want.selected_bg && got.icon == want.icon &&
               got.level == want.level;
    };
    // The snapshot is made from a copy, so the vector remains to compare with.
    const ListRows before(rows);
    ListRow changed;
    changed.text = "changed";
    changed.icon = 99;
    std::vector<std::pair<std::size_t, ListRow>> replaced = {{5, changed}, {2099, changed}};
    replaced.emplace_back(5, rows[5]); // the last one given for a row holds
    const ListRows after = before.with_rows(replaced);
    // From here on the vector describes the later snapshot. The earlier one differs from it in row
    // 2099 alone, which is why the loop skips that row for it.
    rows[2099] = changed;
    ASSERT_EQ(before.size(), rows.size());
    ASSERT_EQ(after.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(same(after[i], rows[i]));
        EXPECT_EQ(after.level(i), rows[i].level);
        if (i != 2099) {
            EXPECT_TRUE(same(before[i], rows[i]));
        }
    }
    // Row 5 was given twice and ended as it began, yet it is named, and only once.
    EXPECT_EQ(after.replaced(), (std::vector<std::size_t>{5, 2099}));
}

// A source that tells which rows were written: a redisplay reads only those,
// and one with nothing written keeps the snapshot shown.
class TrackedSource : public ListSource {
  public:
    std::vector<ListRow> rows = std::vector<ListRow>(2000);
    // One entry for each write: the version it led to and the row, counted from 1.
    std::vector<std::pair<std::uint64_t, std::int32_t>> log;
    std::uint64_t changes = 1;
    // Mutable so that the const row() can count its calls, which is how the test sees what a
    // redisplay reads.
    mutable int reads = 0;

    std::int32_t count() const override { return static_cast<std::int32_t>(rows.size()); }
    ListRow row(std::int32_t n) const override {
        ++reads;
        return rows[static_cast<std::size_t>(n - 1)];
    }
    void set_level(std::int32_t n, std::int32_t level) override {
        rows[static_cast<std::size_t>(n - 1)].level = level;
        // The version goes up before it is logged. The first write is logged as 2, so a reader
        // that last saw version 1 is told of it.
        log.emplace_back(++changes, n);
    }
    std::uint64_t version() const override { return changes; }
    // An empty vector says that nothing was written since then, so no row has to be read again.
    std::optional<std::vector<std::int32_t>> written_since(std::uint64_t since) const override {
        std::vector<std::int32_t> out;
        for (const auto& [v, n] : log)
            if (v > since)
                out.push_back(n);
        return out;
    }
};

TEST_F(WindowTest, AListReadsOnlyTheRowsItsSourceSaysWereWritten) {
    auto window = Window::create(resource);
    ASSERT_TRUE(window);
    TrackedSource source;
    ASSERT_TRUE(window->bind(Tree, source));
    // Returns the shared snapshot itself, so comparing two pointers tells whether a redisplay kept
    // the old one or made another.
    auto rows_shown = [&] {
        for (const auto& c : window->view().controls)
            if (c.id == Tree)
                return c.rows;
        return std::shared_ptr<const ListRows>();
    };
    window->display();
    auto first = rows_shown();
    ASSERT_TRUE(first);
    // The first display has no snapshot to start from, so it reads each of the 2000 rows once.
    EXPECT_EQ(source.reads, 2000);

    source.reads = 0;
    window->display(); // nothing written
    EXPECT_EQ(rows_shown(), first);
    EXPECT_EQ(source.reads, 0);

    source.set_level(1500, -2);
    window->display();
    auto second = rows_shown();
    EXPECT_EQ(source.reads, 1);
    ASSERT_NE(second, first);
    EXPECT_EQ(second->base_serial(), first->serial());
    // The source counts rows from 1 and the snapshot from 0, so row 1500 is index 1499.
    EXPECT_EQ(second->replaced(), (std::vector<std::size_t>{1499}));
    EXPECT_EQ(second->at(1499).level, -2);
    // The first snapshot still shows the old level, so whoever holds it sees no change under their
    // hands.
    EXPECT_EQ(first->at(1499).level, 1);
}

TEST(OwnerPlacement, WindowsOpenOverOrBesideTheirOwnerAndOnTheScreen) {
    const std::vector<Area> screen{{0, 0, 1000, 800}};
    // An Area is left, top, width and height. The last member is where the new window's top left
    // corner should land.
    struct Case {
        const char* name;
        Area owner;
        Placement how;
        int cascade;
        std::pair<int, int> at;
    };
    // Centred over: 100 + (400 - 200) / 2 = 200 across and 100 + (300 - 150) / 2 = 175 down.
    // Beside: 100 + 400 and a gap of 5 give 505, and each cascade step adds 10 both ways. With the
    // owner at 600 the right side would end at 905 + 200, past 1000, so the window goes left to
    // 600 - 5 - 200 = 395. A position off the screen is pulled back to at most 800 across and 650
    // down.
    const Case cases[] = {
        {"centred over", {100, 100, 400, 300}, Placement::OverOwner, 0, {200, 175}},
        {"centred, held on the screen", {-300, 700, 400, 300}, Placement::OverOwner, 0, {0, 650}},
        {"beside, on the right", {100, 100, 400, 300}, Placement::BesideOwner, 0, {505, 100}},
        {"beside, cascaded", {100, 100, 400, 300}, Placement::BesideOwner, 2, {525, 120}},
        {"beside, no room right: left",
         {600, 100, 300, 300},
         Placement::BesideOwner,
         0,
         {395, 100}},
        {"beside, a long cascade starts again",
         {100, 100, 400, 300},
         Placement::BesideOwner,
         8,
         {505, 100}},
        {"beside, owner at the bottom",
         {100, 750, 400, 300},
         Placement::BesideOwner,
         1,
         {515, 650}},
        {"beside, owner off every screen",
         {5000, 5000, 10, 10},
         Placement::BesideOwner,
         0,
         {800, 650}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The new window is 200 by 150 in each case, and 10 is the cascade step.
        EXPECT_EQ(place_by_owner(c.owner, 200, 150, c.how, c.cascade, 10, screen), c.at);
    }
    // Two screens: the one holding the owner's centre.
    EXPECT_EQ(place_by_owner({1200, 100, 400, 300}, 200, 150, Placement::BesideOwner, 0, 10,
                             {{0, 0, 1000, 800}, {1000, 0, 1000, 800}}),
              (std::pair{1605, 100}));
}

TEST(WindowDefinition, MalformedDefinitionsAreRefused) {
    struct Case {
        const char* name;
        std::function<void(WindowDef&)> spoil;
    };
    // Each case breaks one thing in a definition that is otherwise good, so a refusal can only
    // come from that. Controls are picked by index: 3 is the Name entry.
    const Case cases[] = {
        {"no name", [](WindowDef& d) { d.resource.clear(); }},
        {"no width", [](WindowDef& d) { d.width = 0; }},
        {"negative height", [](WindowDef& d) { d.height = -3; }},
        {"unknown control kind",
         [](WindowDef& d) { d.controls[1].kind = static_cast<ControlKind>(42); }},
        {"duplicate id", [](WindowDef& d) { d.controls[2].id = d.controls[0].id; }},
        {"id zero", [](WindowDef& d) { d.controls[0].id = 0; }},
        {"negative id", [](WindowDef& d) { d.controls[0].id = -7; }},
        {"parent that is a button", [](WindowDef& d) { d.controls[3].parent = OkButton; }},
        {"parent that does not exist", [](WindowDef& d) { d.controls[3].parent = 77; }},
        {"default button that is an entry", [](WindowDef& d) { d.default_button = Name; }},
        {"cancel button that does not exist", [](WindowDef& d) { d.cancel_button = 77; }},
    };
    const std::string resource = "PLATFORM_TEST_MALFORMED";
    for (const auto& c : cases) {
        WindowDef d = test_window(resource);
        c.spoil(d);
        EXPECT_FALSE(register_window_resource(d)) << c.name;
        // A refused definition must also leave nothing behind under its name.
        EXPECT_EQ(find_window_resource(resource), nullptr) << c.name;
    }

    // A refused definition does not replace a good one of the same name.
    ASSERT_TRUE(register_window_resource(test_window(resource)));
    WindowDef bad = test_window(resource);
    bad.controls[0].id = bad.controls[1].id;
    EXPECT_FALSE(register_window_resource(bad));
    ASSERT_NE(find_window_resource(resource), nullptr);
    // Six controls show that the good definition is still the registered one.
    EXPECT_EQ(find_window_resource(resource)->controls.size(), 6u);
    unregister_window_resource(resource);
    EXPECT_EQ(find_window_resource(resource), nullptr);
}

TEST(WindowDefinition, AnOpenWindowKeepsItsDefinitionWhenTheNameIsRegisteredAgain) {
    // This test does not use the fixture, so it installs a display itself.
    install_headless();
    const std::string resource = "PLATFORM_TEST_REREGISTERED";
    ASSERT_TRUE(register_window_resource(test_window(resource)));
    auto window = Window::create(resource);
    ASSERT_TRUE(window);
    window->open();

    WindowDef smaller;
    smaller.resource = resource;
    smaller.width = smaller.height = 10;
    // Id 1 is a button in the first definition and an entry in this one, so its kind tells which
    // of the two a window uses.
    smaller.controls = {control(1, ControlKind::Entry, "otra")};
    ASSERT_TRUE(register_window_resource(smaller));

    EXPECT_EQ(window->definition().controls.size(), 6u);
    // Control 2 does not exist in the new definition, so this text can only come from the old one.
    EXPECT_EQ(window->text(CancelButton), "&Cancelar");
    window->display();
    auto v = window->view();
    ASSERT_EQ(v.controls.size(), 6u);
    EXPECT_EQ(v.controls[0].kind, ControlKind::Button);
    // A window created after the second registration gets the new definition, while the open one
    // keeps the old.
    auto fresh = Window::create(resource);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->definition().controls.size(), 1u);
    unregister_window_resource(resource);
}

} // namespace
