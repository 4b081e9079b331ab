#pragma once
// What the host's in-process Qt tests share: the one application of the
// test process (Qt's platform from $QT_QPA_PLATFORM, offscreen in ctest),
// and turning its event loop until a condition holds.

#include <QApplication>

#include <chrono>
#include <functional>

namespace host_test {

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

} // namespace host_test
