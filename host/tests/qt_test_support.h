#pragma once
// What the host's in-process Qt tests share: the one application of the
// test process (Qt's platform from $QT_QPA_PLATFORM, offscreen in ctest),
// turning its event loop until a condition holds, a session signed in as
// the host signs in, and the host's main window with what it told.

#include "entries/kesto_entries.h"
#include "host/host_window.h"
#include "host/session.h"
#include "host/store_sign_in.h"
#include "suite/kd71/kd71.h"

#include <QApplication>
#include <QListWidget>

#include <chrono>
#include <functional>
#include <string>
#include <unistd.h>

namespace host_test {

using host::HostWindow;
using host::Identity;

inline void ensure_app() {
    static int argc = 1;
    static char name[] = "host_tests";
    static char* argv[] = {name, nullptr};
    if (!qApp)
        new QApplication(argc, argv);
}

// Turns the event loop until `done` holds (true) or `timeout` passed (false).
inline bool loop_until(const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    auto until = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// The main window's notices when the session's rights store stops answering
// and when it answers again.
inline constexpr const char* kStoreStopped =
    "El almacén de derechos no responde: se niega todo hasta que vuelva.";
inline constexpr const char* kStoreBack = "El almacén de derechos responde de nuevo.";

// Lines of the notices list that end with `text` (each starts with its time).
inline int lines_with(const QListWidget& list, const char* text) {
    int n = 0;
    for (int i = 0; i < list.count(); ++i)
        n += list.item(i)->text().endsWith(QString::fromUtf8(text)) ? 1 : 0;
    return n;
}

// Signs USER in to STORE with PASSWORD as the host does (--password-fd) and
// puts the session into the suite (host::sign_in, host::install_rights); the
// session's identity. host::sign_out ends it.
inline platform::Result<Identity> start_session(const std::string& store, const std::string& user,
                                                const std::string& password) {
    int fds[2];
    if (::pipe(fds) != 0)
        return platform::Error{platform::ErrorKind::Io, "pipe failed"};
    const std::string line = password + "\n";
    const bool written =
        ::write(fds[1], line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::close(fds[1]);
    host::Options options;
    options.store = store;
    options.password_fd = fds[0];
    Identity identity;
    identity.user = user;
    auto signed_in = host::sign_in_with_store(options, identity);
    ::close(fds[0]);
    if (!written)
        return platform::Error{platform::ErrorKind::Io, "the password was not written"};
    if (!signed_in)
        return signed_in.error();
    host::sign_in(signed_in->identity, signed_in->password.view());
    host::install_rights(std::move(signed_in->store), signed_in->identity.user);
    return signed_in->identity;
}

// The host's main window with the module's tree window, and what it told:
// its notices list, the openings that got their window (ready) and those
// refused, with the last refusal's line.
struct WatchedWindow {
    WatchedWindow(const Identity& identity, host::RunningRegistry& running)
        : window(identity, KESTO_TREEAPP, running), notices(window.findChild<QListWidget*>()) {
        window.on_notification(
            [this](int code, int) { ready += code == kd71::Notification::TreeReady ? 1 : 0; });
        window.on_refusal([this](const QString& line) {
            ++refused;
            refusal = line;
        });
    }

    // How many notices end with TEXT.
    int said(const char* text) const { return notices ? lines_with(*notices, text) : -1; }

    // Opens the tree window again and again, as a user would, until an
    // opening gets it (ready grows past 0) or TIMEOUT passes. A store that
    // lost its connection makes it again at most once a second.
    bool open_until_ready(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        return loop_until(
            [&] {
                if (ready > 0)
                    return true;
                int before = refused;
                window.open_tree();
                return loop_until([&] { return ready > 0 || refused > before; }) && ready > 0;
            },
            timeout);
    }

    HostWindow window;
    QListWidget* notices;
    int ready = 0, refused = 0;
    QString refusal;
};

} // namespace host_test
