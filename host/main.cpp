// kesto-host: the suite's host. Thread 1 is the GUI thread: it signs the
// user in against the rights store, starts the platform with the Qt display,
// fills the suite's globals, loads libkesto.so by name,
// initialises it with the host's own error handler and settings object, and
// shows the host's main window. At the end every window is closed, the
// procedure threads are waited for, KESTO_KILL runs and the module is
// unloaded.

#include "entries/loaded_module.h"
#include "host/failure_box.h"
#include "host/host_window.h"
#include "host/openings.h"
#include "host/options.h"
#include "host/paint_marks.h"
#include "host/password.h"
#include "host/running.h"
#include "host/screenshot.h"
#include "host/session.h"
#include "host/sign_in_window.h"
#include "host/single_instance.h"
#include "host/store_sign_in.h"
#include "host/translation.h"
#include "platform/classes.h"
#include "platform/ini_class.h"
#include "platform/install_paths.h"
#include "platform/process.h"
#include "platform/qt/qt_display.h"
#include "platform/regular_file.h"
#include "platform/threads.h"
#include "suite/common/journal.h"
#include <sys/resource.h>
#include <sys/stat.h>

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <malloc.h>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kThreadsWaitMs = 5000;

bool set(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

// Qt's platform is the offscreen one ($QT_QPA_PLATFORM offscreen...).
bool offscreen_platform() {
    const char* qpa = std::getenv("QT_QPA_PLATFORM");
    return qpa && std::string(qpa).rfind("offscreen", 0) == 0;
}

bool has_display() {
    return set("DISPLAY") || set("WAYLAND_DISPLAY") || offscreen_platform();
}

// The journal goes into the user's own regular file (never through a link),
// made owner-only also when it was there before, then emptied and written.
bool write_journal(const std::string& file) {
    auto fd = platform::open_regular_file(file, O_WRONLY | O_CREAT, {SIZE_MAX});
    if (!fd || ::fchmod(fd->get(), 0600) != 0 || ::ftruncate(fd->get(), 0) != 0)
        return false;
    std::string text;
    for (const auto& line : suite::journal().lines())
        text += line + "\n";
    bool ok = ::write(fd->get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return ::close(fd.value().release()) == 0 && ok;
}

// SIGINT and SIGTERM end the session as closing the main window does: the
// handler only writes a byte that the GUI loop reads.
int g_signal_pipe[2] = {-1, -1};
extern "C" void on_signal(int) {
    char c = 1;
    (void)!::write(g_signal_pipe[1], &c, 1);
}

void install_signal_handlers() {
    if (g_signal_pipe[0] >= 0 || ::pipe2(g_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
}

int fail(int code, const std::string& message) {
    std::fprintf(stderr, "kesto-host: %s\n", message.c_str());
    return code;
}

// Failures are told in a window too when the host runs on a screen someone
// looks at: a display, and not Qt's offscreen platform.
bool boxes_wanted(const host::Options& options) {
    return !options.offscreen && !offscreen_platform() && has_display();
}

// The display this host runs on, for the one host per user and display.
QString display_name() {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return QString::fromLocal8Bit(x && *x ? x : wayland ? wayland : "");
}

// The sign-in window is used with a display and no --password-fd; the
// terminal and the descriptor keep their own ways of asking.
bool sign_in_window_wanted(const host::Options& options) {
    if (options.password_fd || options.offscreen)
        return false;
    if (host::paint_marks::enabled())
        return true; // the start-up benchmark, also on the offscreen platform
    return !offscreen_platform();
}

// The host's own error handler and settings object, named for the journal.
struct HostObjects {
    platform::ErrorStatusClass error_status;
    platform::ErrorClass errors;
    platform::INIClass settings;

    HostObjects() {
        errors.Init(&error_status);
        settings.Init("kesto-host.ini");
        suite::journal().name_object(&errors, "host");
        suite::journal().name_object(&settings, "host");
    }
};

// Reads SIGINT and SIGTERM on the GUI loop: each closes WINDOW.
std::unique_ptr<QSocketNotifier> close_on_signals(host::HostWindow& window) {
    install_signal_handlers();
    if (g_signal_pipe[0] < 0)
        return nullptr;
    auto reader = std::make_unique<QSocketNotifier>(g_signal_pipe[0], QSocketNotifier::Read);
    QObject::connect(reader.get(), &QSocketNotifier::activated, &window, [&window] {
        char c;
        while (::read(g_signal_pipe[0], &c, 1) > 0) {
        }
        window.close_now();
    });
    return reader;
}

// Puts the signed-in session into the suite: its globals and the rights
// store behind the access-control module; what is left of SESSION goes.
void start_session(host::SignedIn session) {
    host::sign_in(session.identity, session.password.view());
    // GLO:PASSWORD keeps the only copy: this one is wiped now, that one when
    // the session ends.
    session.password = rights::Password();
    host::install_rights(std::move(session.store), session.identity.user);
}

// The host's main window until it closes; the exit code of the loop.
// SIGNED_OUT tells whether the user signed out (to sign in again).
int show_host(QApplication& app, platform::qt::QtDisplay& display, const host::Options& options,
              const host::Identity& identity, const std::string& store,
              kesto::LoadedModule& module, host::RunningRegistry& running, bool& signed_out) {
    host::HostWindow window(
        identity, module.treeapp_entry(), running,
        {options.developer, QString::fromStdString(rights::RightsStore::printable(store))});
    window.record_sessions(module.build_id());
    QObject::connect(display.events(), &platform::qt::QtDisplayEvents::windowPainted, &window,
                     [&window, &display](quint64 id) {
                         window.window_painted(id, display.widget_for(id));
                     });
    if (options.open_tree && !options.screenshot)
        window.open_tree_then_show();
    else
        window.show();
    auto signal_reader = close_on_signals(window);

    std::unique_ptr<host::Screenshot> screenshot;
    if (options.screenshot)
        screenshot = std::make_unique<host::Screenshot>(window, display, *options.screenshot);
    host::openings::drive(window, display);

    int rc = app.exec();
    if (screenshot && !screenshot->saved())
        rc = 1;
    signed_out = window.signed_out();
    return rc;
}

// After the main window closed: waits for the procedure threads; when one
// still runs inside the module, the process ends here (unloading the module
// would pull the code from under that thread).
void wait_for_procedures(const host::Options& options, const host::RunningRegistry& running) {
    if (platform::wait_threads(kThreadsWaitMs))
        return;
    std::fprintf(stderr, "kesto-host: %s\n",
                 host::translate("Host", "procedure threads that did not end: %1; leaving "
                                         "without unloading the module")
                     .arg(platform::running_threads())
                     .toUtf8()
                     .constData());
    // GLO:PASSWORD is not wiped here: that thread may still read it, and
    // the process's memory goes with it now. No program of ours stays.
    running.kill_programs();
    if (options.journal)
        write_journal(*options.journal);
    std::fflush(nullptr);
    std::_Exit(1);
}

// Once the procedure threads have ended: shuts the module down and unloads
// it; RC is the loop's exit code.
int end_session(kesto::LoadedModule& module, HostObjects& host_objects,
                const host::Options& options, int rc) {
    module.kill();
    module.close();
    host::sign_out();
    host_objects.settings.Kill();
    if (options.journal && !write_journal(*options.journal))
        return fail(1, host::translate("Host", "cannot write the journal to %1")
                           .arg(QString::fromStdString(*options.journal))
                           .toStdString());
    return rc;
}

} // namespace

int main(int argc, char** argv) {
    // Every tree window and procedure runs on a thread of its own, and the
    // allocator would give threads that meet in it arenas of their own, up
    // to eight per core, each keeping the pages it once used: a session's
    // memory would grow by an arena's pages whenever one more is made. Two
    // are plenty for threads that mostly wait for the user.
    mallopt(M_ARENA_MAX, 2);
    platform::set_thread_failure_handler(platform::report_thread_failure_on_stderr);
    // The session holds the signed-in user's password in memory.
    platform::keep_memory_private();
    platform::ignore_file_size_signal();
    host::use_library_language();
    auto parsed = host::parse_options(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed)
        return fail(host::kUsage, host::translate("Host", "%1 (see kesto-host --help)")
                                      .arg(QString::fromStdString(parsed.error().message))
                                      .toStdString());
    host::Options options = *parsed;
    if (options.help)
        return 0;
    if (!options.offscreen && !has_display())
        return fail(host::kUsage,
                    host::translate_utf8(
                        "Host", "no display ($DISPLAY and $WAYLAND_DISPLAY are unset): run it "
                                "under Xvfb with `xvfb-run -a kesto-host`, or without one with "
                                "`kesto-host --offscreen --screenshot FILE`"));

    // The journal is kept only to be written out with --journal.
    suite::journal().keep_entries(options.journal.has_value());
    HostObjects host_objects;
    const bool window = sign_in_window_wanted(options);
    const bool boxes = boxes_wanted(options);

    // Qt is started first when failures are told in a window or the
    // sign-in has one; at the terminal or with --password-fd and no screen
    // the password is checked before Qt starts, as it always was.
    std::unique_ptr<QApplication> app;
    static int qt_argc = 1; // Qt sees no option of ours
    auto start_qt = [&] {
        if (app)
            return;
        if (options.offscreen)
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        app = std::make_unique<QApplication>(qt_argc, argv);
        host::use_library_language();          // Qt has set the locale from the environment
        app->setQuitOnLastWindowClosed(false); // the session ends when the host's window closes
    };
    // One line on standard error, and a box when someone looks at a screen;
    // true when the user asked to try again.
    auto tell = [&](const host::Failure& failure, const std::string& line) {
        std::fprintf(stderr, "kesto-host: %s\n", line.c_str());
        if (!boxes)
            return false;
        start_qt();
        return host::show_failure(failure);
    };
    auto tell_and_end = [&](int code, const std::string& line) {
        tell(host::administrator_failure(host::sentence(QString::fromStdString(line))), line);
        return code;
    };

    auto loaded = host::load_identity(options, host_objects.settings);
    if (!loaded)
        return tell_and_end(host::kUsage, loaded.error().message);
    if (auto settled = host::settle_store(options, host_objects.settings); !settled)
        return tell_and_end(host::kUsage, settled.error().message);
    const bool on_server = !rights::RightsStore::kind_of(host::store_path(options)).file;

    // A failed sign-in: told, and tried again when the user asks to.
    auto retry_after = [&](const platform::Error& e) {
        return tell(host::sign_in_failure(e, on_server), e.message);
    };

    std::optional<platform::Result<host::SignedIn>> signed_in;
    if (!window && !boxes) {
        signed_in.emplace(host::sign_in_with_store(options, *loaded));
        if (!*signed_in)
            return fail(host::exit_code((*signed_in).error().kind), (*signed_in).error().message);
    }
    start_qt();

    // One host per user and display: a later start brings this one's
    // windows to the front and ends.
    host::SingleInstance single;
    if (boxes) {
        const QString name = host::SingleInstance::name_for(display_name());
        if (host::SingleInstance::bring_running_to_front(name)) {
            std::fprintf(stderr, "kesto-host: %s\n",
                         host::translate_utf8("Host", "KESTO is already open for this user on "
                                                      "this display: its window was brought to "
                                                      "the front")
                             .c_str());
            return 0;
        }
        single.listen(name, [] { host::raise_windows(); });
    }

    auto display = platform::qt::install_qt_display();
    host::paint_marks::watch_tree(*display);

    // The globals are wiped however main returns.
    struct SignOut {
        ~SignOut() { host::sign_out(); }
    } sign_out_at_return;

    // The suite's programs (Tovak.exe) are run by name: their folder
    // (libexec/kesto when installed, the host's own in the build tree) is
    // searched first, as one absolute folder whatever its name holds.
    platform::set_program_folder(platform::helper_program_folder());
    // Through the run path, else beside the program.
    kesto::LoadedModule module({"libkesto.so", kesto::module_beside_program()});
    std::string why;
    auto load_module = [&]() -> platform::Status {
        if (module.loaded())
            return {};
        if (auto loaded = module.load(); !loaded) {
            why = loaded.error().message;
            return platform::Error{platform::ErrorKind::WrongState, why};
        }
        module.init(&host_objects.errors, &host_objects.settings);
        return {};
    };
    auto end_unsigned = [&](int code) {
        if (module.loaded())
            module.kill();
        return code;
    };

    const int main_thread = platform::register_current_thread();
    int rc = 0;
    for (;;) {
        // Signs in, as often as the user asks to try again after a failure.
        while (!signed_in || !*signed_in) {
            bool cancelled = false;
            if (window)
                signed_in.emplace(host::sign_in_in_window(options, *loaded, host_objects.settings,
                                                          load_module, &cancelled));
            else
                signed_in.emplace(host::sign_in_with_store(options, *loaded));
            if (!module.loaded() && !why.empty())
                return tell_and_end(1, why);
            if (*signed_in)
                break;
            const platform::Error error = (*signed_in).error();
            if (cancelled)
                return end_unsigned(fail(host::exit_code(error.kind), error.message));
            if (!retry_after(error))
                return end_unsigned(host::exit_code(error.kind));
        }
        if (auto ready = load_module(); !ready)
            return tell_and_end(1, why);

        const host::Identity identity = (*signed_in)->identity;
        const std::string store = (*signed_in)->store.path();
        if ((*signed_in)->created)
            std::printf("kesto-host: %s\n",
                        host::translate("Host", "created the rights store %1; its administrator "
                                                "is \"%2\" (group %3)")
                            .arg(QString::fromStdString(store),
                                 QString::fromStdString(identity.user),
                                 QString::fromStdString(identity.group))
                            .toUtf8()
                            .constData());
        std::fflush(stdout); // seen at once also when the output is a file
        // The suite's globals are filled only now, after the password was accepted.
        start_session(std::move(*signed_in).value());
        signed_in.reset();

        bool signed_out = false;
        {
            host::RunningRegistry running(main_thread);
            rc = show_host(*app, *display, options, identity, store, module, running, signed_out);
            wait_for_procedures(options, running);
        }
        if (!signed_out)
            break;
        // Back to the sign-in: nothing of this user stays in the suite.
        host::sign_out();
    }
    return end_session(module, host_objects, options, rc);
}
