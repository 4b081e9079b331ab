#pragma once
// One host per user and display: the first host listens on a local socket
// named for the user and the display, and a later start that finds it asks
// it to bring its windows to the front and ends. The socket lives in the
// user's runtime folder ($XDG_RUNTIME_DIR, else Qt's temporary folder) and
// only the user may connect to it.

#include <QLocalServer>
#include <QString>

#include <functional>
#include <memory>

namespace host {

class SingleInstance {
  public:
    // The socket's name for this user on DISPLAY ($DISPLAY or $WAYLAND_DISPLAY).
    static QString name_for(const QString& display);

    // True when a host already listens on NAME: it was asked to come to
    // the front.
    static bool bring_running_to_front(const QString& name);

    // Listens on NAME (a socket that a host which ended without closing it
    // left is taken over); ON_FRONT runs on the GUI thread when a later
    // start asks. False when it cannot listen.
    bool listen(const QString& name, std::function<void()> on_front);

  private:
    std::unique_ptr<QLocalServer> server_;
    std::function<void()> on_front_;
};

// Raises and activates every visible top-level window of the application.
void raise_windows();

} // namespace host
