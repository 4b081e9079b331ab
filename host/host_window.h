#pragma once
// The host's main window (thread 1): opens the procedure tree on a new
// platform thread as often as asked, lists the notifications thread 1
// receives, shows hidden tree windows again (event 99999) and posts the
// suite's event 400h to them. It lists what the tree windows started and is
// still running (RunningRegistry), shows a tree window again by itself when
// a procedure it hid for has ended, and says at once, in its notices and
// status line, when a tree window was refused to the user. Closing it ends
// the session: with procedures or programs still running it asks first;
// then every open window is asked to close, every program is asked to end,
// and the application quits once the procedure threads and programs have
// ended (or after a time limit).

#include "host/running.h"

#include <QMainWindow>
#include <QString>
#include <QTimer>

#include <functional>
#include <set>

class QLabel;
class QListWidget;

namespace host {

struct Identity;

// The module's tree window, as the display and open_windows() name it.
inline constexpr const char* TreeWindowResource = "KESTO$KESTO001";

class HostWindow : public QMainWindow {
  public:
    // `tree_app` is the module's window procedure, run on a new thread per opening.
    HostWindow(const Identity& identity, void (*tree_app)(), RunningRegistry& running);

    // Starts one run of the tree window on a new platform thread; its number, 0 when none.
    int open_tree();
    // Posts `event` to every open tree window; how many there were.
    int post_to_trees(int event);

    // Called for each notification as it is listed (code, parameter).
    void on_notification(std::function<void(int, int)> f) { on_notification_ = std::move(f); }
    // Called with the refusal's line when a tree window was refused.
    void on_refusal(std::function<void(const QString&)> f) { on_refusal_ = std::move(f); }

    // The line a refused tree window gets.
    QString refusal_text() const;

    // Closes without asking, whatever is running (the screenshot's end, a signal).
    void close_now();
    // Takes what thread 1 was told (notifications, ended procedures) now
    // instead of at the timer's next look.
    void take_pending() { poll(); }

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void poll();
    void take_notifications();
    void take_ends();
    void show_running();
    void add_line(const QString& line);
    void shut_down();

    void (*tree_app_)();
    RunningRegistry& running_;
    QString application_;
    QListWidget* list_ = nullptr;
    QListWidget* running_list_ = nullptr;
    QLabel* status_ = nullptr;
    QTimer poll_timer_;
    QTimer shutdown_timer_;
    bool shutting_down_ = false;
    bool asked_ = false;
    std::set<int> hid_for_; // procedure threads a tree window hid itself for
    std::function<void(int, int)> on_notification_;
    std::function<void(const QString&)> on_refusal_;
};

// Text of a notification as the host lists it.
QString notification_text(int code, int param);

} // namespace host
