#include "platform/qt/qt_display.h"

#include "platform/language.h"
#include "platform/qt/backend.h"
#include "platform/qt/images.h"
#include "platform/qt/qt_window.h"
#include "platform/threads.h"
#include "platform/window.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QLibraryInfo>
#include <QPixmapCache>
#include <QTranslator>
#include <QtGlobal>

#include <algorithm>

namespace platform::qt {

using detail::Backend;
using detail::Op;
using detail::State;

namespace {

// Queues a display call and sees that the backend shows it: at once on the
// GUI thread, otherwise by one queued call for everything queued meanwhile.
void queue(State& s, Op op, bool on_gui) {
    std::unique_lock lock(s.mutex);
    Backend* backend = s.backend;
    if (!backend)
        return;
    if (op.kind == Op::Kind::Change) {
        auto& views = s.changes[op.id];
        views.push_back(std::move(op.view));
        if (views.size() == 1)
            s.ops.push_back(Op{Op::Kind::Change, op.id, {}});
    } else {
        s.ops.push_back(std::move(op));
    }
    if (on_gui) {
        // Only the GUI thread deletes the backend, so it outlives the unlock.
        lock.unlock();
        backend->flush();
        return;
    }
    if (!s.flush_posted) {
        s.flush_posted = true;
        QMetaObject::invokeMethod(backend, &Backend::flush, Qt::QueuedConnection);
    }
}

} // namespace

QtDisplay::QtDisplay() : state_(std::make_shared<State>()) {
    state_->gui_thread = std::this_thread::get_id();
    new Backend(state_); // owned by the application; it registers itself in the state
}

QtDisplay::~QtDisplay() {
    std::lock_guard lock(state_->mutex);
    if (state_->backend)
        state_->backend->deleteLater(); // on the GUI thread, from wherever the last user lets go
}

bool QtDisplay::on_gui_thread() const {
    return std::this_thread::get_id() == state_->gui_thread;
}

void QtDisplay::prepare(WindowId id, const WindowDef& def) {
    WindowView view;
    view.id = id;
    view.definition = &def;
    queue(*state_, Op{Op::Kind::Prepare, id, std::move(view)}, on_gui_thread());
}

void QtDisplay::discarded(WindowId id) {
    queue(*state_, Op{Op::Kind::Discard, id, {}}, on_gui_thread());
}

void QtDisplay::opened(const WindowView& view) {
    queue(*state_, Op{Op::Kind::Open, view.id, view}, on_gui_thread());
}

void QtDisplay::changed(const WindowView& view) {
    queue(*state_, Op{Op::Kind::Change, view.id, view}, on_gui_thread());
}

void QtDisplay::closed(WindowId id) {
    {
        std::lock_guard lock(state_->mutex);
        state_->refreshed.erase(id);
    }
    queue(*state_, Op{Op::Kind::Close, id, {}}, on_gui_thread());
}

Button QtDisplay::message_box(const WindowView* owner, const MessageBox& box) {
    std::optional<WindowId> owner_id;
    if (owner)
        owner_id = owner->id;
    if (on_gui_thread()) {
        Backend* backend;
        {
            std::lock_guard lock(state_->mutex);
            backend = state_->backend;
        }
        if (!backend)
            return ButtonNone;
        backend->flush();
        return backend->exec_box(owner_id, box);
    }
    auto answer = std::make_shared<std::promise<Button>>();
    auto future = answer->get_future();
    {
        std::lock_guard lock(state_->mutex);
        Backend* backend = state_->backend;
        if (!backend)
            return ButtonNone;
        // The request travels under the state's lock rather than inside the
        // queued call, so its hand-over is ordered by a lock every thread sees.
        state_->boxes.push_back(detail::BoxRequest{owner_id, box, answer});
        QMetaObject::invokeMethod(backend, &Backend::show_boxes, Qt::QueuedConnection);
    }
    try {
        return future.get();
    } catch (const std::future_error&) {
        return ButtonNone; // the backend went away before it could ask
    }
}

void QtDisplay::idle(Window& window) {
    // When a window first waits for input its set-up is done: what the set-up
    // changed after its last redisplay (a restored placement, a selection) is
    // shown, and then the window appears, in one piece.
    bool first = false;
    {
        std::lock_guard lock(state_->mutex);
        first = state_->refreshed.insert(window.id()).second;
    }
    if (first) {
        window.refresh();
        queue(*state_, Op{Op::Kind::Ready, window.id(), {}}, on_gui_thread());
    }
    if (!on_gui_thread() || !window.queue_empty()) {
        if (window.queue_empty())
            Display::idle(window);
        return;
    }
    // A window whose loop runs on the GUI thread waits in Qt's loop; input
    // arrives through it, and wake() ends the wait for events posted elsewhere.
    ++state_->gui_waiters;
    while (window.queue_empty() && !window.closed()) {
        if (!QCoreApplication::instance() || QCoreApplication::closingDown()) {
            --state_->gui_waiters;
            Display::idle(window);
            return;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    --state_->gui_waiters;
}

void QtDisplay::wake(WindowId) {
    if (state_->gui_waiters.load() == 0 || on_gui_thread())
        return;
    std::lock_guard lock(state_->mutex);
    if (state_->backend)
        QMetaObject::invokeMethod(
            state_->backend, [] {}, Qt::QueuedConnection);
}

std::vector<Area> QtDisplay::screens(const WindowDef& def) const {
    std::vector<QRect> areas;
    std::optional<BaseUnits> units;
    Backend* backend = nullptr;
    {
        std::lock_guard lock(state_->mutex);
        areas = state_->screens_px;
        backend = state_->backend;
        if (auto it = state_->font_units.find(detail::font_key(def.font));
            it != state_->font_units.end())
            units = it->second;
    }
    if (!units && backend && on_gui_thread())
        units = backend->units_for(def.font);
    if (!units) {
        // Measuring a font needs the GUI thread; until the window has been
        // shown once its thread counts with the dialog font's units.
        std::lock_guard lock(state_->mutex);
        units = BaseUnits{6.0 * state_->dpi_x / 96.0, 13.0 * state_->dpi_y / 96.0};
    }
    if (areas.empty())
        return Display::screens(def);
    // Whole dialog units inside each screen, so a window held to one fits it.
    std::vector<Area> out;
    for (const QRect& r : areas) {
        int left = units->dlu_x_within(r.x(), true), top = units->dlu_y_within(r.y(), true);
        int right = units->dlu_x_within(r.x() + r.width(), false);
        int bottom = units->dlu_y_within(r.y() + r.height(), false);
        out.push_back(Area{left, top, std::max(1, right - left), std::max(1, bottom - top)});
    }
    return out;
}

QtDisplayEvents* QtDisplay::events() const {
    std::lock_guard lock(state_->mutex);
    return state_->backend ? state_->backend->events() : nullptr;
}

QWidget* QtDisplay::widget_for(WindowId id) const {
    std::lock_guard lock(state_->mutex);
    return state_->backend ? state_->backend->window(id) : nullptr;
}

QWidget* QtDisplay::control_widget(WindowId id, int control) const {
    auto* w = static_cast<QtWindow*>(widget_for(id));
    return w ? w->control(control) : nullptr;
}

std::optional<WindowId> QtDisplay::find_window(std::string_view resource) const {
    std::lock_guard lock(state_->mutex);
    if (!state_->backend)
        return std::nullopt;
    std::optional<WindowId> newest;
    for (const auto& [id, w] : state_->backend->windows())
        if (w->definition().resource == resource)
            newest = id; // ids grow with each window
    return newest;
}

std::vector<WindowId> QtDisplay::window_ids() const {
    std::lock_guard lock(state_->mutex);
    std::vector<WindowId> ids;
    if (state_->backend)
        for (const auto& [id, w] : state_->backend->windows())
            ids.push_back(id);
    return ids;
}

QImage QtDisplay::grab(WindowId id) const {
    QWidget* w = widget_for(id);
    return w ? w->grab().toImage() : QImage();
}

bool QtDisplay::save_png(WindowId id, const QString& path) const {
    QImage image = grab(id);
    return !image.isNull() && image.save(path, "PNG");
}

bool QtDisplay::save_png(std::string_view resource, const QString& path) const {
    auto id = find_window(resource);
    return id && save_png(*id, path);
}

namespace {

// Qt's own texts (the standard buttons of message boxes, an entry's context
// menu) in the user's language: Qt's Spanish catalogue unless the locale asks
// for English (platform::spanish_wanted).
// The module's own texts are its own and are not translated.
void install_qt_catalogue() {
    if (!platform::spanish_wanted())
        return;
    auto* app = QCoreApplication::instance();
    const QString name = QStringLiteral("kesto-qtbase-catalogue");
    if (app->findChild<QTranslator*>(name, Qt::FindDirectChildrenOnly))
        return; // installed by an earlier display
    auto* catalogue = new QTranslator(app);
    catalogue->setObjectName(name);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (catalogue->load(QStringLiteral("qtbase_es"), folder)) {
        QCoreApplication::installTranslator(catalogue);
        return;
    }
    qWarning("Qt's Spanish catalogue (qtbase_es.qm) is not in %s: Qt's own buttons stay English",
             qPrintable(folder));
    delete catalogue;
}

// A platform window is a window to the accessibility bus (a plain top-level
// widget would be announced as a pane).
QAccessibleInterface* window_accessible(const QString& class_name, QObject* object) {
    if (class_name == QLatin1String(QtWindow::staticMetaObject.className()) && object &&
        object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    return nullptr;
}

} // namespace

std::shared_ptr<QtDisplay> install_qt_display() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        qWarning("install_qt_display: a QApplication must exist first");
        return nullptr;
    }
    platform::register_current_thread();
    install_qt_catalogue();
    // The style keeps the pictures it draws (button faces, arrows, frames) in
    // Qt's pixmap cache under keys that name the palette they were drawn
    // with, and every window's controls get palettes of their own: a closed
    // window's pictures are never drawn again. Qt 6.4 keeps the key of every
    // picture the cache drops (past its limit, or by clear()), so a host that
    // opens windows all day grew by about 2.8 KB a tree window for good.
    // Without the cache a repaint draws those pictures again, as every first
    // paint of a window does anyway.
    QPixmapCache::setCacheLimit(0);
    static const bool accessible_windows = (QAccessible::installFactory(window_accessible), true);
    (void)accessible_windows;
    std::shared_ptr<QtDisplay> display(new QtDisplay);
    install_display(display);
    if (!ico_supported())
        qWarning(
            "Qt cannot read ICO files (no \"ico\" image plugin): icons and cursors are not shown");
    return display;
}

} // namespace platform::qt
