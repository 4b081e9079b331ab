// A support request replayed at the help desk gives what the clerk's session
// gave: the real libkesto.so, loaded as the host loads it, runs in the
// host's main window on the offscreen Qt display and is driven through a
// fixed sequence of inputs (a search whose question is answered twice, the
// whole tree expanded, a row chosen in the drop-down list, a launch that
// hides the window until the procedure ends, a resize, Alt+F11). The
// support request that recorded it is then replayed with kesto-admin
// support replay --dump; its transcript (calls into the suite's modules,
// starts, runs, notifications, message boxes, the window's visibility and
// its dump) must be the live session's, line for line, and so must the
// replay that the rights window's support tab shows. On the file and on
// the test server. A script of another module build is refused in one line.

#include "host/host_window.h"
#include "host/rights/rights_window.h"
#include "host/running.h"
#include "host/session.h"
#include "host/store_sign_in.h"

#include "entries/loaded_module.h"
#include "platform/events.h"
#include "platform/qt/list_model.h"
#include "platform/qt/list_view.h"
#include "platform/qt/qt_display.h"
#include "platform/threads.h"
#include "platform/window.h"
#include "suite/common/journal.h"
#include "suite/gua71/windows.h"
#include "suite/rights/first_rights.h"
#include "suite/rights/rights_store.h"
#include "suite/rights/tests/test_server.h"
#include "tests/support/temp_dir.h"
#include "tools/kesto_admin/tests/admin_runner.h"
#include "tools/kesto_scenario/session.h"
#include "tools/kesto_scenario/transcript.h"
#include "tree/controls.h"
#include "window/tree_window_definition.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using platform::qt::ListView;
using platform::qt::QtDisplay;

constexpr const char* kPassword = "Adm1n-Clave-7";
constexpr const char* kStandIn = "STANDIN$BROK:BRWPSAD";

enum class Backend { File, Server };

#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// What kesto-scenario's transcript shows of a session, heard as the live
// session goes on: the same watcher on the platform and the journal.
class LiveTranscript {
  public:
    LiveTranscript()
        : file_(open_memstream(&text_, &size_)), transcript_(file_),
          watcher_(transcript_, std::this_thread::get_id()) {
        observing_ = platform::add_observer(watcher_);
        journal_ =
            suite::journal().watch([this](const suite::Entry& e) { watcher_.journal_entry(e); });
    }
    ~LiveTranscript() {
        stop();
        std::fclose(file_);
        std::free(text_);
    }
    scenario::Transcript& transcript() { return transcript_; }
    void stop() {
        journal_.reset();
        observing_.reset();
    }
    std::vector<std::string> lines() {
        std::fflush(file_);
        return split_lines(std::string(text_, size_));
    }

  private:
    char* text_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* file_;
    scenario::Transcript transcript_;
    scenario::Watcher watcher_;
    platform::Registration observing_, journal_;
};

// Thread numbers are the process's own: each is named by its order of
// appearance (T1, T2, ...) in the lines that carry one.
std::vector<std::string> with_thread_names(std::vector<std::string> lines) {
    static const std::regex numbered[] = {
        std::regex(R"(^(start \S+ stack=\d+ thread=)(\d+))"),
        std::regex(R"(^(notify thread=1 code=2 param=)(\d+))"),
        std::regex(R"(^(loc .* THREAD=)(\d+))"),
    };
    std::map<std::string, std::string> names;
    for (auto& line : lines)
        for (const auto& re : numbered) {
            std::smatch m;
            if (!std::regex_search(line, m, re) || m[2] == "0")
                continue;
            auto [it, added] = names.emplace(m[2], "T" + std::to_string(names.size() + 1));
            line = std::string(m[1]) + it->second + std::string(m.suffix());
        }
    return lines;
}

// The lines up to the end of the first dump.
std::vector<std::string> through_dump(std::vector<std::string> lines) {
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i] == "end") {
            lines.resize(i + 1);
            break;
        }
    return lines;
}

std::string differences(const std::vector<std::string>& live,
                        const std::vector<std::string>& replay) {
    std::string out;
    for (std::size_t i = 0; i < std::max(live.size(), replay.size()); ++i) {
        const std::string a = i < live.size() ? live[i] : "(none)";
        const std::string b = i < replay.size() ? replay[i] : "(none)";
        if (a != b)
            out +=
                "line " + std::to_string(i + 1) + ":\n  live:   " + a + "\n  replay: " + b + "\n";
    }
    return out;
}

bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
    return QTest::qWaitFor(done, static_cast<int>(limit.count()));
}

class SupportReplay : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "support_replay_tests";
        static char* argv[] = {name, nullptr};
        if (!qApp) {
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
            new QApplication(argc, argv);
            display_ = platform::qt::install_qt_display();
        }
        setenv("XDG_CONFIG_HOME", dir_.file("config").c_str(), 1);
        if (GetParam() == Backend::Server) {
            store_ = rights::testing::test_server_uri();
            if (store_.empty())
                GTEST_SKIP() << "no test server (KESTO_TEST_PG)";
            ASSERT_TRUE(rights::testing::reset_server_store(store_));
        } else {
            store_ = dir_.file("rights.db");
        }
        auto owner = rights::RightsStore::open_store(store_, rights::Mode::CreateIfMissing);
        ASSERT_TRUE(owner) << owner.error().message;
        ASSERT_TRUE(owner->add_user("admin", "ADM", "01", kPassword));
        ASSERT_TRUE(rights::give_first_rights(*owner, "KESTO"));
    }

    // Signs in as the administrator, as the host does.
    void sign_in() {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        std::string line = std::string(kPassword) + "\n";
        ASSERT_EQ(::write(fds[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));
        ::close(fds[1]);
        host::Options o;
        o.store = store_;
        o.password_fd = fds[0];
        host::Identity id;
        id.user = "admin";
        auto signed_in = host::sign_in_with_store(o, id);
        ::close(fds[0]);
        ASSERT_TRUE(signed_in) << signed_in.error().message;
        identity_ = signed_in->identity;
        host::sign_in(identity_, signed_in->password.view());
        host::install_rights(std::move(signed_in->store), identity_.user);
    }

    static std::shared_ptr<QtDisplay> display_;
    test_support::TempDir dir_;
    std::string store_;
    host::Identity identity_;
};
std::shared_ptr<QtDisplay> SupportReplay::display_;

QMessageBox* visible_box() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            return box;
    return nullptr;
}

// Runs `fn` on the window's own thread and waits until it has.
bool on_window_thread(platform::WindowId id, std::function<void(platform::Window&)> fn) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    if (!platform::call_in_window(id, [fn = std::move(fn), done](platform::Window& w) {
            fn(w);
            *done = true;
        }))
        return false;
    return wait_for([&] { return done->load(); });
}

TEST_P(SupportReplay, TheReplayOfTheRequestIsTheLiveSessionLineForLine) {
    ASSERT_NO_FATAL_FAILURE(sign_in());
    kesto::LoadedModule module(KESTO_MODULE);
    auto loaded = module.load();
    ASSERT_TRUE(loaded) << loaded.error().message;
    module.init(nullptr, nullptr);
    host::RunningRegistry running(platform::register_current_thread());
    LiveTranscript live;
    {
        host::HostWindow host_window(identity_, module.treeapp_entry(), running);
        host_window.record_sessions(module.build_id());
        auto& d = *display_;
        auto tree_id = [&] { return d.find_window(kesto::TreeWindowResource); };
        auto tree = [&]() -> QWidget* { return tree_id() ? d.widget_for(*tree_id()) : nullptr; };
        auto control = [&](int id) {
            return tree_id() ? d.control_widget(*tree_id(), id) : nullptr;
        };
        auto list = [&] { return qobject_cast<ListView*>(control(kesto::LIST1)); };
        auto row = [&](int n) { return list()->list_model()->index_of(n - 1); };
        auto settled = [&] { return on_window_thread(*tree_id(), [](platform::Window&) {}); };

        ASSERT_NE(host_window.open_tree(), 0);
        ASSERT_TRUE(wait_for([&] {
            return tree() && tree()->isVisible() && list() && list()->list_model()->count() == 7;
        }));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(tree()));

        // A search that finds nothing asks whether to go on from the top: yes
        // (which asks again), then no.
        auto* find = qobject_cast<QLineEdit*>(control(kesto::LOC_FIND));
        QTest::keyClicks(find, "zzz");
        QTest::keyClick(find, Qt::Key_Return);
        for (auto answer : {QMessageBox::Yes, QMessageBox::No}) {
            QMessageBox* box = nullptr;
            ASSERT_TRUE(wait_for([&] { return (box = visible_box()) != nullptr; }));
            QTest::mouseClick(box->button(answer), Qt::LeftButton);
            ASSERT_TRUE(wait_for([&] { return visible_box() != box; }));
        }
        ASSERT_TRUE(wait_for([&] { return visible_box() == nullptr; }));

        // Expand everything, then choose the last caption in the drop-down list.
        QTest::mouseClick(qobject_cast<QPushButton*>(control(kesto::BUTTON7)), Qt::LeftButton);
        auto* all = qobject_cast<QComboBox*>(control(kesto::LIST2));
        all->showPopup();
        ASSERT_TRUE(wait_for([&] { return all->view()->isVisible(); }));
        QRect r = all->view()->visualRect(all->view()->model()->index(6, 0));
        QTest::mouseClick(all->view()->viewport(), Qt::LeftButton, {}, r.center());
        ASSERT_TRUE(wait_for([&] { return list()->currentIndex() == row(7); }));
        ASSERT_TRUE(settled());

        // Launch it: the window hides until the procedure's window closes.
        const QPoint at = list()->viewport()->mapTo(tree(), list()->visualRect(row(7)).center());
        QTest::mouseDClick(tree()->windowHandle(), Qt::LeftButton, {}, at);
        ASSERT_TRUE(wait_for([&] { return d.find_window(kStandIn).has_value(); }));
        ASSERT_TRUE(wait_for([&] { return !tree()->isVisible(); }));
        platform::post(*d.find_window(kStandIn), platform::Event::CloseWindow);
        ASSERT_TRUE(wait_for([&] { return tree()->isVisible(); }));
        ASSERT_TRUE(settled());

        // A larger window, then the support request.
        tree()->resize(tree()->width() + 60, tree()->height() + 40);
        ASSERT_TRUE(settled());
        QTest::keyClick(tree(), Qt::Key_F11, Qt::AltModifier);
        ASSERT_TRUE(
            wait_for([&] { return d.find_window(gua71::SupportWindowResource).has_value(); }));
        auto support = *d.find_window(gua71::SupportWindowResource);
        auto* attach =
            qobject_cast<QCheckBox*>(d.control_widget(support, gua71::SupportWindow::Attach));
        ASSERT_NE(attach, nullptr);
        ASSERT_TRUE(wait_for([&] { return attach->isVisible(); }));
        EXPECT_TRUE(attach->isChecked());
        EXPECT_TRUE(attach->text().contains("Adjuntar lo hecho en esta ventana ("))
            << attach->text().toStdString();
        QTest::mouseClick(
            qobject_cast<QPushButton*>(d.control_widget(support, gua71::SupportWindow::Close)),
            Qt::LeftButton);
        ASSERT_TRUE(
            wait_for([&] { return !d.find_window(gua71::SupportWindowResource).has_value(); }));

        // What the window shows now, as the replay's dump shows it.
        ASSERT_TRUE(on_window_thread(*tree_id(), [&](platform::Window& w) {
            EXPECT_TRUE(
                scenario::dump_on_window_thread(live.transcript(), w, module.snapshot_entry()));
        }));
        live.stop();

        tree()->close();
        ASSERT_TRUE(wait_for([&] { return !tree_id().has_value(); }));
        host_window.close_now();
        ASSERT_TRUE(wait_for([] { return platform::running_threads() == 0; }));
    }
    host::sign_out();

    // The request the session made, with its script.
    auto owner = rights::RightsStore::open_store(store_, rights::Mode::MustExist);
    ASSERT_TRUE(owner) << owner.error().message;
    auto requests = owner->support_requests();
    ASSERT_TRUE(requests);
    ASSERT_EQ(requests->size(), 1u);
    const auto number = std::to_string(requests->front().id);
    auto script = owner->support_script(requests->front().id);
    ASSERT_TRUE(script);
    // Nothing of the session's secrets or places.
    for (const std::string& secret : {std::string(kPassword), store_, dir_.path().string()})
        EXPECT_EQ(script->find(secret), std::string::npos) << secret << " in\n" << *script;
    EXPECT_NE(script->find("set GLO:PASSWORD \"" + std::string(std::strlen(kPassword), '*') + "\""),
              std::string::npos)
        << *script;

    auto replay =
        admin_test::kesto_admin({"--store", store_, "support", "replay", number, "--dump"});
    ASSERT_EQ(replay.code, 0) << replay.err << "\nscript:\n" << *script;
    auto live_lines = with_thread_names(through_dump(live.lines()));
    auto replayed = with_thread_names(through_dump(split_lines(replay.out)));
    ASSERT_FALSE(live_lines.empty());
    EXPECT_EQ(live_lines.back(), "end");
    EXPECT_TRUE(live_lines == replayed) << differences(live_lines, replayed) << "\nscript:\n"
                                        << *script;

    // The rights window's support tab replays it the same way. Not under
    // ThreadSanitizer: the window's store worker hands each answer to the GUI
    // thread in a lambda posted through Qt's event queue, whose lock it cannot
    // see (tests/sanitizers/tsan.supp).
    if (!kThreadSanitizer) {
        auto store = rights::RightsStore::open_store(store_, rights::Mode::MustExist);
        ASSERT_TRUE(store) << store.error().message;
        host::rights_window::RightsWindow rights_window(std::move(store).value(), "KESTO");
        rights_window.show();
        rights_window.tabs()->setCurrentIndex(2);
        auto* support = rights_window.tabs()->currentWidget();
        auto* requests_view = support->findChild<QTableView*>();
        ASSERT_TRUE(wait_for([&] { return requests_view->model()->rowCount() == 1; }));
        requests_view->selectRow(0);
        QPushButton* replay_button = nullptr;
        for (auto* b : support->findChildren<QPushButton*>())
            if (b->accessibleName() == "Replay what was done in its window")
                replay_button = b;
        ASSERT_NE(replay_button, nullptr);
        replay_button->click();
        QPlainTextEdit* shown = nullptr;
        ASSERT_TRUE(wait_for([&] {
            for (auto* d : rights_window.findChildren<QDialog*>())
                if (d->isVisible() && d->windowTitle() == "Replay of support request " +
                                                              QString::fromStdString(number))
                    shown = d->findChild<QPlainTextEdit*>();
            return shown != nullptr;
        }));
        auto in_window =
            with_thread_names(through_dump(split_lines(shown->toPlainText().toStdString())));
        EXPECT_TRUE(in_window == replayed) << differences(in_window, replayed);
        rights_window.close();
    }

    // A script of another build of the module is refused in one line.
    std::string other =
        std::regex_replace(*script, std::regex("module build=\\w+"), "module build=0123abcd");
    ASSERT_TRUE(owner->set_support_script(requests->front().id, other));
    auto refused = admin_test::kesto_admin({"--store", store_, "support", "replay", number});
    EXPECT_EQ(refused.code, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
    EXPECT_NE(refused.err.find("recorded with the module of build 0123abcd"), std::string::npos)
        << refused.err;
}

std::string backend_name(const ::testing::TestParamInfo<Backend>& info) {
    return info.param == Backend::File ? "File" : "Server";
}
INSTANTIATE_TEST_SUITE_P(File, SupportReplay, ::testing::Values(Backend::File), backend_name);
INSTANTIATE_TEST_SUITE_P(Server, SupportReplay, ::testing::Values(Backend::Server), backend_name);

} // namespace
