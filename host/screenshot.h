#pragma once
// --screenshot: opens the tree window, waits until it is on the display with
// its set-up done, renders the host's main window and the tree window side
// by side into one PNG, and ends the session.

#include <QElapsedTimer>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <string>

namespace platform::qt {
class QtDisplay;
}

namespace host {

class HostWindow;

class Screenshot {
  public:
    Screenshot(HostWindow& window, platform::qt::QtDisplay& display, std::string file);
    bool saved() const { return saved_; }

  private:
    void poll();
    bool save(std::uint64_t tree);

    HostWindow& window_;
    platform::qt::QtDisplay& display_;
    std::string file_;
    QTimer timer_;
    QElapsedTimer waited_;
    QElapsedTimer since_change_; // since the tree window last changed or painted
    std::uint64_t tree_ = 0;     // the tree window, once it is on the screen
    bool tree_ready_ = false;    // its set-up is done (notification 1)
    bool painted_ = false;       // painted since its last view was shown
    bool saved_ = false;
};

} // namespace host
