#pragma once
// What the host's in-process Qt tests share: the one application of the
// test process (Qt's platform from $QT_QPA_PLATFORM, offscreen in ctest),
// turning its event loop until a condition holds, and reading the main
// window's notices.

#include "host/host_window.h"

#include <QApplication>
#include <QListWidget>

#include <chrono>
#include <functional>

namespace host_test {

using host::HostWindow;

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

// Opens the tree window of WINDOW again and again, as a user would, until
// an opening gets it (READY, counted by the caller's on_notification, grows
// past 0) or `timeout` passes; REFUSED is counted by its on_refusal. A
// store that lost its connection makes it again at most once a second.
inline bool open_until_ready(HostWindow& window, const int& ready, const int& refused,
                             std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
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

} // namespace host_test
