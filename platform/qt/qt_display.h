#pragma once
// The Qt 6 Widgets display. Widgets live only on the GUI thread: one
// long-lived backend object there builds a top-level widget per window from
// its definition and mirrors the views that owning threads send. Window
// threads create no QObject; their Display calls reach the backend by queued
// calls, and windows are named by id. The GUI thread answers user input with
// platform::deliver into the owning window's queue and never waits on a
// window thread. A message box blocks only the thread that asked for it (on
// the GUI thread itself it runs the box's own loop); a thread still waiting
// when the application quits gets ButtonNone. A window whose loop runs on
// the GUI thread waits for input by running Qt's event loop. Qt's own texts
// (standard buttons, an entry's menu) follow the user's language: Qt's
// Spanish catalogue is loaded unless the locale names another language.
//
// Usage: create the QApplication, then call install_qt_display() on that
// (GUI) thread. Everything below marked "GUI thread" may be called only there.

#include "platform/display.h"
#include "platform/export.h"

#include <QImage>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

class QWidget;

namespace platform::qt {

namespace detail {
struct State;
}

// Signals about the windows on the screen, emitted on the GUI thread.
class KESTO_EXPORT QtDisplayEvents : public QObject {
    Q_OBJECT

  public:
    using QObject::QObject;

  signals:
    void windowOpened(quint64 id, const QString& resource);
    void windowClosed(quint64 id);
    // A view from the owning thread was shown (several may be shown as one),
    // or the window appeared.
    void viewApplied(quint64 id);
    // A paint of the window (or one of its lists) has completed.
    void windowPainted(quint64 id);
    // The status text of the control under the mouse (empty when it leaves):
    // the windows have no status bar of their own, so the host shows it.
    void statusMessage(quint64 id, const QString& text);
};

class KESTO_EXPORT QtDisplay : public Display {
  public:
    ~QtDisplay() override;

    // Display (any thread, as its contract says)
    void prepare(WindowId id, const WindowDef& def) override;
    void discarded(WindowId id) override;
    void opened(const WindowView& view) override;
    void changed(const WindowView& view) override;
    void closed(WindowId id) override;
    Button message_box(const WindowView* owner, const MessageBox& box) override;
    void idle(Window& window) override;
    void wake(WindowId id) override;
    std::vector<Area> screens(const WindowDef& def) const override;

    bool on_gui_thread() const;

    // GUI thread: the windows on the screen.
    QtDisplayEvents* events() const;
    QWidget* widget_for(WindowId id) const; // the top-level widget, or nullptr
    QWidget* control_widget(WindowId id, int control) const;
    std::optional<WindowId> find_window(std::string_view resource) const; // the newest
    std::vector<WindowId> window_ids() const;
    // The window as it is drawn now; a null image when there is no such window.
    QImage grab(WindowId id) const;
    bool save_png(WindowId id, const QString& path) const;
    bool save_png(std::string_view resource, const QString& path) const;

  private:
    QtDisplay();
    friend std::shared_ptr<QtDisplay> install_qt_display();
    std::shared_ptr<detail::State> state_;
};

// Registers the calling (GUI) thread as a platform thread if it is not one
// yet (the first is thread 1), creates the backend and installs the display.
// Needs a QApplication.
KESTO_EXPORT std::shared_ptr<QtDisplay> install_qt_display();

} // namespace platform::qt
