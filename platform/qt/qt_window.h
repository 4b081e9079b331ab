#pragma once
// QtWindow: the top-level widget of one platform window, built from the
// window's definition and kept in step with the views its owning thread
// sends. It lives on the GUI thread and never touches the window's data:
// whatever the user does goes back to the owning thread as input
// (platform::deliver). Input the platform has not answered yet (a typed text,
// a tick, a selection, a branch, the window's size or place) is kept as the
// user left it until a view confirms it, so views made before the input was
// handled do not undo what the user just did. Each control is named and
// described for screen readers from its definition (its text without the
// '&', else its tip, its message, ...), and a window whose frame does not fit
// its screen is made smaller by whole dialog units, which the platform hears
// of as a resize.

#include "platform/display.h"
#include "platform/export.h"
#include "platform/qt/dialog_units.h"

#include <QWidget>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QTabWidget;

namespace platform::qt {

class ListModel;
class ListView;

class KESTO_EXPORT QtWindow : public QWidget {
    Q_OBJECT

  public:
    QtWindow(const WindowView& view, const BaseUnits& units);

    WindowId id() const { return id_; }
    const WindowDef& definition() const { return *def_; }
    const BaseUnits& units() const { return units_; }
    // The widget of a control (a tab page for a tab), or nullptr.
    QWidget* control(int id) const;
    // How often the owning thread had redisplayed the window in the view shown last.
    std::uint64_t redisplays() const { return redisplays_; }

    // Its first view is shown: the window appears when its thread has set it
    // up and waits for input (set_ready), or kReadyTimeoutMs from now.
    void wait_ready();
    // The owning thread has set the window up and waits for input: the window
    // appears now, complete and in its place, instead of half-built.
    void set_ready();
    bool ready() const { return ready_; }
    static constexpr int kReadyTimeoutMs = 100;

    // A view that a later one replaced before it was shown: it only confirms
    // the user's pending input.
    void acknowledge(const WindowView& view);
    // Shows a view (it is acknowledged first).
    void apply(const WindowView& view);

    // A key pressed in this window, seen by `receiver` (the focused control
    // first, then each parent that it passes on to). Alt combinations go to
    // the owning thread at once and no further: mnemonics and alerted keys
    // are the platform's to decide. Ctrl combinations and function keys go
    // when they reach the window unused. True when Qt must not act on it.
    bool key_event(QObject* receiver, QKeyEvent* event);
    // The platform's key code of a key that key_event sends, otherwise 0.
    static int key_code(const QKeyEvent* event);

    // Called (queued) after a paint of the window or one of its lists.
    std::function<void()> on_painted;
    // Called with the status text of the control under the mouse.
    std::function<void(const QString&)> on_status;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct Slot {
        const ControlDef* def = nullptr;
        QWidget* widget = nullptr; // the control; a tab's page
        QWidget* parent = nullptr; // the window or the tab page it lies on
        QAbstractButton* button = nullptr;
        QCheckBox* check = nullptr;
        QLabel* label = nullptr;
        QLineEdit* edit = nullptr;
        ListView* list = nullptr;
        QComboBox* combo = nullptr;
        ListModel* combo_model = nullptr;
        QTabWidget* tabs = nullptr; // a sheet's, or the sheet a tab belongs to
        int tab_index = -1;
        bool shown = false; // `last` holds the view shown
        ControlView last;
        std::deque<std::string> pending_texts;
        std::optional<bool> pending_check;
        std::optional<int> pending_choose;
    };

    void build();
    void lay_out_now(); // the layout requests that showing posted, before the first paint
    void build_control(Slot& slot); // the widget for its kind, then its style
    void build_button(Slot& slot);
    void build_check(Slot& slot);
    void build_entry(Slot& slot);
    void build_list(Slot& slot);
    void build_drop_list(Slot& slot);
    void build_tab(Slot& slot);
    void style_control(Slot& slot);
    void place(Slot& slot);
    void apply_control(Slot& slot, const ControlView& view);
    void acknowledge_control(Slot& slot, const ControlView& view);
    void forget_pending(Slot& slot);
    Slot* find(int id);
    void send(Input input);
    void note_painted();
    void fit_screen();
    void keep_frame_on_screen();

    WindowId id_;
    const WindowDef* def_;
    BaseUnits units_;
    std::vector<Slot> slots_;
    bool applying_ = false;
    bool ready_ = false;
    bool shown_ = false; // a view was shown; the fields below hold it
    std::string title_;
    int x_ = 0, y_ = 0, width_ = 0, height_ = 0;
    bool placed_ = false, visible_ = false;
    int focus_ = 0;
    std::uint64_t redisplays_ = 0;
    std::optional<std::pair<int, int>> pending_size_, pending_pos_;
    bool paint_note_posted_ = false;
};

} // namespace platform::qt
