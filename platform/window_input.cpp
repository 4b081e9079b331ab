// Turning the display's input into the window's events: one handler per
// kind of input (window.h), each true when it produced an event. The
// handlers run on the window's own thread, from next_event.

#include "platform/window.h"

#include "platform/events.h"

#include <string>

namespace platform {
namespace {

// Returns the upper-cased character after the first single '&', or 0 when there is none. A "&&"
// pair is skipped whole, so "R&&D &Save" gives 'S', and an '&' at the very end counts for nothing.
char mnemonic(const std::string& text) {
    auto p = text.find('&');
    while (p != std::string::npos && p + 1 < text.size()) {
        if (text[p + 1] != '&')
            return upper_cp1252(text[p + 1]);
        p = text.find('&', p + 2);
    }
    return 0;
}

} // namespace

bool Window::input_to_event(const Input& in) {
    using K = Input::Kind;
    // Close still gets through while the window is hidden, so a hidden window can be asked to
    // close; a window that is not open drops everything.
    if (!open_ || (hidden_ && in.kind != K::Close))
        return false;
    Control* c = in.control ? find(in.control) : nullptr;
    // A hidden or disabled control ignores the user, as it would on a screen.
    Control* usable = c && !c->hidden && !c->disabled ? c : nullptr;
    switch (in.kind) {
    case K::Select:
    case K::DoubleClick:
    case K::Choose:
        return usable && list_input(*usable, in);
    case K::Press:
        return usable && press_input(*usable);
    case K::Text:
        if (usable)
            text_input(*usable, in.text);
        return false;
    case K::Accept:
        return usable && accept_input(*usable);
    case K::Check:
        return usable && check_input(*usable, in.value != 0);
    case K::Toggle:
        return usable && toggle_input(*usable, in.value);
    case K::Key:
        // Keys get the raw control, not the usable one, because alerts, mnemonics and the default
        // buttons work whatever state that control is in; key_input does its own hidden and
        // disabled checks.
        return key_input(c, in.value);
    case K::Resize:
        return resize_input(in.value, in.value2);
    case K::Move:
        x_ = in.value;
        y_ = in.value2;
        placed_ = true;
        return false;
    case K::Close:
        // Only raises the event; the window stays open until whoever handles it closes it.
        set_current(Event::CloseWindow, 0);
        return true;
    }
    return false;
}

bool Window::list_input(Control& c, const Input& in) {
    using K = Input::Kind;
    if (!is_list(c.def->kind))
        return false;
    std::int32_t count = c.list ? c.list->count() : 0;
    // A double click with row 0 means the row already selected. The range check below still
    // applies to it, and a list without a source has count 0 and so refuses every row.
    std::int32_t row = in.value == 0 && in.kind == K::DoubleClick ? c.selected : in.value;
    if (row < 1 || row > count)
        return false;
    bool changed = row != c.selected;
    c.selected = row;
    focus_ = c.def->id;
    if (in.kind == K::Select) {
        set_current(Event::NewSelection, c.def->id);
        return true;
    }
    // With row 2 selected, a double click on row 5 makes NewSelection current and puts Accepted at
    // the front of the queue, ahead of input already waiting. The mutex is not recursive, so no
    // caller may hold it here.
    if (changed) {
        // A new row is a new selection first; the acceptance follows it.
        std::lock_guard lock(mutex_);
        queue_.push_front(Queued{false, {}, Event::Accepted, c.def->id, false, false, {}});
        ++queued_;
        set_current(Event::NewSelection, c.def->id);
        return true;
    }
    set_current(Event::Accepted, c.def->id);
    return true;
}

bool Window::press_input(Control& c) {
    if (c.def->kind == ControlKind::Check)
        return check_input(c, !c.checked);
    if (c.def->kind != ControlKind::Button)
        return false;
    focus_ = c.def->id;
    set_current(Event::Accepted, c.def->id);
    return true;
}

void Window::text_input(Control& c, const std::string& text) {
    if (c.def->kind != ControlKind::Entry)
        return;
    int limit = picture_limit(c.def->picture);
    // Changes only the shown value; the bound variable gets it on acceptance or update(). With
    // "@s255", a 300-character text keeps its first 255.
    c.value = limit > 0 && text.size() > static_cast<std::size_t>(limit)
                  ? text.substr(0, static_cast<std::size_t>(limit))
                  : text;
    focus_ = c.def->id;
}

bool Window::accept_input(Control& c) {
    // The variable is written before the event is set, so the handler of Accepted already reads
    // the new value.
    if (c.def->kind == ControlKind::Entry && c.set)
        c.set(c.value);
    focus_ = c.def->id;
    set_current(Event::Accepted, c.def->id);
    return true;
}

bool Window::check_input(Control& c, bool ticked) {
    if (c.def->kind != ControlKind::Check)
        return false;
    c.checked = ticked;
    if (c.flag)
        *c.flag = c.checked ? 1 : 0;
    focus_ = c.def->id;
    set_current(Event::Accepted, c.def->id);
    return true;
}

bool Window::toggle_input(Control& c, std::int32_t row) {
    if (!c.list || row < 1 || row > c.list->count())
        return false;
    // The sign of the level holds the branch's state: -2 is closed and becomes 2 with Expanded, 2
    // becomes -2 with Contracted. Level 0 has nothing to open.
    std::int32_t level = c.list->row(row).level;
    if (level == 0)
        return false;
    c.list->set_level(row, -level);
    load_rows(c);
    set_current(level < 0 ? Event::Expanded : Event::Contracted, c.def->id);
    return true;
}

bool Window::key_input(Control* c, std::int32_t key) {
    keycode_ = key;
    // Alerts are tested first, so an alerted Enter or Esc presses no button.
    if (alerted(key)) {
        set_current(Event::AlertKey, 0, key);
        return true;
    }
    if (key & Key::AltMod)
        return mnemonic_input(key);
    // Enter and Esc press the window's default and cancel buttons, if it has them.
    if (int button = key == Key::Enter    ? def_->default_button
                     : key == Key::Escape ? def_->cancel_button
                                          : 0) {
        // Once such a button is defined the key ends here: if it is hidden or disabled, Enter does
        // not fall through to the focused entry.
        Control* b = find(button);
        bool produced = b && !b->hidden && !b->disabled && press_input(*b);
        // press_input sets its event without a key, so the key is stored again for keycode().
        keycode_ = key;
        return produced;
    }
    // A key without a control goes to the focused one.
    Control* target = c ? c : find(focus_);
    if (key == Key::Enter && target && target->def->kind == ControlKind::Entry) {
        bool produced = !target->hidden && !target->disabled && accept_input(*target);
        keycode_ = key;
        return produced;
    }
    return false; // other keys have no effect of their own
}

bool Window::mnemonic_input(std::int32_t key) {
    char letter = upper_cp1252(static_cast<char>(key & 0xFF));
    // mnemonic() returns 0 for a text without one, so a zero letter would match every such
    // control.
    if (letter == 0)
        return false;
    for (auto& k : controls_) {
        if (mnemonic(k.text) == letter && !k.hidden && !k.disabled &&
            (k.def->kind == ControlKind::Button || k.def->kind == ControlKind::Check)) {
            bool produced = press_input(k);
            keycode_ = key;
            return produced;
        }
    }
    return false;
}

bool Window::resize_input(int width, int height) {
    // A size below 1 is dropped and the old one kept.
    if (width < 1 || height < 1)
        return false;
    width_ = width;
    height_ = height;
    if (sized_queued_)
        return false; // a Sized event already waits in the queue and will see this size
    set_current(Event::Sized, 0);
    return true;
}

} // namespace platform
