// The tree window's answers to its user: window events, the tree list and the
// search, launching the accepted entry (threads, the administration program,
// the session statement to VSY) and the access-definition key.
//
// Each test runs the tree window on the test thread with the headless display
// and a scripted user. The window is framed as TreeApp frames it, but the
// run's data stays in reach of the test, and the controller records the
// result of each event operation.

#include "entries/kesto_entries.h"
#include "lifecycle/module.h"
#include "platform/charset.h"
#include "platform/events.h"
#include "platform/headless/headless_display.h"
#include "platform/observer.h"
#include "platform/process.h"
#include "platform/threads.h"
#include "platform/window.h"
#include "suite/common/journal.h"
#include "suite/gua71/gua71.h"
#include "suite/kd71/kd71.h"
#include "tree/controls.h"
#include "tree/search.h"
#include "tree/tree_list.h"
#include "window/launcher.h"
#include "window/tree_window.h"
#include "window/tree_window_definition.h"

#include "tests/support/full_menu.h"
#include "tests/support/module_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace kesto;
using platform::UserAction;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Rows of the full menu, in TreeQueue order.
enum Row : std::int32_t {
    // Numbering starts at 1 because TreeQueue rows and list selections do, with 0 meaning no row.
    // The enumerators follow on up to 7, so their order must stay that of the loaded menu.
    Administracion = 1,
    ModuloDeAdministracion,
    SistemaDeMultiImportacion,
    Transacciones,
    MultiImportacion,
    Registro,
    TiposDeMultiImportacion,
};

// The first is the menu with its branches closed, as the window opens it; the second has the same
// depths with every branch open.
const std::vector<std::int32_t> kClosedLevels = kesto::testing::full_menu_levels();
const std::vector<std::int32_t> kOpenLevels = kesto::testing::full_menu_levels(true);

// The journal lines of the three steps LaunchEntry takes for an Oracle driver, in that order. They
// are compared as whole strings, so they must match the journal's wording exactly.
const std::string kVsyOpen = "vsy open";
const std::string kVsySend = "vsy send \"ALTER SESSION SET NLS_LANGUAGE = 'AMERICAN'\"";
const std::string kVsyClose = "vsy close";

// Brings expected text to the full width that view() of a fixed string returns, blanks included. A
// longer text would be cut.
std::string padded(std::string s, std::size_t width) {
    s.resize(width, ' ');
    return s;
}

// What the platform did on the module's behalf. `sequence` interleaves thread
// starts and program runs with the journal's VSY lines, in the order they
// happened.
class Recorder : public platform::Observer {
  public:
    // One attempt to start a thread. A failed start is recorded too, with number 0.
    struct Start {
        std::string name;
        std::size_t stack;
        int number;
    };
    // The thread notified, the code and its parameter. The defaulted comparison lets whole vectors
    // of notes be compared in one expectation.
    struct Note {
        int thread;
        std::int32_t code, param;
        bool operator==(const Note&) const = default;
    };

    // A start goes into both lists under one lock, so starts_ and sequence_ agree on the order of
    // starts. A null name is kept as an empty string.
    void thread_started(const char* name, std::size_t stack, int number) override {
        std::lock_guard lock(mutex_);
        starts_.push_back({name ? name : "", stack, number});
        sequence_.push_back("thread " + std::string(name ? name : ""));
    }
    void notified(int thread, std::int32_t code, std::int32_t param) override {
        std::lock_guard lock(mutex_);
        notes_.push_back({thread, code, param});
    }
    // The arguments carry the password: only the program's name is kept.
    void program_run(const std::string& file, const std::vector<std::string>&, bool) override {
        std::lock_guard lock(mutex_);
        programs_.push_back(file);
        sequence_.push_back("program " + file);
    }
    // Called by the fixture's journal listener, not by the platform. It adds to sequence_ alone,
    // where the line takes its place among thread starts and program runs.
    void journal_line(const std::string& line) {
        std::lock_guard lock(mutex_);
        sequence_.push_back(line);
    }
    void clear() {
        std::lock_guard lock(mutex_);
        starts_.clear();
        notes_.clear();
        programs_.clear();
        sequence_.clear();
    }

    // The accessors return copies made under the lock, so a test can walk through the result while
    // further callbacks arrive.
    std::vector<Start> starts() const {
        std::lock_guard lock(mutex_);
        return starts_;
    }
    // Works on the copy from starts() and takes no lock itself: the mutex is not recursive, so
    // holding it across that call would deadlock.
    std::vector<std::string> start_names() const {
        std::vector<std::string> out;
        for (const auto& s : starts())
            out.push_back(s.name);
        return out;
    }
    std::vector<Note> notes() const {
        std::lock_guard lock(mutex_);
        return notes_;
    }
    std::vector<std::string> programs() const {
        std::lock_guard lock(mutex_);
        return programs_;
    }
    std::vector<std::string> sequence() const {
        std::lock_guard lock(mutex_);
        return sequence_;
    }

  private:
    // Mutable so that the const accessors can lock it.
    mutable std::mutex mutex_;
    std::vector<Start> starts_;
    std::vector<Note> notes_;
    std::vector<std::string> programs_;
    std::vector<std::string> sequence_;
};

// The tree window's controller, recording what each event operation returned.
class RecordingTreeWindow : public TreeWindow {
  public:
    using TreeWindow::TreeWindow;
    // The event, field and key as the window reports them when the operation returns, with the
    // operation's own return value.
    struct Result {
        std::int32_t event;
        int field;
        std::int32_t key;
        std::uint8_t result;
    };
    std::vector<Result> results;

    // The base operation runs first, as the argument of note, and its value is passed on
    // unchanged. The event loop therefore behaves as it would without the recording.
    std::uint8_t TakeAccepted() override { return note(TreeWindow::TakeAccepted()); }
    std::uint8_t TakeWindowEvent() override { return note(TreeWindow::TakeWindowEvent()); }

  private:
    std::uint8_t note(std::uint8_t rc) {
        results.push_back({window().event(), window().field(), window().keycode(), rc});
        return rc;
    }
};

// The process as the suite sets it up (ModuleSession), with the launcher
// tests' recorder as "Tovak.exe" and a record of what the platform did.
class TreeWindowEvents : public kesto::testing::ModuleSession {
  protected:
    // The base set-up comes first because the steps after it build on the session it prepares. The
    // blank run data come last, when listener and observer are already in place.
    void SetUp() override {
        ModuleSession::SetUp();
        put_tovak_on_path();
        // Only VSY entries are passed on. Thread starts and program runs reach the recorder
        // through the observer, and other journal lines would disturb the expected sequence.
        suite::journal().set_listener([this](const suite::Entry& e) {
            if (e.kind == suite::Entry::Kind::Vsy)
                recorder.journal_line(e.line());
        });
        // The registration is kept in a member so that the recorder goes on observing until
        // TearDown resets it.
        observing = platform::add_observer(recorder);
        data_ = std::make_unique<TreeAppData>();
    }

    // Started procedures are ended first, while the fixture is still whole. The listener is
    // removed because it captures this, and the VSY failure switch and driver are put back so that
    // they do not leak into the next test.
    void TearDown() override {
        end_started_procedures();
        observing.reset();
        suite::journal().set_listener({});
        kd71::set_vsy_open_fails(false);
        kd71::set_vsy_driver("");
        ModuleSession::TearDown();
    }

    // One opening of the tree window on this thread: the user's actions, then
    // the window is closed (unless the actions close it themselves).
    std::uint8_t run_window(std::vector<UserAction> actions, bool then_close = true) {
        // Without a closing action the event loop would have nothing to end it. A test that passes
        // false has to see to the close itself.
        if (then_close)
            actions.push_back(UserAction::close());
        // The script is handed over before the frame opens the window it is meant for.
        display->script(TreeWindowResource, std::move(actions));
        // The frame works on the fixture's data, which is why a test can look at LOC and the
        // record buffer both during the run and after it.
        TreeRunFrame frame(*data_);
        if (!frame.window()) {
            ADD_FAILURE() << "no tree window definition";
            return 0xFF;
        }
        std::uint8_t rc;
        {
            // The inner scope ends the controller before the frame is closed. Its results would go
            // with it, so they are copied out first; the member thus holds the results of the
            // latest run only.
            RecordingTreeWindow controller(*frame.window(), *data_);
            rc = controller.Run();
            results = controller.results;
        }
        frame.close();
        // Actions left over, for instance after an early close, must not be played into the next
        // window.
        display->clear_scripts();
        return rc;
    }

    // A new run: blank local data, the provider's answers from the start.
    void next_run() {
        // Resets what a run leaves behind, so a loop over cases can call it at the top of each
        // pass. The suite's globals, the VSY driver and the display are left alone: a case that
        // varies those must set them itself.
        end_started_procedures();
        std::error_code ec;
        // The log is read from its start by tovak_starts, so the records of an earlier run would
        // be counted again. With the error code, a log that does not exist yet raises no
        // exception.
        fs::remove(dir_->file("tovak.log"), ec);
        data_ = std::make_unique<TreeAppData>();
        provider->restart_procedure_settings();
        recorder.clear();
        suite::journal().clear();
    }

    // The reference is good until next_run replaces the data, so it must not be kept across that
    // call.
    TreeAppData& d() { return *data_; }

    std::vector<std::int32_t> levels() const {
        std::vector<std::int32_t> out;
        for (std::int32_t i = 1; i <= data_->TreeQueue.count(); ++i)
            out.push_back(data_->TreeQueue.at(i).LEVEL);
        return out;
    }

    // Picks the Accepted events of one control out of the latest run, in order. The length of the
    // result tells how often the control was accepted, its values how each was answered.
    std::vector<std::uint8_t> accepted_results(int field) const {
        std::vector<std::uint8_t> out;
        for (const auto& r : results)
            if (r.field == field && r.event == platform::Event::Accepted)
                out.push_back(r.result);
        return out;
    }

    // Reads the journal itself rather than the recorder, so it gives the VSY lines without thread
    // starts or program runs among them.
    std::vector<std::string> vsy_lines() const {
        std::vector<std::string> out;
        for (const auto& e : suite::journal().entries())
            if (e.kind == suite::Entry::Kind::Vsy)
                out.push_back(e.line());
        return out;
    }

    // The starts of the administration program, each as its argument vector.
    std::vector<std::vector<std::string>> tovak_starts(std::size_t expected) {
        const std::string log = dir_->file("tovak.log");
        // The program runs as a process of its own and may write its log after the window has
        // closed, so the log is polled for up to ten seconds.
        auto until = std::chrono::steady_clock::now() + 10s;
        std::vector<std::vector<std::string>> out;
        // Each pass reads the whole log afresh. A record still being written lacks its "end" line
        // and is left out until a later pass finds it complete.
        for (;;) {
            out.clear();
            std::ifstream in(log, std::ios::binary);
            std::string line;
            std::vector<std::string> argv;
            bool inside = false;
            while (std::getline(in, line)) {
                if (line == "start") {
                    inside = true;
                    argv.clear();
                } else if (line == "end" && inside) {
                    out.push_back(argv);
                    inside = false;
                } else if (inside && line.rfind("argv[", 0) == 0) {
                    // Keeps what follows the first "]=", so a line "argv[1]=,, ,," yields ",, ,,".
                    // Any later "]=" belongs to the argument.
                    argv.push_back(line.substr(line.find("]=") + 2));
                }
            }
            // Waits for enough records and for every child to be reaped, so no program is still
            // writing when this returns. More starts than expected are returned as well, and after
            // the deadline whatever is there, so callers have to check the size.
            if ((out.size() >= expected && platform::unreaped_children() == 0) ||
                std::chrono::steady_clock::now() > until)
                return out;
            std::this_thread::sleep_for(2ms);
        }
    }

    std::string temp_file(const std::string& name) const { return dir_->file(name); }

    // Declared before the registration: members are destroyed in reverse order, so the
    // registration goes first and the recorder outlives it.
    Recorder recorder;
    platform::Registration observing;
    std::vector<RecordingTreeWindow::Result> results;

  private:
    // Held by pointer because the run data can be neither copied nor assigned; a new run needs a
    // new object.
    std::unique_ptr<TreeAppData> data_;
};

// ---------------------------------------------------------------------------
// Launching from the tree list

TEST_F(TreeWindowEvents, EveryMenuEntryLaunchesWhatItStandsFor) {
    // One menu row with what a double click on it must start. A row with neither a thread nor the
    // program launches nothing, though its click is still accepted.
    struct Case {
        Row row;
        const char* caption;
        const char* thread; // the procedure started, or none
        bool program;       // the administration program is run
    };
    const Case cases[] = {
        {Administracion, "Administracion", nullptr, true},
        {ModuloDeAdministracion, "Modulo de Administracion", nullptr, true},
        {SistemaDeMultiImportacion, "Sistema de MultiImportacion", nullptr, false},
        {Transacciones, "Transacciones", nullptr, false},
        {MultiImportacion, "MultiImportacion", "BROK:TAGPSAD", false},
        {Registro, "Registro", nullptr, false},
        {TiposDeMultiImportacion, "Tipos de MultiImportacion", "BROK:BRWPSAD", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        next_run();
        // The second action runs after the double click has been handled and before the window
        // closes, so it sees the selection and visibility the launch left.
        run_window(
            {UserAction::double_click(LIST1, c.row), UserAction::run([&](platform::Window& w) {
                 EXPECT_EQ(d().QPRC.TEXTO.trim(), c.caption);
                 EXPECT_EQ(d().LOC.CHOICE, c.row);
                 EXPECT_EQ(w.selected(LIST1), c.row); // selected again
                 EXPECT_TRUE(w.visible());
             })});
        // Row 5, for example, belongs to the group handled by StartMultiImport and carries the key
        // of BROK:TAGPSAD; the number of the thread started there is the one kept in LOC.THREAD.
        auto starts = recorder.starts();
        if (c.thread) {
            ASSERT_EQ(starts.size(), 1u);
            EXPECT_EQ(starts[0].name, c.thread);
            EXPECT_EQ(starts[0].stack, 25000u);
            EXPECT_GT(starts[0].number, 0);
            EXPECT_EQ(d().LOC.THREAD, starts[0].number);
        } else {
            EXPECT_TRUE(starts.empty());
        }
        EXPECT_EQ(recorder.programs().size(), c.program ? 1u : 0u);
        if (c.program) {
            // The recorder only shows that the run was asked for. The log shows that the program
            // really started, and waiting for it keeps its record out of the next case.
            EXPECT_EQ(tovak_starts(1).size(), 1u);
        }
        EXPECT_EQ(accepted_results(LIST1), std::vector<std::uint8_t>{0});
    }
}

// LaunchEntry's dispatch on the group and the procedure key of the buffer.
TEST_F(TreeWindowEvents, DispatchComparesGroupAndKeyInAnyCase) {
    // Group and key are compared in upper case and without trailing blanks. "MultiImportacio" is
    // one letter short, so it falls through to RunAdministration, which does nothing for a key
    // other than "TOVAK".
    struct Case {
        const char* group;
        const char* key;
        const char* thread; // the procedure started, or none
        bool program;
    };
    const Case cases[] = {
        {"MultiImportacion", "BROK:TAGPSAD", "BROK:TAGPSAD", false},
        {"MULTIIMPORTACION", "BROK:BRWPSAD", "BROK:BRWPSAD", false},
        {"multiimportacion", "Brok:BrwPSAD", "BROK:BRWPSAD", false},
        {"MultiImportacion", "brok:tagpsad", "BROK:TAGPSAD", false},
        // Within the group only its two keys count.
        {"MultiImportacion", "TOVAK", nullptr, false},
        {"MultiImportacion", "MULTI:REGISTRO", nullptr, false},
        {"Dunek:BrwVSV", "DUNEK:BRWVSV", "DUNEK:BRWVSV", false},
        {"DUNEK:BRWVSV", "Dunek:BrwVSV", "DUNEK:BRWVSV", false},
        {"dunek:brwvsv", "BROK:TAGPSAD", nullptr, false},
        // Any other group runs the administration program for "TOVAK" only.
        {"Administracion", "TOVAK", nullptr, true},
        {"", "tovak", nullptr, true},
        {"MultiImportacio", "BROK:TAGPSAD", nullptr, false},
        {"Administracion", "TOVAKX", nullptr, false},
    };
    int programs = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.group) + " / " + c.key);
        recorder.clear();
        // The buffer is filled by hand and LaunchEntry called directly. No window is open here, so
        // d().window is null and the routines have to do without it.
        d().QPRC.MODULO = c.group;
        d().QPRC.PROCEDIMIENTO = c.key;
        // A marker that tells a counter reset to 0 from one that was left untouched.
        d().LOC.THREAD = 77;
        LaunchEntry(d());
        auto starts = recorder.starts();
        if (c.thread) {
            ASSERT_EQ(starts.size(), 1u);
            EXPECT_EQ(starts[0].name, c.thread);
            EXPECT_EQ(starts[0].stack, 25000u);
            EXPECT_EQ(d().LOC.THREAD, starts[0].number);
        } else {
            EXPECT_TRUE(starts.empty());
            // A group of the table sets LOC:THREAD to 0 first; the
            // administration program leaves it alone.
            bool table_group = platform::same_name(c.group, "Multiimportacion") ||
                               platform::same_name(c.group, "Dunek:BrwVSV");
            EXPECT_EQ(d().LOC.THREAD, table_group ? 0 : 77);
        }
        EXPECT_EQ(recorder.programs().size(), c.program ? 1u : 0u);
        programs += c.program ? 1 : 0;
        // Ends the thread of this case, so that the threads of all cases do not pile up.
        end_started_procedures();
    }
    // The log is not removed between these cases, so it is checked once against the total: two
    // cases run the program.
    EXPECT_EQ(tovak_starts(static_cast<std::size_t>(programs)).size(),
              static_cast<std::size_t>(programs));
}

TEST_F(TreeWindowEvents, ThreadNumberIsResetByTheGroupsRoutinesOnly) {
    std::vector<std::int32_t> seen;
    // The same action is used five times, once before the first launch and once after each of the
    // four.
    auto note = UserAction::run([&](platform::Window&) { seen.push_back(d().LOC.THREAD); });
    run_window({note, UserAction::double_click(LIST1, MultiImportacion), note,
                UserAction::double_click(LIST1, Administracion), note,
                UserAction::double_click(LIST1, Transacciones), note,
                UserAction::double_click(LIST1, Administracion), note});
    auto starts = recorder.starts();
    ASSERT_EQ(starts.size(), 1u);
    const std::int32_t n = starts[0].number;
    EXPECT_NE(n, 0);
    // Starts at 0 and becomes n with MultiImportacion. Administracion leaves n in place;
    // Transacciones starts nothing, but its group's routine resets the number to 0, and the second
    // Administracion leaves that 0 alone.
    EXPECT_EQ(seen, (std::vector<std::int32_t>{0, n, n, 0, 0}));
    EXPECT_EQ(tovak_starts(2).size(), 2u);
}

TEST_F(TreeWindowEvents, HidesAfterAStartOnlyWhenAskedTo) {
    // The value of the global, the row launched, and whether the window must be hidden afterwards.
    // Hiding needs both the "1" and a thread number other than 0.
    struct Case {
        const char* ocultaarbol;
        Row row;
        bool hides;
    };
    const Case cases[] = {
        {"1", MultiImportacion, true},
        {"1X", TiposDeMultiImportacion, true}, // only the first character counts
        {"", MultiImportacion, false},
        {"0", MultiImportacion, false},
        {"1", Transacciones, false},  // nothing started
        {"1", Administracion, false}, // a program is not a thread
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("OCULTAARBOL \"") + c.ocultaarbol + "\", row " +
                     std::to_string(c.row));
        next_run();
        // Set before the window opens: HideAfterStart looks at the run's own LOC.HIDETREE, which
        // follows this global.
        kd71::GUA.OCULTAARBOL = c.ocultaarbol;
        bool visible = true;
        run_window({UserAction::double_click(LIST1, c.row),
                    UserAction::run([&](platform::Window& w) { visible = w.visible(); })});
        EXPECT_EQ(visible, !c.hides);
        // Both notes go to thread 1. The second, sent by HideAfterStart, has code 2 and carries
        // the new thread's number, so it must appear in the hiding cases and in no other.
        std::vector<Recorder::Note> expected{{1, 1, 0}}; // set-up done
        if (c.hides)
            expected.push_back({1, 2, d().LOC.THREAD});
        EXPECT_EQ(recorder.notes(), expected);
        if (c.row == MultiImportacion || c.row == TiposDeMultiImportacion) {
            EXPECT_NE(d().LOC.THREAD, 0); // kept whether or not the window hides
        }
        // Waits for the program to finish its record, since next_run is about to remove the log.
        if (c.row == Administracion)
            tovak_starts(1);
    }
}

TEST_F(TreeWindowEvents, FailedThreadStartNeitherHidesNorNotifies) {
    kd71::GUA.OCULTAARBOL = "1";
    // The gate makes the start fail. The attempt is still observed, but start returns 0, and
    // HideAfterStart then does nothing even though hiding was asked for.
    platform::set_thread_start_gate([] { return false; });
    // Starts as false so that the check below also proves that the second action ran.
    bool visible = false;
    run_window({UserAction::double_click(LIST1, MultiImportacion),
                UserAction::run([&](platform::Window& w) { visible = w.visible(); })});
    auto starts = recorder.starts();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].name, "BROK:TAGPSAD");
    EXPECT_EQ(starts[0].number, 0);
    EXPECT_EQ(d().LOC.THREAD, 0);
    EXPECT_TRUE(visible);
    EXPECT_EQ(recorder.notes(), (std::vector<Recorder::Note>{{1, 1, 0}}));
}

TEST_F(TreeWindowEvents, AcceptingTheListWithoutARowLaunchesNothing) {
    // Serves as a tell-tale: with this driver LaunchEntry writes VSY lines before it looks at the
    // group, so even a launch that starts nothing would leave a trace.
    kd71::set_vsy_driver("ORACLE");
    run_window({UserAction::run([](platform::Window& w) {
                    ASSERT_EQ(w.selected(LIST1), 0);
                    // Posted directly, because a double click would bring a selected row with it.
                    // The answer expected is 5, where an accepted row gives 0.
                    w.post(platform::Event::Accepted, LIST1);
                }),
                UserAction::run([](platform::Window& w) { EXPECT_EQ(w.selected(LIST1), 0); })});
    EXPECT_EQ(accepted_results(LIST1), std::vector<std::uint8_t>{5});
    EXPECT_TRUE(vsy_lines().empty()); // LaunchEntry was not reached
    EXPECT_TRUE(recorder.starts().empty());
    EXPECT_TRUE(recorder.programs().empty());
}

// ---------------------------------------------------------------------------
// The administration program's command line

TEST_F(TreeWindowEvents, AdministrationCommandLineWithEmptyValues) {
    // All five values empty: user, password, the blank GUA:PASO, group, company.
    run_window(
        {UserAction::double_click(LIST1, Administracion), UserAction::run([&](platform::Window&) {
             EXPECT_EQ(d().LOC.PROGRAM, "Tovak.exe");
             // Five values are joined by four commas. Only the third is not empty but one blank,
             // which gives ",, ,,", and the command field is padded to its 255 characters.
             EXPECT_EQ(d().LOC.COMMAND.view(), padded("Tovak.exe ,, ,,", 255));
         })});
    auto starts = tovak_starts(1);
    ASSERT_EQ(starts.size(), 1u);
    // The program receives its name and a single argument: the command line after the first 10
    // characters, without the padding.
    EXPECT_EQ(starts[0], (std::vector<std::string>{"Tovak.exe", ",, ,,"}));
}

// A command line that would be cut at 255 characters would hand the program
// a cut password and its tail as group and company: nothing is started and
// the user is told in one box. A line of exactly 255 characters still runs.
TEST_F(TreeWindowEvents, AdministrationDataThatDoNotFitStartNothing) {
    // Only the user name varies in length. At 232 characters the line has 10 + 232 + 13 = 255 and
    // fits; at 233 it has 256 and must be refused, at 240 it has 263.
    struct Case {
        const char* name;
        std::size_t user_length;
        bool starts;
    };
    // "Tovak.exe " is 10 characters, ",clave,3,GG,C" another 13.
    const Case cases[] = {
        {"exactly 255", 255 - 10 - 13, true},
        {"one more", 255 - 10 - 13 + 1, false},
        {"far beyond", 240, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh display for each case, so that boxes and unused answers of the one before are
        // gone. The log is kept, which works because only the first case starts the program.
        display = platform::install_headless();
        recorder.clear();
        kd71::GLO.USUARIO = std::string(c.user_length, 'u');
        kd71::GLO.PASSWORD = "clave";
        kd71::GUA.PASO = "3";
        kd71::GLO.GRUPO = "GG";
        kd71::GLO.COMPANIA = "C";
        const std::string params = kd71::GLO.USUARIO + ",clave,3,GG,C";
        // An answer is queued only where a box is expected; the case that fits must show none.
        if (!c.starts)
            display->answer(platform::ButtonOk);
        run_window({UserAction::double_click(LIST1, ModuloDeAdministracion)});
        EXPECT_EQ(recorder.programs().size(), c.starts ? 1u : 0u);
        auto boxes = display->boxes();
        if (c.starts) {
            EXPECT_TRUE(boxes.empty());
            auto starts = tovak_starts(1);
            ASSERT_EQ(starts.size(), 1u);
            EXPECT_EQ(starts[0], (std::vector<std::string>{"Tovak.exe", params}));
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].box.text, "Los datos de la sesi\xF3n son demasiado largos para el "
                                         "programa de administraci\xF3n.");
            EXPECT_EQ(boxes[0].box.buttons, platform::ButtonOk);
        }
    }
}

TEST_F(TreeWindowEvents, PasswordReachesTheProgramUnchangedAndRunsNothingElse) {
    // Three files that would appear if a shell read the command line: one command stands behind a
    // semicolon, one in $( ) and one in backquotes. The password's last letter is appended
    // separately because "e" is a hex digit and would be read as part of the escape \xF1.
    const std::string victim1 = temp_file("victim1"), victim2 = temp_file("victim2"),
                      victim3 = temp_file("victim3");
    // Windows-1252, as the suite keeps it: "ñ" is one byte.
    const std::string password = "p;touch " + victim1 + "&x|y$(touch " + victim2 +
                                 ")'q\"r s`touch " + victim3 + "` \xF1" + "e";
    kd71::GLO.USUARIO = "ana";
    kd71::GLO.PASSWORD = password;
    kd71::GUA.PASO = " ";
    kd71::GLO.GRUPO = "ADM";
    kd71::GLO.COMPANIA = "Empresa S.A.";
    const std::string params = "ana," + password + ", ,ADM,Empresa S.A.";
    // Counts the 10 characters of "Tovak.exe " as well. With a longer temporary path the program
    // would not be started, and the checks below would say nothing about the password.
    ASSERT_LT(params.size() + 10, 255u);

    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    run_window({UserAction::double_click(LIST1, Administracion)});
    // Called before the captures end, so output written up to the end of the program is included.
    auto starts = tovak_starts(1);
    std::string out = ::testing::internal::GetCapturedStdout();
    std::string err = ::testing::internal::GetCapturedStderr();

    ASSERT_EQ(starts.size(), 1u); // one program, started once
    // The suite holds Windows-1252 while the argument is passed as UTF-8, so the one byte \xF1
    // arrives as two. Everything else in the password must come through character by character.
    EXPECT_EQ(starts[0], (std::vector<std::string>{"Tovak.exe", platform::cp1252_to_utf8(params)}));
    EXPECT_FALSE(fs::exists(victim1));
    EXPECT_FALSE(fs::exists(victim2));
    EXPECT_FALSE(fs::exists(victim3));
    // The password is neither printed nor journalled.
    const std::string secret = "x|y$(touch";
    // Looks for a piece from the middle of the password, so that a print with its beginning or end
    // cut off would be found too.
    EXPECT_EQ(out.find(secret), std::string::npos);
    EXPECT_EQ(err.find(secret), std::string::npos);
    for (const auto& line : suite::journal().lines())
        EXPECT_EQ(line.find(secret), std::string::npos) << line;
}

// ---------------------------------------------------------------------------
// The session statement to VSY

TEST_F(TreeWindowEvents, OracleDriverGetsTheStatementBeforeEveryLaunch) {
    // The driver name is compared in upper case without trailing blanks. Leading blanks count, so
    // " ORACLE" is a different driver, as is "ORACLE8". The result of opening is not looked at, so
    // a failed open changes nothing in the sequence.
    struct Case {
        const char* driver;
        bool oracle;
        bool open_fails;
    };
    const Case cases[] = {
        {"Oracle   ", true, false}, {"ORACLE", true, false},
        {"oracle", true, false},    {"ORACLE", true, true}, // a failed open still sends and closes
        {"", false, false},         {"SQLITE", false, false},
        {" ORACLE", false, false},  {"ORACLE8", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("driver \"") + c.driver + "\"");
        next_run();
        kd71::set_vsy_driver(c.driver);
        kd71::set_vsy_open_fails(c.open_fails);
        // One that starts nothing, one that starts a thread, one that runs the program.
        run_window({UserAction::double_click(LIST1, Transacciones),
                    UserAction::double_click(LIST1, MultiImportacion),
                    UserAction::double_click(LIST1, Administracion)});
        // The VSY lines of one launch, or nothing for other drivers. They come before the launch
        // itself and also for the row that starts nothing, so an Oracle case gives 3 + 4 + 4 = 11
        // entries and any other case 2.
        std::vector<std::string> step;
        if (c.oracle)
            step = {kVsyOpen, kVsySend, kVsyClose};
        std::vector<std::string> expected = step;
        expected.insert(expected.end(), step.begin(), step.end());
        expected.push_back("thread BROK:TAGPSAD");
        expected.insert(expected.end(), step.begin(), step.end());
        expected.push_back("program Tovak.exe");
        EXPECT_EQ(recorder.sequence(), expected);
        // Lets the program complete its record before the next case removes the log.
        tovak_starts(1);
    }
}

TEST_F(TreeWindowEvents, SalirDriverClosesTheWindowInsteadOfSending) {
    kd71::set_vsy_driver("Salir  ");
    bool went_on = false;
    // No close is added by run_window here. The scripted close at the end is reached only if the
    // posted one does not end the window, so the run stops either way and went_on tells which
    // happened.
    run_window({UserAction::double_click(LIST1, Transacciones),
                UserAction::run([&](platform::Window&) { went_on = true; }), UserAction::close()},
               false);
    EXPECT_FALSE(went_on); // the posted close came first
    EXPECT_TRUE(vsy_lines().empty());
    // LaunchEntry goes on to its dispatch after posting the close. Nothing starts because the key
    // of Transacciones matches no procedure of its group.
    EXPECT_TRUE(recorder.starts().empty());
}

// ---------------------------------------------------------------------------
// Search

TEST_F(TreeWindowEvents, SearchFindsCaptionsBelowTheSelection) {
    // One search from a given selection. The answers are used up in order, one for each not-found
    // question, so both lists must have the same length.
    struct Case {
        const char* name;
        std::int32_t start_row; // selected before the search; 0 for none
        bool exact;
        const char* text;
        std::vector<platform::Button> answers;
        std::int32_t hit;                   // row selected at the end
        const char* find_after;             // LOC:FIND at the end
        std::vector<std::string> questions; // texts of the not-found questions
    };
    // The full question for a text, which is shown as typed, with leading blanks and in its own
    // case.
    auto not_found = [](const std::string& text) {
        return "'" + text + "' not found.\r\n\r\nContinue search from beginning?";
    };
    // A search begins below the selected row, and a Yes starts it over at row 1. For
    // "ADMINISTRACION" from row 1, exact, rows 2 to 7 do not match and the question comes; after
    // Yes row 1 is the hit. For "nada" from row 3 two Yes answers give two full searches, and No
    // then leaves row 1 selected.
    const Case cases[] = {
        {"part match skips the selected row",
         1,
         false,
         "admin",
         {},
         2,
         "Modulo de Administracion",
         {}},
        {"no selection starts at row 1", 0, false, "admin", {}, 1, "Administracion", {}},
        {"exact match from the beginning after Yes",
         1,
         true,
         "ADMINISTRACION",
         {platform::ButtonYes},
         1,
         "Administracion",
         {not_found("ADMINISTRACION")}},
        {"a row in a closed branch", 1, false, "tipos", {}, 7, "Tipos de MultiImportacion", {}},
        {"leading blanks count in an exact search",
         1,
         true,
         "  Registro",
         {platform::ButtonNo},
         1,
         "  Registro",
         {not_found("  Registro")}},
        {"leading blanks count in a part search",
         1,
         false,
         "  Registro",
         {platform::ButtonNo},
         1,
         "  Registro",
         {not_found("  Registro")}},
        {"trailing blanks never count", 1, true, "Registro    ", {}, 6, "Registro", {}},
        {"case does not count, exact", 1, true, "rEgIsTrO", {}, 6, "Registro", {}},
        {"case does not count, part", 1, false, "mULTI", {}, 3, "Sistema de MultiImportacion", {}},
        {"the last row selected asks at once",
         7,
         false,
         "Tipos de MultiImportacion",
         {platform::ButtonNo},
         7,
         "Tipos de MultiImportacion",
         {not_found("Tipos de MultiImportacion")}},
        {"each Yes searches everything again",
         3,
         false,
         "nada",
         {platform::ButtonYes, platform::ButtonYes, platform::ButtonNo},
         1,
         "nada",
         {not_found("nada"), not_found("nada"), not_found("nada")}},
        {"the question shows the text as typed",
         1,
         false,
         "NoHay",
         {platform::ButtonNo},
         1,
         "NoHay",
         {not_found("NoHay")}},
        {"a blank text does nothing", 2, false, "   ", {}, 2, "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        next_run();
        display = platform::install_headless();
        for (auto a : c.answers)
            display->answer(a);
        std::vector<UserAction> actions;
        // With start row 0 nothing is selected, and the search then covers row 1 as well.
        if (c.start_row)
            actions.push_back(UserAction::select(LIST1, c.start_row));
        if (c.exact)
            actions.push_back(UserAction::check(LOC_EXACT, true));
        actions.push_back(UserAction::type(LOC_FIND, c.text));
        actions.push_back(UserAction::accept(LOC_FIND));
        actions.push_back(UserAction::run([&](platform::Window& w) {
            EXPECT_EQ(w.selected(LIST1), c.hit);
            EXPECT_EQ(d().LOC.FIND.trim(), c.find_after);
            EXPECT_EQ(levels(), kClosedLevels); // no branch opened or closed
            // Limited to searches that found a row without asking and moved the selection; a
            // search ending where it began need not have scrolled the list.
            if (c.questions.empty() && c.hit != c.start_row) {
                // The hit is the list's first visible row, and the list
                // reaches down to one unit above the window's bottom.
                auto v = w.view();
                // Controls are numbered from 1 and the vector is indexed from 0, hence the
                // subtraction.
                EXPECT_EQ(v.controls[LIST1 - 1].top_row, c.hit);
                // Window height 361, list top 61 and one unit left free give 299. This is more
                // than the 272 that resizing to the same height gives, so a hit sets the list's
                // height anew.
                EXPECT_EQ(w.height(LIST1), 361 - 61 - 1);
                EXPECT_EQ(d().LOC.ROW, c.hit);
                EXPECT_EQ(d().TreeQueue.position(), c.hit);
            }
            // Only searches that ended with No are meant: after a Yes that leads to a hit, the
            // buffer holds the hit.
            if (!c.answers.empty() && c.answers.back() == platform::ButtonNo) {
                // A miss leaves the last row examined in the record buffer.
                EXPECT_EQ(d().TreeQueue.position(), TiposDeMultiImportacion);
                EXPECT_EQ(d().QPRC.TEXTO.trim(), "Tipos de MultiImportacion");
            }
        }));
        run_window(std::move(actions));
        auto boxes = display->boxes();
        // Must hold before the loop, which uses the same index for both lists.
        ASSERT_EQ(boxes.size(), c.questions.size());
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            EXPECT_EQ(boxes[i].box.text, c.questions[i]);
            EXPECT_EQ(boxes[i].box.caption, "Search results");
            EXPECT_EQ(boxes[i].box.icon, platform::Icon::Question);
            EXPECT_EQ(boxes[i].box.buttons, platform::ButtonYes | platform::ButtonNo);
            EXPECT_EQ(boxes[i].box.default_button, platform::ButtonNone);
            EXPECT_EQ(boxes[i].box.extra, 0);
        }
        EXPECT_TRUE(display->failures().empty());
    }
}

TEST_F(TreeWindowEvents, SearchAgainAfterAHitFindsTheNextOrAsks) {
    display->answer(platform::ButtonNo);
    std::vector<std::int32_t> hits;
    auto note = UserAction::run([&](platform::Window& w) { hits.push_back(w.selected(LIST1)); });
    // Each hit replaces the text in the search field with the caption found, so "multi" has to be
    // typed again for each further search.
    run_window({UserAction::select(LIST1, Administracion), UserAction::type(LOC_FIND, "multi"),
                UserAction::accept(LOC_FIND), note,
                // Each new text searches below the last hit; the last search
                // looks for the caption found, and nothing lies below row 7.
                UserAction::type(LOC_FIND, "multi"), UserAction::accept(LOC_FIND), note,
                UserAction::type(LOC_FIND, "multi"), UserAction::accept(LOC_FIND), note,
                UserAction::accept(LOC_FIND), note});
    // Below row 1 the text is first found in row 3, below that in row 5 and then in row 7, since
    // rows 4 and 6 do not contain it. The fourth search finds nothing, and No leaves the selection
    // on row 7.
    EXPECT_EQ(hits, (std::vector<std::int32_t>{3, 5, 7, 7}));
    ASSERT_EQ(display->boxes().size(), 1u);
    EXPECT_EQ(display->boxes()[0].box.text,
              "'Tipos de MultiImportacion' not found.\r\n\r\nContinue search from beginning?");
}

// Needs no window or run data: caption_match works on its arguments alone. The caption is folded
// to upper case, while the text is expected to be upper case already.
TEST(CaptionMatch, ComparesWithoutRegardToCase) {
    struct Case {
        const char* caption; // as stored, without trailing blanks
        const char* text;    // upper case
        bool exact;
        std::int32_t match;
    };
    // A part search gives the position of the first match, counted from 1, and 0 for none. "Tipos
    // de " takes 9 characters, so "MULTI" is found at 10. An exact search gives 1 or 0.
    const Case cases[] = {
        {"Tipos de MultiImportacion", "MULTI", false, 10},
        {"Tipos de MultiImportacion", "TIPOS DE MULTIIMPORTACION", false, 1},
        {"Tipos de MultiImportacion", "TIPOS DE MULTIIMPORTACION", true, 1},
        {"Tipos de MultiImportacion", "TIPOS", true, 0},
        {"Tipos de MultiImportacion", "N", false, 25},
        {"Tipos de MultiImportacion", "ON", false, 24},
        {"Tipos de MultiImportacion", "IMPORTACIONES", false, 0},
        {"Tipos", "TIPOS DE", false, 0},
        {"Registro", "  REGISTRO", false, 0},
        {"  Registro", "  REGISTRO", true, 1},
        {"Configuraci\xF3n de a\xF1os", "A\xD1OS", false, 18},
        {"\x9A\x9C\x9E\xFF", "\x8A\x8C\x8E\x9F", true, 1}, // š œ ž ÿ
        {"Multi \xF7 x", "\xF7 X", false, 7},              // ÷ has no case
        {"", "A", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.caption) + " / " + c.text);
        EXPECT_EQ(caption_match(c.caption, c.text, c.exact), c.match);
    }
}

// Typing that was queued before a Yes: its blank search runs between the Yes
// and the search from the beginning that the Yes posted.
TEST_F(TreeWindowEvents, SearchFromTheBeginningAppliesToOneRunOnly) {
    // Yes answers the question about "nada" and No the one about "admin". No third answer is
    // queued, as no further question may come up.
    display->answer(platform::ButtonYes);
    display->answer(platform::ButtonNo);
    using K = platform::Input::Kind;
    run_window({UserAction::select(LIST1, Administracion), UserAction::run([](platform::Window& w) {
                    // All four inputs are delivered within one user action, so the blank text and
                    // its accept are already waiting when the first search asks its question.
                    w.deliver({K::Text, LOC_FIND, 0, 0, "nada"});
                    w.deliver({K::Accept, LOC_FIND, 0, 0, {}});
                    w.deliver({K::Text, LOC_FIND, 0, 0, "   "});
                    w.deliver({K::Accept, LOC_FIND, 0, 0, {}});
                }),
                UserAction::select(LIST1, ModuloDeAdministracion),
                UserAction::type(LOC_FIND, "admin"), UserAction::accept(LOC_FIND),
                UserAction::run([](platform::Window& w) {
                    // Below row 2 no caption contains "admin", so the search asks, and No leaves
                    // the selection in place. Had the start from row 1 stayed in force, row 1
                    // would have been found without a question.
                    EXPECT_EQ(w.selected(LIST1), ModuloDeAdministracion);
                })});
    auto boxes = display->boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].box.text, "'admin' not found.\r\n\r\nContinue search from beginning?");
}

TEST_F(TreeWindowEvents, SearchUpperCasesSpanishLetters) {
    // The caption is changed in the table itself once the window is running, because the stored
    // menu has no accented letters. In the typed text \xD3 and \xD1 stand for the caption's \xF3
    // and \xF1, and the exact search has to treat them as equal.
    run_window({UserAction::run([&](platform::Window&) {
                    d().TreeQueue.row(Transacciones).TEXTO = "Configuraci\xF3n de a\xF1os";
                }),
                UserAction::select(LIST1, Administracion), UserAction::check(LOC_EXACT, true),
                UserAction::type(LOC_FIND, "CONFIGURACI\xD3N DE A\xD1OS"),
                UserAction::accept(LOC_FIND), UserAction::run([](platform::Window& w) {
                    EXPECT_EQ(w.selected(LIST1), Transacciones);
                })});
    EXPECT_TRUE(display->boxes().empty());
}

// ---------------------------------------------------------------------------
// Window events

TEST_F(TreeWindowEvents, ResizingFitsTheTreeList) {
    // A window size and the list size it must give. The list is 9 narrower and 89 lower than the
    // window, so 300 by 400 gives 291 by 311. At height 80 the difference would be -9, and the
    // height stops at 0.
    struct Size {
        int w, h, list_w, list_h;
    };
    const Size sizes[] = {{229, 361, 220, 272},
                          {300, 400, 291, 311},
                          {120, 100, 111, 11},
                          {100, 80, 91, 0}}; // a window lower than the list's top: no list
    std::vector<UserAction> actions;
    for (const auto& s : sizes) {
        actions.push_back(UserAction::resize(s.w, s.h));
        // The size is captured by value, because the actions run after the loop has ended and its
        // reference is gone. The trace is set inside the action for the same reason.
        actions.push_back(UserAction::run([s](platform::Window& w) {
            SCOPED_TRACE(std::to_string(s.w) + " x " + std::to_string(s.h));
            EXPECT_EQ(w.width(LIST1), s.list_w);
            EXPECT_EQ(w.height(LIST1), s.list_h);
            EXPECT_EQ(w.x(LIST1), 4);
            EXPECT_EQ(w.y(LIST1), 61);
        }));
    }
    run_window(std::move(actions));
}

TEST_F(TreeWindowEvents, SuiteRefreshSetsThePropertyWhileTheFlagIsSet) {
    auto prop = [](platform::Window& w) { return w.prop(0, Prop::P7C97); };
    // Optional, because a property that was never set has no value, which differs from one set to
    // "0".
    std::vector<std::optional<std::string>> seen;
    auto note = UserAction::run([&](platform::Window& w) { seen.push_back(prop(w)); });
    auto post = UserAction::run([](platform::Window& w) { w.post(SuiteEvent::Refresh); });
    run_window({post, note, UserAction::run([](platform::Window& w) {
                    kd71::GLO.GLO_QVARIA.FLAG = -3;
                    w.post(SuiteEvent::Refresh);
                }),
                note, UserAction::run([](platform::Window& w) {
                    w.set_prop(0, Prop::P7C97, std::int64_t{0});
                    w.post(SuiteEvent::Refresh);
                }),
                note, UserAction::run([](platform::Window& w) {
                    kd71::GLO.GLO_QVARIA.FLAG = 0;
                    w.set_prop(0, Prop::P7C97, std::int64_t{0});
                    w.post(SuiteEvent::Refresh);
                }),
                note});
    // With the flag at 0 the first refresh sets nothing. At -3, as any value other than 0 would,
    // it gives "1", and does so again after the property was put back to 0. With the flag cleared,
    // the last refresh leaves the "0" in place.
    EXPECT_EQ(seen, (std::vector<std::optional<std::string>>{std::nullopt, "1", "1", "0"}));
}

TEST_F(TreeWindowEvents, ShowAgainShowsAndRedisplays) {
    std::uint64_t before = 0;
    auto show_again = UserAction::run([&](platform::Window& w) {
        // Taken in the same action that posts the event, so the increase seen by the next action
        // comes after this point.
        before = w.redisplay_count();
        w.post(SuiteEvent::ShowAgain);
    });
    auto shown = UserAction::run([&](platform::Window& w) {
        EXPECT_TRUE(w.visible());
        EXPECT_GT(w.redisplay_count(), before);
    });
    run_window({show_again, shown, // while visible
                UserAction::press(BUTTON4),
                UserAction::run([](platform::Window& w) { EXPECT_FALSE(w.visible()); }), show_again,
                shown});
    // The one hide in the script accounts for the second note; showing the window again notifies
    // nobody.
    EXPECT_EQ(recorder.notes(), (std::vector<Recorder::Note>{{1, 1, 0}, {1, 2, 0}}));
}

TEST_F(TreeWindowEvents, HideButtonNotifiesTheLastThread) {
    bool visible = true;
    run_window({UserAction::press(BUTTON4),
                UserAction::run([&](platform::Window& w) { visible = w.visible(); })});
    EXPECT_FALSE(visible);
    // Before any launch the parameter is 0.
    EXPECT_EQ(recorder.notes(), (std::vector<Recorder::Note>{{1, 1, 0}, {1, 2, 0}}));

    // In this run a thread is started first. Hiding after a start is not asked for, so the single
    // note with code 2 comes from the button, and its parameter is the number of that thread.
    next_run();
    run_window(
        {UserAction::double_click(LIST1, TiposDeMultiImportacion), UserAction::press(BUTTON4)});
    ASSERT_EQ(recorder.starts().size(), 1u);
    EXPECT_EQ(recorder.notes(),
              (std::vector<Recorder::Note>{{1, 1, 0}, {1, 2, recorder.starts()[0].number}}));
}

TEST_F(TreeWindowEvents, SupportKeyPassesTheWindowsProcedure) {
    // Differs from the module's own name, so the call shows which argument comes from this global;
    // there it is padded to 12 characters.
    kd71::GUA.APLICACION = "NOMINA";
    run_window({UserAction::select(LIST1, TiposDeMultiImportacion),
                UserAction::key(platform::Key::AltF11), UserAction::select(LIST1, Registro),
                UserAction::key(platform::Key::AltF11)});
    const std::string call =
        "call GUA71:O_TRAERTF \"Kesto:TreeApp\" \"KESTO\" \"NOMINA      \" \"Kesto_TreeApp\"";
    // Two different rows are selected before the two key presses, yet the call names the window's
    // procedure and not that of the selected row.
    EXPECT_EQ(suite::journal().calls("GUA71").back(), call);
    int count = 0;
    // Counted by prefix, because opening the window makes other calls to GUA71 as well.
    for (const auto& l : suite::journal().calls("GUA71"))
        count += l.rfind("call GUA71:O_TRAERTF", 0) == 0 ? 1 : 0;
    EXPECT_EQ(count, 2);
    EXPECT_EQ(d().LOC.SAFENAME.trim(), "Kesto_TreeApp");
}

TEST_F(TreeWindowEvents, AccessDefinitionKey) {
    // The answer given in the box and what must follow: asks means that the user's right to the
    // dialog is looked up, dialog that it is then opened. The event result is 0 when the dialog
    // was opened and 5 otherwise.
    struct Case {
        const char* name;
        std::optional<platform::Button> answer; // none: Enter at once
        const char* cnfopcion;
        bool allowed;                 // O_VERIFI's answer for "GUA045"
        const char* control_settings; // the second LEERSPR answer
        bool asks, dialog;
        std::uint8_t result;
    };
    const Case cases[] = {
        {"Cancel", platform::ButtonCancel, "7.10 ", true, "1", false, false, 5},
        {"Enter takes Cancel", std::nullopt, "", true, "1", false, false, 5},
        {"Yes, refused", platform::ButtonYes, "", false, "1", true, false, 5},
        {"Yes, allowed", platform::ButtonYes, "2024.1", true, "1", true, true, 0},
        {"Yes, allowed, no control rights", platform::ButtonYes, "", true, "0", true, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        next_run();
        display = platform::install_headless();
        // Without a queued answer the box takes its default button, Cancel, which is the case of
        // pressing Enter at once.
        if (c.answer)
            display->answer(*c.answer);
        kd71::GUA.CNFOPCION = c.cnfopcion;
        // Set after next_run, which starts the provider's procedure settings over.
        provider->set_verify("GUA045", c.allowed);
        provider->set_procedure_setting("1", c.control_settings);
        run_window(
            {UserAction::select(LIST1, MultiImportacion), UserAction::run([](platform::Window&) {
                 // Set to another procedure while the window is open, so that a later value must
                 // come from the key's handling. Clearing the journal drops the calls made while
                 // opening.
                 kd71::GUA.PROCESO = "Otro:Proceso";
                 suite::journal().clear();
             }),
             UserAction::key(platform::Key::AltF12), UserAction::run([&](platform::Window&) {
                 // The procedure is stored as soon as the user says Yes, even if the right to the
                 // dialog is then refused. An empty optional compares unequal to ButtonYes and so
                 // counts as no Yes.
                 EXPECT_EQ(kd71::GUA.PROCESO.trim(),
                           c.answer == platform::ButtonYes ? "Kesto:TreeApp" : "Otro:Proceso");
             })});
        auto boxes = display->boxes();
        ASSERT_EQ(boxes.size(), 1u);
        const auto& box = boxes[0].box;
        EXPECT_EQ(box.text, "Define Seguridad en KESTO| para el Procedimiento :| ? Kesto:TreeApp");
        // Trailing blanks of the version are dropped, so "7.10 " ends the caption as "7.10". With
        // an empty version the caption keeps the blank after VERSION.
        EXPECT_EQ(box.caption, "KESTO VERSION " + std::string(platform::trim_right(c.cnfopcion)));
        EXPECT_EQ(box.icon, platform::Icon::Exclamation);
        EXPECT_EQ(box.buttons, platform::ButtonYes | platform::ButtonCancel);
        EXPECT_EQ(box.default_button, platform::ButtonCancel);
        EXPECT_EQ(box.extra, 2);

        std::vector<std::string> calls;
        for (const auto& l : suite::journal().calls("GUA71"))
            calls.push_back(l);
        // The right is looked up before the dialog opens, and a refusal ends the list after the
        // first call. Without a Yes the list stays empty: no call is made at all.
        std::vector<std::string> expected;
        if (c.asks)
            expected.push_back(
                std::string("call GUA71:O_VERIFI \"GUA045\" \"KESTO       \" \"ana\" -> ") +
                (c.allowed ? "1" : "0"));
        if (c.dialog)
            expected.push_back("call GUA71:GUA045 ctl=[\"?Button1\",\"?Button7\",\"?Button8\","
                               "\"?Button4\",\"?loc:find\"] cmp=[]");
        EXPECT_EQ(calls, expected);

        std::vector<std::uint8_t> alert_results;
        // Filtered by key as well as event, so the result of the one Alt+F12 is left even if other
        // alerts were recorded.
        for (const auto& r : results)
            if (r.event == platform::Event::AlertKey && r.key == platform::Key::AltF12)
                alert_results.push_back(r.result);
        EXPECT_EQ(alert_results, std::vector<std::uint8_t>{c.result});
    }
}

TEST_F(TreeWindowEvents, UserDefinedItemsButtonStartsABrowseEachTime) {
    // Starts at a value that is no thread number, so the last check also shows that the closing
    // action ran.
    std::int32_t thread_after = -1;
    run_window({UserAction::double_click(LIST1, MultiImportacion), UserAction::press(BUTTON1),
                UserAction::press(BUTTON1),
                UserAction::run([&](platform::Window&) { thread_after = d().LOC.THREAD; })});
    auto starts = recorder.starts();
    ASSERT_EQ(starts.size(), 3u);
    EXPECT_EQ(starts[0].name, "BROK:TAGPSAD");
    for (std::size_t i : {1u, 2u}) {
        EXPECT_EQ(starts[i].name, "DUNEK:BRWBAT");
        EXPECT_EQ(starts[i].stack, 25000u);
        EXPECT_GT(starts[i].number, 0);
    }
    // Each press starts a thread of its own; a browse that is already running is not reused.
    EXPECT_NE(starts[1].number, starts[2].number);
    EXPECT_EQ(thread_after, starts[0].number); // the browses are not stored
}

TEST_F(TreeWindowEvents, ChoosingInTheDropDownSelectsAndLaunchesOnlyWhenExact) {
    for (bool exact : {false, true}) {
        // The exact box, which otherwise governs the search, also decides whether a choice in the
        // drop-down launches the row.
        SCOPED_TRACE(exact ? "exact" : "not exact");
        next_run();
        std::vector<UserAction> actions;
        if (exact)
            actions.push_back(UserAction::check(LOC_EXACT, true));
        actions.push_back(UserAction::choose(LIST2, TiposDeMultiImportacion));
        actions.push_back(UserAction::run([&](platform::Window& w) {
            // Choosing opens every branch, as row 7 lies in one that is closed when the window
            // opens.
            EXPECT_EQ(levels(), kOpenLevels);
            EXPECT_EQ(w.selected(LIST1), TiposDeMultiImportacion);
            EXPECT_EQ(d().QPRC.TEXTO.trim(), "Tipos de MultiImportacion");
        }));
        run_window(std::move(actions));
        EXPECT_EQ(recorder.start_names(),
                  exact ? std::vector<std::string>{"BROK:BRWPSAD"} : std::vector<std::string>{});
        // The launch goes through an accept of the tree list, so exactly one is recorded when the
        // box is checked and none when it is not.
        EXPECT_EQ(accepted_results(LIST1).size(), exact ? 1u : 0u);
    }
}

TEST_F(TreeWindowEvents, SelectingARowShowsItsCaptionInTheSearchField) {
    run_window({UserAction::type(LOC_FIND, "algo escrito"), UserAction::select(LIST1, Registro),
                UserAction::run([&](platform::Window& w) {
                    EXPECT_EQ(d().LOC.FIND.trim(), "Registro");
                    EXPECT_EQ(d().LOC.ROW, Registro);
                    // The control's own value is compared besides LOC.FIND, since the variable
                    // could change without the field being redisplayed.
                    EXPECT_EQ(platform::trim_right(w.view().controls[LOC_FIND - 1].value),
                              "Registro");
                })});
}

TEST_F(TreeWindowEvents, BranchEventsSetTheBufferIconWithoutWritingBack) {
    std::vector<std::int32_t> icons;
    std::int32_t row_icon = -1;
    std::uint64_t redisplays = 0;
    // Moves the reference count forward at each use, so both the opening and the closing have to
    // cause a redisplay of their own.
    auto note = UserAction::run([&](platform::Window& w) {
        icons.push_back(d().QPRC.ICONO);
        EXPECT_GT(w.redisplay_count(), redisplays);
        redisplays = w.redisplay_count();
    });
    run_window({UserAction::run([&](platform::Window& w) {
                    row_icon = d().TreeQueue.at(SistemaDeMultiImportacion).ICONO;
                    redisplays = w.redisplay_count();
                }),
                UserAction::toggle(LIST1, SistemaDeMultiImportacion), note,
                UserAction::toggle(LIST1, SistemaDeMultiImportacion), note,
                UserAction::run([&](platform::Window&) {
                    // The branch events change only the record buffer and do not put it back, so
                    // the table row keeps the icon it had before the first toggle.
                    EXPECT_EQ(d().TreeQueue.at(SistemaDeMultiImportacion).ICONO, row_icon);
                })});
    // The branch is closed at the start: the first toggle opens it and gives 99, the second closes
    // it and gives 98.
    EXPECT_EQ(icons, (std::vector<std::int32_t>{99, 98}));
}

TEST_F(TreeWindowEvents, ExpandAndCollapseButtons) {
    run_window({UserAction::select(LIST1, Registro), UserAction::key(platform::Key::alt('e')),
                UserAction::run([&](platform::Window&) {
                    EXPECT_EQ(levels(), kOpenLevels);
                    // ExpandAll by itself ends on the last row and leaves LOC.ROW alone, so the
                    // window's handling of the key must be what returns to row 1. Row 6 is
                    // selected beforehand to make that visible.
                    EXPECT_EQ(d().LOC.ROW, 1);
                    EXPECT_EQ(d().QPRC.TEXTO.trim(), "Administracion");
                }),
                UserAction::press(BUTTON8),
                UserAction::run([&](platform::Window&) { EXPECT_EQ(levels(), kClosedLevels); })});
}

// The window procedure itself, as the host calls it.
TEST_F(TreeWindowEvents, WindowProcedureSearchesAndLaunches) {
    // The script needs its own closing action here, because run_window, which would add one, is
    // not used. The double click names no row and so takes the selected one, row 7 from the
    // search.
    display->script(TreeWindowResource,
                    {UserAction::select(LIST1, Administracion), UserAction::type(LOC_FIND, "tipos"),
                     UserAction::accept(LOC_FIND), UserAction::run([](platform::Window& w) {
                         EXPECT_EQ(w.selected(LIST1), TiposDeMultiImportacion);
                     }),
                     UserAction::double_click(LIST1), UserAction::close()});
    KESTO_TREEAPP();
    // The run keeps its own data and controller, so the fixture's data and results say nothing
    // about it; the launch is seen through the recorder.
    EXPECT_EQ(recorder.start_names(), std::vector<std::string>{"BROK:BRWPSAD"});
}

} // namespace
