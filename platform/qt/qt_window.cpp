#include "platform/qt/qt_window.h"

#include "platform/charset.h"
#include "platform/events.h"
#include "platform/qt/images.h"
#include "platform/qt/list_model.h"
#include "platform/qt/list_view.h"
#include "platform/qt/text.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScreen>
#include <QStatusTipEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>
#include <cstdlib>

namespace platform::qt {
namespace {

QColor colour(std::int32_t bgr) {
    return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

// An entry shows its variable without the blanks that pad a fixed-width field.
std::string shown_value(const ControlView& v) {
    return std::string(trim_right(v.value));
}

// Windows virtual-key codes (the low byte of a key code) of Qt keys.
int virtual_key(int key) {
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return 0x70 + (key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Backspace:
        return 0x08;
    case Qt::Key_Tab:
        return 0x09;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return 0x0D;
    case Qt::Key_Escape:
        return 0x1B;
    case Qt::Key_PageUp:
        return 0x21;
    case Qt::Key_PageDown:
        return 0x22;
    case Qt::Key_End:
        return 0x23;
    case Qt::Key_Home:
        return 0x24;
    case Qt::Key_Left:
        return 0x25;
    case Qt::Key_Up:
        return 0x26;
    case Qt::Key_Right:
        return 0x27;
    case Qt::Key_Down:
        return 0x28;
    case Qt::Key_Insert:
        return 0x2D;
    case Qt::Key_Delete:
        return 0x2E;
    default:
        break;
    }
    // Letters, digits and the Latin-1 letters: Qt's codes are the upper-case
    // characters, as Windows-1252 mnemonics compare them.
    if (key > 0x20 && key <= 0xFF)
        return key;
    return 0;
}

// What a screen reader says of a control, from its definition: the name is
// its caption (control_caption); the description is its tip, or its message
// where the tip is the name.
struct AccessibleText {
    QString name, description;
};

AccessibleText accessible_text(const ControlDef& d) {
    AccessibleText said;
    said.name = from_cp1252(control_caption(d));
    for (const std::string* s : {&d.tip, &d.message})
        if (!s->empty() && (said.description.isEmpty() || said.description == said.name))
            said.description = from_cp1252(*s);
    return said;
}

// A drop-down list whose popup is made only when it first opens: most
// windows are closed again without it.
class DropList : public QComboBox {
  public:
    DropList(QWidget* parent, int column_width) : QComboBox(parent), column_width_(column_width) {}
    void showPopup() override {
        if (!popup_ready_) {
            if (auto* popup = qobject_cast<QListView*>(view()))
                popup->setUniformItemSizes(true);
            view()->setMinimumWidth(column_width_);
            popup_ready_ = true;
        }
        QComboBox::showPopup();
    }

  private:
    int column_width_;
    bool popup_ready_ = false;
};

} // namespace

QtWindow::QtWindow(const WindowView& view, const BaseUnits& units)
    : QWidget(nullptr), id_(view.id), def_(view.definition), units_(units) {
    setObjectName(QString::fromStdString(def_->resource));
    build();
}

void QtWindow::wait_ready() {
    // A window whose thread never waits for input still appears.
    QTimer::singleShot(kReadyTimeoutMs, this, &QtWindow::set_ready);
}

void QtWindow::set_ready() {
    if (ready_)
        return;
    ready_ = true;
    if (visible_ && !isVisible()) {
        ensurePolished(); // while hidden: nothing posts a layout request yet
        show();
        lay_out_now();
        activateWindow();
    }
}

void QtWindow::lay_out_now() {
    // Showing polishes the controls and lays out the sheet and the drop-down
    // list, and each posts a layout request to the widget it lies on; Qt
    // would handle those after the window's first paint and paint it all
    // again. Handled here, before the paint, the window paints once.
    QList<QWidget*> widgets = findChildren<QWidget*>();
    widgets.prepend(this);
    for (int round = 0; round < 3; ++round)
        for (QWidget* w : widgets)
            QCoreApplication::sendPostedEvents(w, QEvent::LayoutRequest);
}

void QtWindow::build() {
    setFont(make_font(def_->font));
    if (def_->background >= 0) {
        QPalette p = palette();
        p.setColor(QPalette::Window, colour(def_->background));
        setPalette(p);
        setAutoFillBackground(true);
    }
    if (def_->icon.rfind("system:", 0) != 0) {
        QPixmap icon = image_pixmap(def_->icon);
        if (!icon.isNull())
            setWindowIcon(QIcon(icon));
    }
    setWindowTitle(from_cp1252(def_->title));
    slots_.resize(def_->controls.size());
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        slots_[i].def = &def_->controls[i];
        build_control(slots_[i]);
    }
    // Controls that lie on a sheet without belonging to its pages stay above it.
    for (auto& s : slots_)
        if (s.def->kind == ControlKind::Sheet)
            s.widget->lower();
}

QtWindow::Slot* QtWindow::find(int id) {
    for (auto& s : slots_)
        if (s.def->id == id)
            return &s;
    return nullptr;
}

QWidget* QtWindow::control(int id) const {
    for (const auto& s : slots_)
        if (s.def->id == id)
            return s.widget;
    return nullptr;
}

void QtWindow::send(Input input) {
    platform::deliver(id_, std::move(input));
}

void QtWindow::build_control(Slot& s) {
    const ControlDef& d = *s.def;
    s.parent = this;
    if (d.parent != 0)
        if (Slot* owner = find(d.parent);
            owner && owner->def->kind == ControlKind::Tab && owner->widget)
            s.parent = owner->widget;
    switch (d.kind) {
    case ControlKind::Button:
        build_button(s);
        break;
    case ControlKind::Check:
        build_check(s);
        break;
    case ControlKind::Entry:
        build_entry(s);
        break;
    case ControlKind::List:
        build_list(s);
        break;
    case ControlKind::DropList:
        build_drop_list(s);
        break;
    case ControlKind::Sheet:
        s.tabs = new QTabWidget(s.parent);
        s.widget = s.tabs;
        break;
    case ControlKind::Tab:
        build_tab(s);
        break;
    case ControlKind::Prompt:
        s.label = new QLabel(s.parent);
        s.label->setTextFormat(Qt::PlainText);
        s.widget = s.label;
        break;
    }
    s.widget->setObjectName(QStringLiteral("control%1").arg(d.id));
    style_control(s);
}

void QtWindow::build_button(Slot& s) {
    const ControlDef& d = *s.def;
    auto* b = new QPushButton(s.parent);
    b->setAutoDefault(false);
    b->setDefault(d.id == def_->default_button); // drawn as the one Enter presses
    connect(b, &QPushButton::clicked, this, [this, id = d.id] {
        send(Input{Input::Kind::Press, id, 0, 0, {}});
    });
    QPixmap icon = d.icon.empty() ? QPixmap() : image_pixmap(d.icon);
    if (!icon.isNull()) {
        b->setIcon(QIcon(icon));
        b->setIconSize(icon.deviceIndependentSize().toSize());
    }
    s.button = b;
    s.widget = b;
}

void QtWindow::build_check(Slot& s) {
    auto* c = new QCheckBox(s.parent);
    connect(c, &QCheckBox::clicked, this, [this, id = s.def->id, &s](bool ticked) {
        s.pending_check = ticked;
        send(Input{Input::Kind::Check, id, ticked ? 1 : 0, 0, {}});
    });
    s.button = c;
    s.check = c;
    s.widget = c;
}

void QtWindow::build_entry(Slot& s) {
    const int id = s.def->id;
    auto* e = new QLineEdit(s.parent);
    if (int limit = picture_limit(s.def->picture); limit > 0)
        e->setMaxLength(limit);
    connect(e, &QLineEdit::textEdited, this, [this, id, &s](const QString& text) {
        std::string value = to_cp1252(text);
        s.pending_texts.push_back(std::string(trim_right(value)));
        send(Input{Input::Kind::Text, id, 0, 0, std::move(value)});
    });
    connect(e, &QLineEdit::returnPressed, this, [this, id] {
        send(Input{Input::Kind::Accept, id, 0, 0, {}});
    });
    s.edit = e;
    s.widget = e;
}

void QtWindow::build_list(Slot& s) {
    const ControlDef& d = *s.def;
    ListColumn column = parse_list_format(d.format);
    auto* l = new ListView(s.parent);
    l->setItemDelegate(new RowDelegate(units_.px_x(column.indent), l));
    l->list_model()->set_column(column, column.tree);
    l->setRootIsDecorated(column.tree);
    l->header()->setMinimumSectionSize(units_.px_x(column.width));
    l->on_input = [this, id = d.id](Input in) {
        in.control = id;
        send(std::move(in));
    };
    l->on_painted = [this] { note_painted(); };
    if (!d.cursor.empty())
        if (auto cursor = image_cursor(d.cursor))
            l->viewport()->setCursor(*cursor);
    s.list = l;
    s.widget = l;
}

void QtWindow::build_drop_list(Slot& s) {
    const ControlDef& d = *s.def;
    ListColumn column = parse_list_format(d.format);
    auto* c = new DropList(s.parent, units_.px_x(column.width));
    auto* model = new ListModel(c);
    model->set_column(column, false);
    c->setModel(model);
    // Its size comes from the definition: nothing asks for a size hint,
    // which would measure every row.
    c->setMaxVisibleItems(d.drop_rows > 0 ? d.drop_rows : 35);
    connect(c, &QComboBox::activated, this, [this, id = d.id, &s](int index) {
        s.pending_choose = index + 1;
        send(Input{Input::Kind::Choose, id, index + 1, 0, {}});
    });
    s.combo = c;
    s.combo_model = model;
    s.widget = c;
}

void QtWindow::build_tab(Slot& s) {
    auto* page = new QWidget;
    page->installEventFilter(this); // its controls follow it when the sheet lays it out
    Slot* sheet = find(s.def->parent);
    if (sheet && sheet->tabs) {
        s.tabs = sheet->tabs;
        s.tab_index = sheet->tabs->addTab(page, from_cp1252(s.def->text));
    } else {
        page->setParent(this);
    }
    s.widget = page;
}

void QtWindow::style_control(Slot& s) {
    const ControlDef& d = *s.def;
    QWidget* w = s.widget;
    const Font& f = d.font;
    if (!f.name.empty() || f.points > 0 || f.weight != 400)
        w->setFont(make_font(f, &def_->font));
    if (d.background >= 0 || f.color >= 0) {
        QPalette p = w->palette();
        if (d.background >= 0) {
            if (d.kind == ControlKind::Entry || is_list(d.kind)) {
                p.setColor(QPalette::Base, colour(d.background));
            } else {
                p.setColor(QPalette::Window, colour(d.background));
                p.setColor(QPalette::Button, colour(d.background));
                w->setAutoFillBackground(true);
            }
        }
        if (f.color >= 0)
            for (auto role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
                p.setColor(role, colour(f.color));
        w->setPalette(p);
    }
    const AccessibleText said = accessible_text(d);
    w->setAccessibleName(said.name);
    w->setAccessibleDescription(said.description);
    // A page's tab on its sheet is announced by the page's name.
    if (d.kind == ControlKind::Tab && s.tabs && s.tab_index >= 0)
        s.tabs->tabBar()->setAccessibleTabName(s.tab_index, said.name);
    if (!d.tip.empty())
        w->setToolTip(from_cp1252(d.tip));
    if (!d.message.empty())
        w->setStatusTip(from_cp1252(d.message));
    if (!d.cursor.empty() && d.kind != ControlKind::List)
        if (auto cursor = image_cursor(d.cursor))
            w->setCursor(*cursor);
}

void QtWindow::place(Slot& s) {
    if (s.def->kind == ControlKind::Tab)
        return; // the sheet lays out its pages
    const ControlView& v = s.last;
    QRect r = units_.px(v.x, v.y, v.width, v.height);
    // Positions are from the window's client area, also for controls on a page.
    if (s.parent != this)
        r.translate(-s.parent->mapTo(this, QPoint(0, 0)));
    s.widget->setGeometry(r);
}

bool QtWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize)
        for (auto& s : slots_)
            if (s.parent == watched && s.shown)
                place(s);
    return QWidget::eventFilter(watched, event);
}

void QtWindow::forget_pending(Slot& s) {
    s.pending_texts.clear();
    s.pending_check.reset();
    s.pending_choose.reset();
    if (s.list)
        s.list->forget_pending();
}

void QtWindow::acknowledge_control(Slot& s, const ControlView& v) {
    if (v.hidden || v.disabled) {
        forget_pending(s);
        return;
    }
    if (!s.pending_texts.empty()) {
        auto it = std::find(s.pending_texts.begin(), s.pending_texts.end(), shown_value(v));
        if (it != s.pending_texts.end())
            s.pending_texts.erase(s.pending_texts.begin(), it + 1);
    }
    if (s.pending_check && *s.pending_check == v.checked)
        s.pending_check.reset();
    if (s.pending_choose && *s.pending_choose == v.selected)
        s.pending_choose.reset();
    if (s.list)
        s.list->acknowledge(v);
}

void QtWindow::acknowledge(const WindowView& v) {
    if (!v.visible) {
        pending_size_.reset();
        pending_pos_.reset();
        for (auto& s : slots_)
            forget_pending(s);
        return;
    }
    if (pending_size_ && *pending_size_ == std::make_pair(v.width, v.height))
        pending_size_.reset();
    if (pending_pos_ && v.placed && *pending_pos_ == std::make_pair(v.x, v.y))
        pending_pos_.reset();
    for (std::size_t i = 0; i < slots_.size() && i < v.controls.size(); ++i)
        if (v.controls[i].id == slots_[i].def->id)
            acknowledge_control(slots_[i], v.controls[i]);
}

void QtWindow::apply_control(Slot& s, const ControlView& v) {
    const bool first = !s.shown;
    const ControlView& old = s.last;
    const bool moved =
        first || v.x != old.x || v.y != old.y || v.width != old.width || v.height != old.height;
    const bool reselected = first || v.selected != old.selected;
    const bool new_rows = first || v.rows_version != old.rows_version || v.rows != old.rows;
    const bool new_icons = first || v.icons != old.icons;
    const bool new_top = v.top_version != old.top_version && v.top_row > 0;
    const bool new_text = first || v.text != old.text;
    const bool new_hidden = first || v.hidden != old.hidden;
    const bool new_disabled = first || v.disabled != old.disabled;
    s.last = v;
    s.shown = true;

    if (s.def->kind == ControlKind::Tab) {
        if (s.tabs && s.tab_index >= 0) {
            if (new_hidden)
                s.tabs->setTabVisible(s.tab_index, !v.hidden);
            if (new_disabled)
                s.tabs->setTabEnabled(s.tab_index, !v.disabled);
            if (new_text)
                s.tabs->setTabText(s.tab_index, from_cp1252(v.text));
        }
        return;
    }
    // Placed before it is shown, so showing it does not first size it to its
    // hint. A control of a window not shown yet shows with it: only one the
    // view hides is told so (telling the others to show would polish and
    // size each at once, before its place is known).
    if (moved)
        place(s);
    if (new_hidden && (v.hidden || !first))
        s.widget->setVisible(!v.hidden);
    if (new_disabled)
        s.widget->setEnabled(!v.disabled);
    if (new_text && s.button) {
        s.button->setText(from_cp1252(v.text));
        // The '&' still marks the letter, but Alt+letter is the platform's to handle.
        s.button->setShortcut(QKeySequence());
    }
    if (new_text && s.label)
        s.label->setText(from_cp1252(v.text));
    if (s.edit && s.pending_texts.empty()) {
        // The field keeps no trailing blanks, so the blank just typed at the
        // end is no difference: replacing the text would take it away.
        std::string typed = to_cp1252(s.edit->text());
        if (trim_right(typed) != shown_value(v))
            s.edit->setText(from_cp1252(shown_value(v)));
    }
    if (s.check && !s.pending_check && s.check->isChecked() != v.checked)
        s.check->setChecked(v.checked);
    if (s.list) {
        if (new_icons) {
            s.list->list_model()->set_icons(v.icons);
            s.list->viewport()->update();
        }
        if (new_rows)
            s.list->show_rows(v.rows);
        // Only a new selection scrolls: a branch opened elsewhere leaves the view where the user
        // put it.
        s.list->show_selected(v.selected, reselected);
        if (new_top)
            s.list->show_top(v.top_row);
    }
    if (s.combo) {
        if (new_rows)
            s.combo_model->set_rows(v.rows);
        if (!s.pending_choose && (new_rows || reselected) &&
            s.combo->currentIndex() != v.selected - 1)
            s.combo->setCurrentIndex(v.selected - 1);
    }
}

void QtWindow::apply(const WindowView& v) {
    acknowledge(v);
    applying_ = true;
    const bool first = !shown_;
    std::string title = v.title.empty() ? def_->title : v.title;
    if (first || title != title_)
        setWindowTitle(from_cp1252(title));
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        const ControlView* cv = nullptr;
        if (i < v.controls.size() && v.controls[i].id == slots_[i].def->id)
            cv = &v.controls[i];
        else
            for (const auto& c : v.controls)
                if (c.id == slots_[i].def->id)
                    cv = &c;
        if (cv)
            apply_control(slots_[i], *cv);
    }
    if (!pending_size_ && (first || v.width != width_ || v.height != height_)) {
        QSize size(units_.px_x(v.width), units_.px_y(v.height));
        if (def_->resizable)
            resize(size);
        else
            setFixedSize(size);
    }
    if (v.placed && !pending_pos_ && (first || !placed_ || v.x != x_ || v.y != y_))
        move(units_.px_x(v.x), units_.px_y(v.y));
    if (first || v.focus != focus_)
        if (QWidget* w = control(v.focus); w && w->isEnabled())
            w->setFocus(Qt::OtherFocusReason);
    if (v.visible && !isVisible() && ready_) {
        show();
        lay_out_now();
    } else if (!v.visible && isVisible())
        hide();
    title_ = title;
    width_ = v.width;
    height_ = v.height;
    x_ = v.x;
    y_ = v.y;
    placed_ = v.placed;
    visible_ = v.visible;
    focus_ = v.focus;
    redisplays_ = v.redisplays;
    shown_ = true;
    applying_ = false;
}

int QtWindow::key_code(const QKeyEvent* event) {
    const auto mods = event->modifiers();
    const bool alt = mods & Qt::AltModifier, ctrl = mods & Qt::ControlModifier;
    const bool function = event->key() >= Qt::Key_F1 && event->key() <= Qt::Key_F24;
    int vk = virtual_key(event->key());
    if (vk == 0 || (!alt && !ctrl && !function))
        return 0;
    return vk | ((mods & Qt::ShiftModifier) ? Key::ShiftMod : 0) | (ctrl ? Key::CtrlMod : 0) |
           (alt ? Key::AltMod : 0);
}

bool QtWindow::key_event(QObject* receiver, QKeyEvent* event) {
    // Enter and Esc belong to the window's default and cancel buttons, if it
    // has them, wherever the focus is.
    if (!(event->modifiers() & (Qt::AltModifier | Qt::ControlModifier))) {
        const int k = event->key();
        const bool enter = k == Qt::Key_Return || k == Qt::Key_Enter;
        if ((enter && def_->default_button) || (k == Qt::Key_Escape && def_->cancel_button)) {
            if (!event->isAutoRepeat())
                send(Input{Input::Kind::Key, 0, enter ? Key::Enter : Key::Escape, 0, {}});
            return true;
        }
    }
    int code = key_code(event);
    if (code == 0)
        return false;
    if (code & Key::AltMod) {
        // Taken where it first arrives, so nothing else sees it.
        if (!event->isAutoRepeat())
            send(Input{Input::Kind::Key, 0, code, 0, {}});
        return true;
    }
    // Other keys reach the window when the focused control has no use for them.
    if (receiver == this)
        send(Input{Input::Kind::Key, 0, code, 0, {}});
    return false;
}

void QtWindow::closeEvent(QCloseEvent* event) {
    // The platform closes the window; this only asks it to.
    event->ignore();
    send(Input{Input::Kind::Close, 0, 0, 0, {}});
}

void QtWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (applying_ || !shown_)
        return;
    std::pair<int, int> dlu{units_.dlu_x(width()), units_.dlu_y(height())};
    if (dlu == std::make_pair(width_, height_) && !pending_size_)
        return;
    if (pending_size_ && *pending_size_ == dlu)
        return;
    pending_size_ = dlu;
    send(Input{Input::Kind::Resize, 0, dlu.first, dlu.second, {}});
}

void QtWindow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    fit_screen();
    if (applying_ || !shown_ || !isVisible())
        return;
    std::pair<int, int> dlu{units_.dlu_x(x()), units_.dlu_y(y())};
    if (placed_ && dlu == std::make_pair(x_, y_) && !pending_pos_)
        return;
    if (pending_pos_ && *pending_pos_ == dlu)
        return;
    pending_pos_ = dlu;
    send(Input{Input::Kind::Move, 0, dlu.first, dlu.second, {}});
}

void QtWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The window manager may frame the window only after it is shown.
    QTimer::singleShot(0, this, [this] {
        fit_screen();
        keep_frame_on_screen();
    });
}

void QtWindow::fit_screen() {
    // The platform held the window to its screen; the frame around it is
    // known only here. A window that still does not fit, frame included, is
    // made smaller by whole dialog units, and the platform hears of it as a
    // resize.
    const QScreen* s = screen();
    if (!s || !def_->resizable || !isVisible() || applying_)
        return;
    const QRect area = s->availableGeometry();
    const QSize frame = frameGeometry().size() - size();
    const int room_w = area.width() - frame.width(), room_h = area.height() - frame.height();
    if (width() <= room_w && height() <= room_h)
        return;
    const int w = std::min(units_.dlu_x(width()), units_.dlu_x_within(room_w, false));
    const int h = std::min(units_.dlu_y(height()), units_.dlu_y_within(room_h, false));
    if (w > 0 && h > 0)
        resize(units_.px_x(w), units_.px_y(h)); // resizeEvent tells the platform
}

void QtWindow::keep_frame_on_screen() {
    // As it is shown, the window with its frame lies inside the screen's
    // available area (no title bar under a panel or past an edge); the
    // platform hears of the move. Where the user moves it later is theirs.
    const QScreen* s = screen();
    if (!s || !isVisible() || applying_)
        return;
    const QRect area = s->availableGeometry();
    const QRect framed = frameGeometry();
    if (area.contains(framed))
        return;
    const int x = std::clamp(framed.x(), area.x(),
                             std::max(area.x(), area.x() + area.width() - framed.width()));
    const int y = std::clamp(framed.y(), area.y(),
                             std::max(area.y(), area.y() + area.height() - framed.height()));
    if (x != framed.x() || y != framed.y())
        move(x, y); // moveEvent tells the platform
}

bool QtWindow::event(QEvent* event) {
    if (event->type() == QEvent::StatusTip) {
        if (on_status)
            on_status(static_cast<QStatusTipEvent*>(event)->tip());
        return true;
    }
    return QWidget::event(event);
}

void QtWindow::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    note_painted();
}

void QtWindow::note_painted() {
    if (paint_note_posted_ || !on_painted)
        return;
    // Children paint after the window in the same pass; the note follows the pass.
    paint_note_posted_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            paint_note_posted_ = false;
            if (on_painted)
                on_painted();
        },
        Qt::QueuedConnection);
}

} // namespace platform::qt
