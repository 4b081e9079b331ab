#pragma once
// The Qt display's shared state and its one GUI-thread object. Owning threads
// queue what they display (prepared, opened, changed, closed) in State under
// its mutex and post one queued call to the backend, which shows it all. A
// window's views queued between two shows are shown as one: the last one,
// with the earlier ones only confirming the user's input. A window is built
// hidden from its definition as soon as it is made, while its thread sets it
// up; its first view finds it built.

#include "platform/display.h"
#include "platform/export.h"
#include "platform/qt/dialog_units.h"
#include "platform/qt/qt_display.h"

#include <QObject>
#include <QPointer>
#include <QRect>

#include <atomic>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

class QMessageBox;
class QWidget;

namespace platform::qt {

class QtWindow;

namespace detail {

class Backend;

struct Op {
    enum class Kind : std::uint8_t { Prepare, Discard, Open, Change, Ready, Close };
    Kind kind;
    WindowId id;
    WindowView view; // Open; Prepare: its id and definition only
};

// A message box asked for by a window thread, waiting for the GUI thread.
struct BoxRequest {
    std::optional<WindowId> owner;
    MessageBox box;
    std::shared_ptr<std::promise<Button>> answer;
};

struct State {
    std::thread::id gui_thread;
    std::mutex mutex; // guards everything below
    Backend* backend = nullptr;
    std::vector<Op> ops;
    std::map<WindowId, std::vector<WindowView>> changes; // behind each Change op
    bool flush_posted = false;
    std::vector<QRect> screens_px;               // for screens() off the GUI thread
    double dpi_x = 96.0, dpi_y = 96.0;           // the primary screen's logical DPI
    std::map<std::string, BaseUnits> font_units; // by font_key()
    std::set<WindowId> refreshed;                // windows whose first idle refreshed them
    std::vector<BoxRequest> boxes;               // message boxes for show_boxes()
    // GUI-thread windows waiting for input in idle(): wake() must end their wait.
    std::atomic<int> gui_waiters{0};
};

std::string font_key(const Font& font);

class Backend : public QObject {
    Q_OBJECT

  public:
    explicit Backend(std::shared_ptr<State> state);
    ~Backend() override;

    // Shows everything queued.
    void flush();
    QtWindow* window(WindowId id) const;
    const std::map<WindowId, QtWindow*>& windows() const { return windows_; }
    QtDisplayEvents* events() const { return events_; }
    BaseUnits units_for(const Font& font);

    // Shows what is queued, then the message boxes window threads asked for.
    void show_boxes();
    // A box for a window thread; the answer arrives through the promise.
    void show_box(std::optional<WindowId> owner, const MessageBox& box,
                  std::shared_ptr<std::promise<Button>> answer);
    // A box on the GUI thread itself, run in its own loop.
    Button exec_box(std::optional<WindowId> owner, const MessageBox& box);
    // Answers every waiting box with ButtonNone (the application quits).
    void release_boxes();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void prepare(const WindowView& view);
    void discard(WindowId id);
    void open(const WindowView& view);
    void change(WindowId id, std::vector<WindowView>& views);
    void close(WindowId id);
    // An unplaced window with an owner opens over it or beside it.
    void place_by_owner(QtWindow& w, const WindowView& view);
    void update_screens();
    QMessageBox* make_box(std::optional<WindowId> owner, const MessageBox& box);

    std::shared_ptr<State> state_;
    std::map<WindowId, QtWindow*> windows_;
    std::map<WindowId, QtWindow*> prepared_; // built, not opened yet
    std::map<WindowId, WindowId> beside_;    // windows placed beside an owner, and the owner
    QtDisplayEvents* events_;
    struct PendingBox {
        QPointer<QMessageBox> box;
        std::shared_ptr<std::promise<Button>> answer;
    };
    std::map<quint64, PendingBox> boxes_;
    quint64 next_box_ = 1;
};

} // namespace detail
} // namespace platform::qt
