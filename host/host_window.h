#pragma once
// The host's main window (thread 1): opens the procedure tree on a new
// platform thread as often as asked, lists the notifications thread 1
// receives, shows hidden tree windows again (event 99999) and posts the
// suite's event 400h to them. Closing it ends the session: every open window
// is asked to close, and the application quits once the procedure threads
// have ended (or after a time limit).

#include <QMainWindow>
#include <QString>
#include <QTimer>

#include <functional>

class QLabel;
class QListWidget;

namespace host {

struct Identity;

// The module's tree window, as the display and open_windows() name it.
inline constexpr const char* TreeWindowResource = "KESTO$KESTO001";

class HostWindow : public QMainWindow {
  public:
    // `tree_app` is the module's window procedure, run on a new thread per opening.
    HostWindow(const Identity& identity, void (*tree_app)());

    // Starts one run of the tree window on a new platform thread; its number, 0 when none.
    int open_tree();
    // Posts `event` to every open tree window; how many there were.
    int post_to_trees(int event);

    // Called for each notification as it is listed (code, parameter).
    void on_notification(std::function<void(int, int)> f) { on_notification_ = std::move(f); }

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void take_notifications();
    void add_line(const QString& line);
    void shut_down();

    void (*tree_app_)();
    QListWidget* list_ = nullptr;
    QLabel* status_ = nullptr;
    QTimer notifications_timer_;
    QTimer shutdown_timer_;
    bool shutting_down_ = false;
    std::function<void(int, int)> on_notification_;
};

// Text of a notification as the host lists it.
QString notification_text(int code, int param);

} // namespace host
