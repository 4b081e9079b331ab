/*
 * Carries out in Qt what callers queue in a shared State: windows to prepare, open, change and
 * close, and message boxes to show. flush takes the queued operations in one batch under the
 * state's mutex and applies them in order after releasing it; show_boxes flushes first and then
 * shows the boxes waiting. Results go back as signals of events_, as promises for the box answers,
 * and as screen and font measurements stored in the State. The constructor enters the backend in
 * the State and hooks it to the application, and the destructor undoes this and answers whoever
 * still waits.
 */
#include "platform/qt/backend.h"

#include "platform/events.h"
#include "platform/qt/qt_window.h"
#include "platform/qt/text.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QScreen>
#include <QWindow>

namespace platform::qt::detail {
namespace {

// Backends still alive; the application's destructor deletes them before
// its widgets and style go.
std::vector<QPointer<Backend>>& live_backends() {
    // The QPointers turn null when a backend is deleted elsewhere, so destroy_backends does not
    // delete it twice.
    static std::vector<QPointer<Backend>> list;
    return list;
}

void destroy_backends() {
    auto list = std::move(live_backends());
    live_backends().clear();
    for (auto& b : list)
        delete b.data();
}

struct ButtonPair {
    Button ours;
    QMessageBox::StandardButton qt;
};
// Read in both directions: make_box turns our bits into Qt's buttons, answer_of turns the clicked
// one back. A button missing here can be neither shown nor reported.
constexpr ButtonPair kButtons[] = {
    {ButtonOk, QMessageBox::Ok},         {ButtonYes, QMessageBox::Yes},
    {ButtonNo, QMessageBox::No},         {ButtonAbort, QMessageBox::Abort},
    {ButtonRetry, QMessageBox::Retry},   {ButtonIgnore, QMessageBox::Ignore},
    {ButtonCancel, QMessageBox::Cancel},
};

QMessageBox::Icon qt_icon(Icon icon) {
    switch (icon) {
    case Icon::Hand:
        return QMessageBox::Critical;
    case Icon::Question:
        return QMessageBox::Question;
    case Icon::Exclamation:
        return QMessageBox::Warning;
    case Icon::Asterisk:
        return QMessageBox::Information;
    case Icon::None:
    case Icon::Application:
        break;
    }
    return QMessageBox::NoIcon;
}

Button answer_of(QMessageBox* box) {
    // A box that is gone, or that ended without a button, counts as ButtonNone.
    QAbstractButton* clicked = box ? box->clickedButton() : nullptr;
    if (!clicked)
        return ButtonNone;
    auto standard = box->standardButton(clicked);
    for (const auto& b : kButtons)
        if (b.qt == standard)
            return b.ours;
    return ButtonNone;
}

} // namespace

// The key of the units cached in the State. A font field that changes the measured units has to be
// part of it, or two fonts would share one entry.
std::string font_key(const Font& font) {
    return font.name + '|' + std::to_string(font.points) + '|' + std::to_string(font.weight);
}

Backend::Backend(std::shared_ptr<State> state)
    : QObject(nullptr), state_(std::move(state)), events_(new QtDisplayEvents(this)) {
    // Installed on the application, so eventFilter sees a key before the widget it is meant for.
    qApp->installEventFilter(this);
    connect(qApp, &QCoreApplication::aboutToQuit, this, &Backend::release_boxes);
    auto watch = [this](QScreen* s) {
        connect(s, &QScreen::geometryChanged, this, &Backend::update_screens);
    };
    // Screens present now are watched here; those plugged in later come through screenAdded below.
    for (QScreen* s : QGuiApplication::screens())
        watch(s);
    connect(qApp, &QGuiApplication::screenAdded, this, [this, watch](QScreen* s) {
        watch(s);
        update_screens();
    });
    connect(qApp, &QGuiApplication::screenRemoved, this, &Backend::update_screens);
    // Filled before the backend is entered in the State, so whoever finds it there finds the
    // screens too.
    update_screens();
    {
        std::lock_guard lock(state_->mutex);
        state_->backend = this;
    }
    // Removing first keeps a single registration however many backends are made.
    qRemovePostRoutine(destroy_backends);
    qAddPostRoutine(destroy_backends);
    live_backends().push_back(this);
}

Backend::~Backend() {
    {
        std::lock_guard lock(state_->mutex);
        // Another backend may have entered itself since; its entry is left alone.
        if (state_->backend == this)
            state_->backend = nullptr;
        state_->ops.clear();
        state_->changes.clear();
    }
    // Done before the windows go, because a box may be the child of one of them.
    release_boxes();
    if (qApp)
        qApp->removeEventFilter(this);
    // Emptied before the deletions, so a lookup by id meanwhile finds nothing instead of a window
    // half destroyed.
    auto windows = std::move(windows_);
    windows_.clear();
    for (auto& [id, w] : windows)
        delete w;
    auto prepared = std::move(prepared_);
    prepared_.clear();
    for (auto& [id, w] : prepared)
        delete w;
}

void Backend::update_screens() {
    std::vector<QRect> areas;
    for (QScreen* s : QGuiApplication::screens())
        areas.push_back(s->geometry());
    const QScreen* primary = QGuiApplication::primaryScreen();
    std::lock_guard lock(state_->mutex);
    state_->screens_px = std::move(areas);
    // With no primary screen the last known resolution stays.
    if (primary) {
        state_->dpi_x = primary->logicalDotsPerInchX();
        state_->dpi_y = primary->logicalDotsPerInchY();
    }
}

BaseUnits Backend::units_for(const Font& font) {
    std::string key = font_key(font);
    {
        std::lock_guard lock(state_->mutex);
        if (auto it = state_->font_units.find(key); it != state_->font_units.end())
            return it->second;
    }
    // Measured without the lock; the result is stored under a second one.
    BaseUnits units = base_units(font);
    std::lock_guard lock(state_->mutex);
    state_->font_units[key] = units;
    return units;
}

QtWindow* Backend::window(WindowId id) const {
    auto it = windows_.find(id);
    return it == windows_.end() ? nullptr : it->second;
}

void Backend::flush() {
    std::vector<Op> ops;
    std::map<WindowId, std::vector<WindowView>> changes;
    {
        std::lock_guard lock(state_->mutex);
        ops.swap(state_->ops);
        changes.swap(state_->changes);
        // Reset under the same lock that takes the batch, so a request queued from here on finds
        // it false and belongs to the next flush.
        state_->flush_posted = false;
    }
    for (auto& op : ops) {
        switch (op.kind) {
        case Op::Kind::Prepare:
            prepare(op.view);
            break;
        case Op::Kind::Discard:
            discard(op.id);
            break;
        case Op::Kind::Open:
            open(op.view);
            break;
        case Op::Kind::Change:
            // Hands over all the views queued for this window at once; an id without any gives an
            // empty list, which change ignores.
            change(op.id, changes[op.id]);
            break;
        case Op::Kind::Ready:
            // The window may have been closed since the request, so a missing one is skipped.
            if (QtWindow* w = window(op.id)) {
                w->set_ready();
                emit events_->viewApplied(op.id);
            }
            break;
        case Op::Kind::Close:
            close(op.id);
            break;
        }
    }
}

void Backend::prepare(const WindowView& view) {
    // An id is built once: a repeated request, or one for a window already open, does nothing.
    if (!view.definition || windows_.count(view.id) || prepared_.count(view.id))
        return;
    prepared_[view.id] = new QtWindow(view, units_for(view.definition->font));
}

void Backend::discard(WindowId id) {
    if (auto it = prepared_.find(id); it != prepared_.end()) {
        QtWindow* w = it->second;
        prepared_.erase(it);
        delete w;
    }
}

void Backend::open(const WindowView& view) {
    if (!view.definition || windows_.count(view.id))
        return;
    const WindowId id = view.id;
    QtWindow* w = nullptr;
    // A window prepared earlier moves from prepared_ to windows_, so an id is never in both;
    // otherwise it is built now.
    if (auto it = prepared_.find(id); it != prepared_.end()) {
        w = it->second;
        prepared_.erase(it);
    } else {
        w = new QtWindow(view, units_for(view.definition->font));
    }
    w->wait_ready();
    // The callbacks are set and the window registered before apply, so whatever the first view
    // triggers is already reported under its id.
    w->on_painted = [this, id] { emit events_->windowPainted(id); };
    w->on_status = [this, id](const QString& text) { emit events_->statusMessage(id, text); };
    windows_[id] = w;
    w->apply(view);
    // After apply, because the placement reads the window's width and height.
    if (!view.placed && view.owner)
        place_by_owner(*w, view);
    emit events_->windowOpened(id, QString::fromStdString(view.definition->resource));
    emit events_->viewApplied(id);
}

void Backend::place_by_owner(QtWindow& w, const WindowView& view) {
    QtWindow* owner = window(view.owner);
    if (!owner)
        return;
    const bool beside = view.placement == Placement::BesideOwner;
    // Counts the windows already beside this owner before adding the new one: with two open the
    // next gets 2, and after one of them closes the next gets 1.
    int cascade = 0;
    for (const auto& [other, owner_id] : beside_)
        cascade += owner_id == view.owner ? 1 : 0;
    if (beside)
        beside_[view.id] = view.owner;
    auto area = [](const QRect& r) { return Area{r.x(), r.y(), r.width(), r.height()}; };
    std::vector<Area> screens;
    // Available geometry leaves out panels and docks, unlike the full areas that update_screens
    // stores.
    for (QScreen* s : QGuiApplication::screens())
        screens.push_back(area(s->availableGeometry()));
    auto [x, y] = platform::place_by_owner(area(owner->frameGeometry()), w.width(), w.height(),
                                           view.placement, cascade, w.units().px_y(12), screens);
    w.move(x, y);
    if (!beside && owner->windowHandle()) {
        // A dialog stays above the window it belongs to.
        w.winId();
        if (QWindow* handle = w.windowHandle())
            handle->setTransientParent(owner->windowHandle());
    }
}

void Backend::change(WindowId id, std::vector<WindowView>& views) {
    QtWindow* w = window(id);
    if (!w || views.empty())
        return;
    // Of three queued views the first two are only acknowledged, in order, and the third is
    // applied, with one viewApplied for them all.
    for (std::size_t i = 0; i + 1 < views.size(); ++i)
        w->acknowledge(views[i]);
    w->apply(views.back());
    emit events_->viewApplied(id);
}

void Backend::close(WindowId id) {
    discard(id); // closed before it opened
    auto it = windows_.find(id);
    // A window that was only prepared ends here, without a windowClosed signal.
    if (it == windows_.end())
        return;
    QtWindow* w = it->second;
    // Taken out of the map before the deletion, and the signal sent after it, so a listener that
    // looks up the id finds no window.
    windows_.erase(it);
    beside_.erase(id);
    {
        std::lock_guard lock(state_->mutex);
        state_->refreshed.erase(id);
    }
    // Nothing of the window is on the stack here: input handlers only deliver.
    delete w;
    emit events_->windowClosed(id);
}

QMessageBox* Backend::make_box(std::optional<WindowId> owner, const MessageBox& box) {
    QtWindow* parent = owner ? window(*owner) : nullptr;
    if (parent)
        parent->set_ready(); // a box asked before the window first waited shows with it
    // A box is not tied to a hidden window; it then stands alone and non-modal.
    if (parent && !parent->isVisible())
        parent = nullptr;
    auto* mb = new QMessageBox(parent);
    mb->setObjectName(QStringLiteral("messagebox"));
    // Markup in the text is shown as written, not interpreted.
    mb->setTextFormat(Qt::PlainText);
    mb->setText(message_text(box.text));
    mb->setWindowTitle(from_cp1252(box.caption));
    mb->setIcon(qt_icon(box.icon));
    QMessageBox::StandardButtons buttons;
    // The buttons are bits: 6 is Yes (2) plus No (4).
    for (const auto& b : kButtons)
        if (box.buttons & b.ours)
            buttons |= b.qt;
    // Without a known bit the box gets Ok, so it can still be answered.
    mb->setStandardButtons(buttons ? buttons : QMessageBox::StandardButtons(QMessageBox::Ok));
    // A default that is not among the requested buttons is ignored.
    for (const auto& b : kButtons)
        if (box.default_button == b.ours && (buttons & b.qt))
            mb->setDefaultButton(b.qt);
    // The box holds up its own window only; other windows go on.
    mb->setWindowModality(parent ? Qt::WindowModal : Qt::NonModal);
    return mb;
}

void Backend::show_boxes() {
    flush(); // the window's views go first, so each box finds its owner shown
    std::vector<BoxRequest> boxes;
    {
        std::lock_guard lock(state_->mutex);
        // Swapped out so that the boxes are shown with the lock released.
        boxes.swap(state_->boxes);
    }
    for (auto& b : boxes)
        show_box(b.owner, b.box, std::move(b.answer));
}

// Returns at once; the answer reaches the promise when the box finishes.
void Backend::show_box(std::optional<WindowId> owner, const MessageBox& box,
                       std::shared_ptr<std::promise<Button>> answer) {
    const quint64 n = next_box_++;
    QMessageBox* mb = make_box(owner, box);
    mb->setAttribute(Qt::WA_DeleteOnClose);
    // Entered before the box is shown, so the finished handler can find it by number.
    boxes_[n] = PendingBox{mb, std::move(answer)};
    connect(mb, &QDialog::finished, this, [this, n](int) {
        auto it = boxes_.find(n);
        // release_boxes has already answered and removed this box. A second set_value on its
        // promise would throw.
        if (it == boxes_.end())
            return;
        auto pending = std::move(it->second);
        boxes_.erase(it);
        pending.answer->set_value(answer_of(pending.box));
    });
    mb->show();
    mb->activateWindow();
}

Button Backend::exec_box(std::optional<WindowId> owner, const MessageBox& box) {
    // exec runs a nested event loop in which the owner may be deleted and take the box along; the
    // pointer is then null, the answer ButtonNone and the delete harmless.
    QPointer<QMessageBox> mb = make_box(owner, box);
    mb->exec(); // returns early too when the application quits
    Button answer = answer_of(mb);
    delete mb.data();
    return answer;
}

// Runs when the application is about to quit and again from the destructor; what the first call
// answered is no longer listed for the second.
void Backend::release_boxes() {
    std::vector<BoxRequest> asked;
    {
        std::lock_guard lock(state_->mutex);
        asked.swap(state_->boxes);
    }
    for (auto& b : asked)
        b.answer->set_value(ButtonNone); // asked for, never shown
    // Emptied before the boxes are closed, because closing one runs its finished handler, which
    // must find no entry.
    auto boxes = std::move(boxes_);
    boxes_.clear();
    for (auto& [n, pending] : boxes) {
        pending.answer->set_value(ButtonNone);
        if (pending.box)
            pending.box->close();
    }
}

bool Backend::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // Key events also pass here for objects that are not widgets, such as the native window; these
    // and the widgets of other windows, message boxes included, go on untouched.
    auto* window = widget ? qobject_cast<QtWindow*>(widget->window()) : nullptr;
    if (!window)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (type == QEvent::ShortcutOverride) {
        // Alt combinations come as key presses, so no Qt shortcut takes them.
        if (QtWindow::key_code(key) & Key::AltMod) {
            key->accept();
            return true;
        }
        return false;
    }
    // True ends the event here; false lets Qt deliver it to the widget.
    return window->key_event(watched, key);
}

} // namespace platform::qt::detail
