#pragma once
// --screenshot: opens the tree window, and as soon as both windows have
// painted with the tree window's set-up done and its last view shown, renders
// the host's main window and the tree window side by side into one PNG and
// ends the session. Nothing waits on a timer but the 20-second limit.

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <string>

namespace platform::qt {
class QtDisplay;
}

namespace host {

class HostWindow;

class Screenshot : public QObject {
  public:
    Screenshot(HostWindow& window, platform::qt::QtDisplay& display, std::string file);
    bool saved() const { return saved_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void finish_when_ready();
    bool save(std::uint64_t tree);

    HostWindow& window_;
    platform::qt::QtDisplay& display_;
    std::string file_;
    QTimer limit_;
    std::uint64_t tree_ = 0;    // the tree window, once it is on the screen
    bool tree_ready_ = false;   // its set-up is done (notification 1)
    bool painted_ = false;      // painted since its last view was shown
    bool host_painted_ = false; // the host's window has painted
    bool done_ = false;
    bool saved_ = false;
};

} // namespace host
