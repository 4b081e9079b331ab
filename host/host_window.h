#pragma once
// The host's main window (thread 1), "KESTO Personal y nómina" for office
// staff: opens the procedure tree on a new platform thread as often as
// asked, shows hidden tree windows again, lists what the tree windows
// started and is still running (procedures by their captions and start
// times, programs by what they are) and tells in its notices what happened
// to them, the failures also in a message box. Its status line says what
// is open now. Archivo changes the user's password and signs out; Ayuda
// opens the manual (F1) and the Acerca de box. A user the tree window is
// refused to is told once, in a message box, and "Abrir árbol" is disabled
// with a tip saying why; a store that does not answer is told as the
// outage it is. With `developer` the window also shows the suite's events
// (the 400h button), thread and process numbers and procedure codes.
//
// Closing it ends the session: with procedures or programs still running it
// asks first; then every open window is asked to close, every program is
// asked to end, and the application quits once the procedure threads and
// programs have ended (or after a time limit). Cerrar sesión ends it the
// same way and leaves signed_out() true, for the caller to sign in again.

#include "host/running.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <set>

class QAction;
class QLabel;
class QListWidget;
class QMessageBox;
class QPushButton;

namespace host {

struct Identity;
class NoticesList;

// The module's tree window, as the display and open_windows() name it.
inline constexpr const char* TreeWindowResource = "KESTO$KESTO001";

struct HostWindowSettings {
    bool developer = false;
    QString store; // the rights store in use, as it may be shown
};

class HostWindow : public QMainWindow {
  public:
    // `tree_app` is the module's window procedure, run on a new thread per opening.
    HostWindow(const Identity& identity, void (*tree_app)(), RunningRegistry& running,
               HostWindowSettings settings = {});
    ~HostWindow() override;

    // Starts one run of the tree window on a new platform thread; its number, 0 when none.
    int open_tree();
    // Opens the tree window, and shows this window (still hidden) only once
    // the tree's first paint is done (window_painted), or its run ended
    // without one: the tree does not wait for this window's first paint.
    // This window then stays below the tree and leaves it the focus, as when
    // shown first. The tree's thread, as open_tree's.
    int open_tree_then_show();
    // A paint of the display's window ID, whose top-level widget is WIDGET.
    void window_painted(std::uint64_t id, QWidget* widget);
    // Each later opening records its session, for a support request made
    // from it (scenario::SessionRecorder); `module_build` names the module's build.
    void record_sessions(std::string module_build) { module_build_ = std::move(module_build); }
    // Posts `event` to every open tree window; how many there were.
    int post_to_trees(int event);

    // Called for each notification as it is listed (code, parameter).
    void on_notification(std::function<void(int, int)> f) { on_notification_ = std::move(f); }
    // Called with the refusal's line when a tree window was refused.
    void on_refusal(std::function<void(const QString&)> f) { on_refusal_ = std::move(f); }

    // The line a refused tree window gets: a refusal of the user's rights,
    // or, when the store did not answer, the outage.
    QString refusal_text() const;

    // Closes without asking, whatever is running (the screenshot's end, a signal).
    void close_now();
    // Archivo → Cerrar sesión: ends the session as closing does.
    void sign_out();
    bool signed_out() const { return signed_out_; }
    // Takes what thread 1 was told (notifications, ended procedures) now
    // instead of at the timer's next look.
    void take_pending() { poll(); }

    // The status line's text now.
    QString status_text() const;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void build_menus();
    void build_body(const Identity& identity);
    void poll();
    void take_notifications();
    void take_ends();
    void take_failed_starts();
    void tell_refusal();
    void tell_program_failure(const QString& line);
    void learn_captions();
    void show_running();
    void show_status();
    void add_line(const QString& line);
    void shut_down();
    void show_below(QWidget* tree);
    void show_about();
    void change_password();

    void (*tree_app_)();
    std::optional<std::string> module_build_;
    RunningRegistry& running_;
    HostWindowSettings settings_;
    QString application_, user_, group_, company_;
    NoticesList* notices_ = nullptr;
    QListWidget* running_list_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* open_button_ = nullptr;
    QAction* open_action_ = nullptr;
    QPointer<QMessageBox> outage_box_;
    QTimer poll_timer_;
    QTimer shutdown_timer_;
    bool shutting_down_ = false;
    bool asked_ = false;
    bool signed_out_ = false;
    bool refused_ = false;   // the user may not open the tree window: said once
    QString last_problem_;   // the status line's when no tree window is open
    std::set<int> hid_for_;  // procedure threads a tree window hid itself for
    int show_after_ = 0;     // the tree window's thread whose first paint this window waits for
    std::map<int, QString> captions_; // procedure thread -> its window's title
    std::function<void(int, int)> on_notification_;
    std::function<void(const QString&)> on_refusal_;
};

} // namespace host
