// The host's main window in the test process: the module's windows on the
// headless display, the main window on Qt's offscreen platform. A procedure
// is named by its caption and start time while it runs and when it ends;
// the status line says what is open now; a refused user is told once, in a
// box, and "Abrir árbol" is disabled with the reason; the suite's events
// and numbers only with --developer. Also the words the window uses for
// programs that end badly, the failure boxes' remedies, the bounded
// notices, and the catalogue's singular and plural forms. With
// KESTO_SHOT_DIR set the main window, its Acerca de box and a failure's box
// are saved there as PNG pictures.

#include "host/failure_box.h"
#include "host/help_menu.h"
#include "host/host_texts.h"
#include "host/host_window.h"
#include "host/notices_list.h"
#include "host/password_dialog.h"
#include "host/store_sign_in.h"
#include "host/session.h"
#include "host/tests/qt_test_support.h"

#include "entries/kesto_entries.h"
#include "lifecycle/module.h"
#include "platform/events.h"
#include "platform/headless/headless_display.h"
#include "platform/install_paths.h"
#include "platform/process.h"
#include "platform/threads.h"
#include "platform/window.h"
#include "suite/gua71/gua71.h"
#include "suite/kd71/kd71.h"
#include "tests/support/temp_dir.h"
#include "tree/controls.h"
#include "window/tree_window_definition.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QTranslator>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <sys/wait.h>
#include <thread>

namespace {

using platform::UserAction;

using host_test::ensure_app;
using host_test::loop_until;

QStringList texts(const QListWidget& list) {
    QStringList out;
    for (int i = 0; i < list.count(); ++i)
        out << list.item(i)->text();
    return out;
}

bool any_contains(const QStringList& lines, const QString& text) {
    for (const auto& l : lines)
        if (l.contains(text))
            return true;
    return false;
}

// The first modal box the application shows from now: ON_BOX sees it, then
// it is closed with Enter's button.
void answer_next_box(std::function<void(QMessageBox&)> on_box) {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, on_box] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                timer->stop();
                timer->deleteLater();
                on_box(*box);
                box->defaultButton() ? box->defaultButton()->click() : box->accept();
                return;
            }
    });
    timer->start(10);
}

void save_shot(QWidget& w, const char* name) {
    const QString dir = qEnvironmentVariable("KESTO_SHOT_DIR");
    if (!dir.isEmpty())
        w.grab().save(dir + QLatin1Char('/') + QLatin1String(name));
}

class HostWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ensure_app();
        platform::register_current_thread();
        setenv("XDG_CONFIG_HOME", dir_.file("config").c_str(), 1);
        kesto::DefaultSettings().Init("KESTO.INI");
        display_ = platform::install_headless();
        identity_.user = "ana";
        identity_.group = "NOM";
        identity_.company = "02";
        identity_.hide_tree = "0";
        host::sign_in(identity_, "clave-de-ana");
        (void)host::take_notices();
    }
    void TearDown() override {
        EXPECT_TRUE(loop_until([] { return platform::running_threads() == 0; }));
        display_->clear_scripts();
        host::sign_out();
    }
    // A tree window's thread tells the registry its end after its window
    // has gone: the registry and the window may go only once every such
    // thread has ended.
    void end_threads() {
        EXPECT_TRUE(loop_until([] { return platform::running_threads() == 0; }))
            << platform::running_threads() << " still running";
    }
    void allow(bool everything) {
        auto p = std::make_shared<gua71::ScriptedProvider>();
        p->set_default(everything);
        gua71::install_provider(p);
    }

    test_support::TempDir dir_;
    std::shared_ptr<platform::HeadlessDisplay> display_;
    host::Identity identity_;
};

// "Tipos de MultiImportacion" launched from the tree: "En curso" names it by
// its caption and start time (no thread, no code), the notices say when it
// ended, and the status line follows what is open.
TEST_F(HostWindowTest, ProceduresAreNamedByCaptionAndTheStatusLineIsTrue) {
    allow(true);
    host::RunningRegistry running(platform::current_thread());
    host::HostWindow window(identity_, KESTO_TREEAPP, running);
    window.show();
    auto* notices = window.findChild<host::NoticesList*>();
    QListWidget* running_list = nullptr;
    for (auto* l : window.findChildren<QListWidget*>())
        if (l != notices)
            running_list = l;
    ASSERT_TRUE(notices && running_list);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("KESTO Personnel and payroll - ana"));
    EXPECT_EQ(window.status_text(), QStringLiteral("No procedure tree is open."));
    for (auto* b : window.findChildren<QPushButton*>())
        EXPECT_FALSE(b->text().contains(QLatin1String("400h"))) << "a developer's button";

    std::atomic<bool> seen{false};
    display_->script(kesto::TreeWindowResource,
                     {UserAction::key(0), UserAction::double_click(kesto::LIST1, 7)});
    display_->script("STANDIN$BROK:BRWPSAD", {UserAction::run([&](platform::Window&) {
                                                   while (!seen.load())
                                                       std::this_thread::sleep_for(
                                                           std::chrono::milliseconds(2));
                                               }),
                                               UserAction::key(platform::Key::Escape)});
    ASSERT_NE(window.open_tree(), 0);
    bool listed = loop_until([&] {
        return any_contains(texts(*running_list), QStringLiteral("Tipos de MultiImportacion, "
                                                                 "since "));
    });
    QString status = window.status_text();
    save_shot(window, "host-main-window.png");
    seen = true;
    ASSERT_TRUE(listed) << texts(*running_list).join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(status, QStringLiteral("Procedure trees open: 1. Procedures at work: 1."));
    for (const auto& line : texts(*running_list))
        EXPECT_FALSE(line.contains(QLatin1String("BROK")) || line.contains(QLatin1String("thread")))
            << line.toStdString();
    ASSERT_TRUE(loop_until([&] {
        return any_contains(texts(*notices), QStringLiteral("«Tipos de MultiImportacion» ended"));
    })) << texts(*notices).join(QLatin1Char('\n')).toStdString();
    // The tree window stays open until it is closed.
    for (const auto& w : platform::open_windows())
        if (w.resource == kesto::TreeWindowResource)
            platform::post(w.id, platform::Event::CloseWindow);
    EXPECT_TRUE(loop_until([&] {
        window.take_pending();
        return window.status_text() == QStringLiteral("No procedure tree is open.");
    })) << window.status_text().toStdString();
    for (const auto& line : texts(*notices))
        EXPECT_FALSE(line.contains(QLatin1String("thread")) || line.contains(QLatin1String("999")))
            << line.toStdString();
    window.close_now();
    end_threads();
}

// A user who may not open the tree window: one box naming the procedure
// tree, however often it is tried; "Abrir árbol" disabled with the reason.
TEST_F(HostWindowTest, ARefusedUserIsToldOnceAndTheButtonSaysWhy) {
    allow(false);
    host::RunningRegistry running(platform::current_thread());
    host::HostWindow window(identity_, KESTO_TREEAPP, running);
    window.show();
    QPushButton* open = nullptr;
    for (auto* b : window.findChildren<QPushButton*>())
        if (b->text().contains(QLatin1String("pen tree")))
            open = b;
    ASSERT_NE(open, nullptr);
    int refusals = 0;
    window.on_refusal([&](const QString&) { ++refusals; });
    ASSERT_NE(window.open_tree(), 0);
    ASSERT_TRUE(loop_until([&] { return refusals == 1; }));
    ASSERT_NE(window.open_tree(), 0);
    ASSERT_TRUE(loop_until([&] { return refusals == 2; }));
    int boxes = 0;
    QString text;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
            ++boxes;
            text = box->text();
        }
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(text, QStringLiteral("You are not allowed to open the procedure tree."));
    EXPECT_FALSE(open->isEnabled());
    EXPECT_FALSE(open->toolTip().isEmpty());
    int lines = 0;
    for (const auto& l : texts(*window.findChild<host::NoticesList*>()))
        lines += l.contains(QLatin1String("procedure tree.")) ? 1 : 0;
    EXPECT_EQ(lines, 1);
    EXPECT_EQ(window.status_text(), text);
    window.close_now();
    end_threads();
}

// With the tree opened first, the main window waits hidden for the tree
// window's first paint (another window's paint does not show it); when the
// tree is refused and never paints, the window shows with the refusal.
TEST_F(HostWindowTest, OpenedWithTheTreeTheWindowShowsAfterTheTreesFirstPaint) {
    host::RunningRegistry running(platform::current_thread());
    {
        allow(true);
        host::HostWindow window(identity_, KESTO_TREEAPP, running);
        std::atomic<bool> seen{false};
        display_->script(kesto::TreeWindowResource,
                         {UserAction::run([&seen](platform::Window&) {
                              auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                              while (!seen && std::chrono::steady_clock::now() < until)
                                  std::this_thread::yield();
                          }),
                          UserAction::close()});
        const int n = window.open_tree_then_show();
        ASSERT_NE(n, 0);
        platform::WindowId tree = 0;
        EXPECT_TRUE(loop_until([&] { return (tree = platform::thread_window(n, false)) != 0; }));
        EXPECT_FALSE(window.isVisible());
        window.window_painted(tree + 1000, nullptr);
        EXPECT_FALSE(window.isVisible());
        window.window_painted(tree, nullptr);
        EXPECT_TRUE(window.isVisible());
        seen = true;
        window.close_now();
        end_threads();
    }
    {
        allow(false);
        host::HostWindow window(identity_, KESTO_TREEAPP, running);
        ASSERT_NE(window.open_tree_then_show(), 0);
        EXPECT_TRUE(loop_until([&] { return window.isVisible(); }));
        EXPECT_TRUE(loop_until([&] { return window.status_text() == window.refusal_text(); }));
        window.close_now();
        end_threads();
    }
}

// The developer's window has the event button and shows thread numbers.
TEST_F(HostWindowTest, TheDeveloperSeesTheSuitesEventsAndNumbers) {
    allow(true);
    host::RunningRegistry running(platform::current_thread());
    host::HostWindow window(identity_, KESTO_TREEAPP, running, {true, {}});
    bool event_button = false;
    for (auto* b : window.findChildren<QPushButton*>())
        event_button = event_button || b->text().contains(QLatin1String("400h"));
    EXPECT_TRUE(event_button);
    display_->script(kesto::TreeWindowResource, {UserAction::key(0), UserAction::close()});
    int n = window.open_tree();
    ASSERT_NE(n, 0);
    auto* notices = window.findChild<host::NoticesList*>();
    EXPECT_TRUE(loop_until([&] {
        return any_contains(texts(*notices), QStringLiteral("Opening the tree on thread %1").arg(n)) &&
               any_contains(texts(*notices), QStringLiteral("The procedure tree is open."));
    })) << texts(*notices).join(QLatin1Char('\n')).toStdString();
    window.close_now();
    end_threads();
}

// A program a tree window starts that cannot run (exit code 127 here, as a
// missing library gives) or that is not there at all is told in the
// notices and in a box; one that ends well only in the notices.
TEST_F(HostWindowTest, AProgramThatCannotRunIsToldInTheNoticesAndABox) {
    allow(true);
    host::RunningRegistry running(platform::current_thread());
    host::HostWindow window(identity_, KESTO_TREEAPP, running);
    window.show();
    auto* notices = window.findChild<host::NoticesList*>();
    // As a tree window would, from a thread of its own.
    auto run_on_a_thread = [](std::string file, std::vector<std::string> args) {
        platform::start([file, args] { platform::run_program(file, args); }, 1 << 16,
                        "TEST:PROGRAM");
    };
    const struct {
        const char* name;
        std::string file;
        std::vector<std::string> args;
        const char* notice;
        bool box;
    } cases[] = {
        {"exit 127", "sh", {"-c", "exit 127"}, "Could not open the program sh (code 127).", true},
        {"not there", "kesto-no-such-program", {}, "Could not open the program "
                                                    "kesto-no-such-program.", true},
        {"a good end", "true", {}, "The program true ended (started at ", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run_on_a_thread(c.file, c.args);
        ASSERT_TRUE(loop_until([&] {
            return any_contains(texts(*notices), QString::fromUtf8(c.notice));
        })) << texts(*notices).join(QLatin1Char('\n')).toStdString();
        QMessageBox* shown = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
                shown = box;
        EXPECT_EQ(shown != nullptr, c.box);
        if (shown) {
            EXPECT_TRUE(shown->text().startsWith(QString::fromUtf8(c.notice)))
                << shown->text().toStdString();
            QPointer<QMessageBox> gone = shown; // it deletes itself when closed
            shown->close();
            EXPECT_TRUE(loop_until([&] { return gone.isNull(); }));
        }
    }
    window.close_now();
    end_threads();
}

// Cambiar contraseña: the current password checked, the two new ones the
// same and kept to the rule, each refusal said in the dialog, which stays;
// the accepted one is the store's.
TEST(PasswordDialog, ChecksTheCurrentOneAndTheRuleAndChangesItInTheStore) {
    ensure_app();
    test_support::TempDir dir;
    const std::string path = dir.file("rights.db");
    ASSERT_TRUE(host::create_store(path, "ana", "KESTO", "Clave-de-ana-1"));
    auto store = rights::RightsStore::open_store(path, rights::Mode::MustExist);
    ASSERT_TRUE(store) << store.error().message;
    host::PasswordDialog dialog(*store, "ana");
    auto fields = dialog.findChildren<QLineEdit*>();
    ASSERT_EQ(fields.size(), 3);
    auto refusal = [&] {
        for (auto* l : dialog.findChildren<QLabel*>())
            if (!l->isHidden() && l->styleSheet().contains(QLatin1String("color")))
                return l->text();
        return QString();
    };
    const struct {
        const char *current, *chosen, *repeated, *says;
    } refused[] = {
        {"Clave-de-ana-1", "Nueva-clave-2", "Nueva-clave-3", "The two passwords differ."},
        {"Clave-de-ana-1", "corta", "corta", "The password has fewer than 8 characters."},
        {"no-es-la-mia", "Nueva-clave-2", "Nueva-clave-2", "The current password is not right."},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.says);
        fields[0]->setText(QString::fromUtf8(c.current));
        fields[1]->setText(QString::fromUtf8(c.chosen));
        fields[2]->setText(QString::fromUtf8(c.repeated));
        dialog.accept();
        EXPECT_EQ(refusal(), QString::fromUtf8(c.says));
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        for (auto* f : fields)
            EXPECT_TRUE(f->text().isEmpty()) << "no password stays in a field";
    }
    EXPECT_TRUE(store->check_password("ana", "Clave-de-ana-1"));
    answer_next_box([](QMessageBox&) {});
    fields[0]->setText(QStringLiteral("Clave-de-ana-1"));
    fields[1]->setText(QStringLiteral("Nueva-clave-2"));
    fields[2]->setText(QStringLiteral("Nueva-clave-2"));
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(store->check_password("ana", "Nueva-clave-2"));
    EXPECT_FALSE(store->check_password("ana", "Clave-de-ana-1"));
}

TEST(HostTexts, ProgramsThatEndBadlyAreToldAndOthersEndPlainly) {
    const struct {
        const char* name;
        int wait_status;
        bool failed;
        const char* line;
    } cases[] = {
        {"exit 0", 0, false, "The administration program ended (started at "},
        {"exit 1", 1 << 8, false, "The administration program ended (started at "},
        {"cannot execute", 126 << 8, true, "Could not open the administration program (code 126)."},
        {"not found", 127 << 8, true, "Could not open the administration program (code 127)."},
        {"killed", SIGKILL, true, "The administration program ended unexpectedly (signal 9)."},
        {"crashed", SIGSEGV, true, "The administration program ended unexpectedly (signal 11)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Numbers no clock time can hold, so the line's start time never
        // looks like one of them.
        host::Running r{host::Running::Kind::Program, "Tovak.exe", 98765, 54321,
                        std::chrono::system_clock::now(), c.wait_status};
        EXPECT_EQ(host::program_failed(c.wait_status), c.failed);
        EXPECT_TRUE(host::ended_line(r, {}, false).startsWith(QLatin1String(c.line)))
            << host::ended_line(r, {}, false).toStdString();
        EXPECT_FALSE(host::ended_line(r, {}, false).contains(QLatin1String("98765")));
        EXPECT_FALSE(host::ended_line(r, {}, false).contains(QLatin1String("54321")));
    }
    EXPECT_EQ(host::failed_start_line("Tovak.exe"),
              QStringLiteral("Could not open the administration program."));
}

TEST(FailureBox, WaitingHelpsOnlyWhereItCan) {
    using K = platform::ErrorKind;
    using R = host::Failure::Remedy;
    const struct {
        K kind;
        bool server;
        R remedy;
    } cases[] = {
        {K::Locked, false, R::Retry},          {K::TimedOut, true, R::Retry},
        {K::Io, true, R::Retry},               {K::Io, false, R::TellAdministrator},
        {K::Corrupt, false, R::TellAdministrator}, {K::NotAStore, true, R::TellAdministrator},
        {K::TooNew, false, R::TellAdministrator},  {K::Denied, true, R::TellAdministrator},
        {K::NotFound, false, R::TellAdministrator},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind) * 2 + c.server);
        auto f = host::sign_in_failure({c.kind, "the rights store x is locked by another program"},
                                       c.server);
        EXPECT_EQ(f.remedy, c.remedy);
        EXPECT_TRUE(f.what.endsWith(QLatin1String("The rights store x is locked by another "
                                                  "program.")))
            << f.what.toStdString();
        EXPECT_FALSE(f.next.isEmpty());
    }
}

TEST(NoticesList, KeepsOnlyTheLatestLines) {
    ensure_app();
    host::NoticesList list;
    for (int i = 1; i <= host::NoticesList::kCapacity + 100; ++i)
        list.add(QStringLiteral("line %1").arg(i));
    ASSERT_EQ(list.count(), host::NoticesList::kCapacity);
    EXPECT_TRUE(list.item(0)->text().endsWith(QLatin1String(" line 101")));
    EXPECT_TRUE(list.item(list.count() - 1)->text().endsWith(QStringLiteral(" line %1").arg(
        host::NoticesList::kCapacity + 100)));
}

// The Spanish catalogue's counted texts agree in number.
TEST(HostCatalogue, SingularAndPluralAgree) {
    QTranslator es;
    ASSERT_TRUE(es.load(QStringLiteral("kesto-host_es"),
                        QString::fromStdString(platform::data_folder()) +
                            QStringLiteral("/translations")));
    const struct {
        const char* context;
        const char* source;
        int n;
        const char* spanish;
    } cases[] = {
        {"HostWindow", "Procedures still open: %n. Quit anyway?", 1,
         "Hay %n procedimiento abierto. ¿Salir de todos modos?"},
        {"HostWindow", "Procedures still open: %n. Quit anyway?", 3,
         "Hay %n procedimientos abiertos. ¿Salir de todos modos?"},
        {"HostWindow", "Procedure trees open: %n.", 1, "Hay %n árbol de procedimientos abierto."},
        {"HostWindow", "Procedure trees open: %n.", 2,
         "Hay %n árboles de procedimientos abiertos."},
        {"SignIn", "This user's last sign-ins failed: the password is checked in %n s.", 1,
         "Los últimos inicios de sesión de este usuario fallaron: la contraseña se comprueba "
         "dentro de %n segundo."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(es.translate(c.context, c.source, nullptr, c.n), QString::fromUtf8(c.spanish));
    }
}

// The Acerca de box says what this session is; a failure's box offers
// Reintentar where waiting helps. Both are saved with KESTO_SHOT_DIR.
TEST(HostBoxes, AboutSaysWhatTheSessionIsAndAFailureOffersRetry) {
    ensure_app();
    QString about;
    answer_next_box([&](QMessageBox& box) {
        about = box.text();
        save_shot(box, "host-about.png");
    });
    host::show_about(nullptr, {"0.1", "/home/ana/.local/share/kesto/rights.db", "ana", "NOM", "02"});
    for (const char* part : {"Version 0.1", "Rights store: /home/ana/.local/share/kesto/rights.db",
                             "User: ana", "Group: NOM", "Company: 02"})
        EXPECT_TRUE(about.contains(QLatin1String(part))) << part;

    QStringList buttons;
    answer_next_box([&](QMessageBox& box) {
        for (auto* b : box.buttons())
            buttons << b->text();
        save_shot(box, "host-failure-held-store.png");
    });
    bool retry = host::show_failure(host::sign_in_failure(
        {platform::ErrorKind::Locked, "the rights store /srv/kesto/rights.db is locked by another "
                                      "program"},
        false));
    EXPECT_TRUE(retry) << "Enter chooses Reintentar";
    EXPECT_EQ(buttons, (QStringList{QStringLiteral("&Retry"), QStringLiteral("&Close")}));
}

} // namespace
