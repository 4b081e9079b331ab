/*
 * Keeps a window's state and controls on the thread that made it and gives other threads copies.
 * Posts, input and calls enter a queue guarded by mutex_, from which next_event takes them one by
 * one, running calls itself and returning events to the window's loop. State flows the other way
 * as a WindowView: refresh builds one, stores it under mutex_ for other threads and sends it to
 * the display. A table by id lets the free functions at the end reach a window; its lock,
 * g_windows_mutex, is taken before a window's mutex_ wherever both are held.
 */
#include "platform/window.h"

#include "platform/events.h"
#include "platform/observer.h"
#include "platform/threads.h"

#include <algorithm>
#include <atomic>
#include <cctype>

namespace platform {
namespace {

// Starts at 1, so that 0 can stand for no window, as in thread_window. Atomic because windows can
// be made on several threads at once.
std::atomic<WindowId> g_next_id{1};
// Guards the table and each window's listed_. The free functions hold it for as long as they use a
// pointer from the table, so ~Window, which needs it to erase the entry, cannot finish under them.
std::mutex g_windows_mutex;
std::map<WindowId, Window*>& windows() {
    static std::map<WindowId, Window*> map;
    return map;
}

// Default sizes of controls whose definition leaves them out.
void default_size(const ControlDef& def, int& w, int& h) {
    w = def.width;
    h = def.height;
    // Width and height are filled in separately: a Check with width 30 and no height becomes 30 by
    // 10.
    if (w == DefaultSize)
        w = def.kind == ControlKind::Check ? 13 : 40;
    if (h == DefaultSize)
        h = def.kind == ControlKind::Check ? 10 : 14;
}

} // namespace

std::unique_ptr<Window> Window::create(std::string_view resource) {
    const WindowDef* def = find_window_resource(resource);
    if (!def)
        return nullptr;
    std::unique_ptr<Window> window(new Window(*def));
    // The display may build the window's controls while its thread sets it up.
    window->prepared_on_ = platform::display();
    window->prepared_on_->prepare(window->id_, *def);
    return window;
}

// The definition is kept by pointer, here and in each control, so it must outlive the window.
Window::Window(const WindowDef& def)
    : id_(g_next_id++), def_(&def), owner_thread_(current_thread()), title_(def.title),
      width_(def.width), height_(def.height) {
    controls_.reserve(def.controls.size());
    for (const auto& cd : def.controls) {
        Control c;
        c.def = &cd;
        c.text = cd.text;
        c.x = cd.x;
        c.y = cd.y;
        default_size(cd, c.width, c.height);
        controls_.push_back(std::move(c));
    }
    // The owner defaults to the thread's newest open window, or 0; set_owner can replace it.
    // thread_window locks g_windows_mutex itself, so this must come before the lock below, which
    // is not recursive.
    owner_ = thread_window(owner_thread_);
    std::lock_guard lock(g_windows_mutex);
    windows()[id_] = this;
}

void Window::set_owner(WindowId owner, Placement placement) {
    owner_ = owner;
    placement_ = placement;
}

// An open window is closed first, so that the display and waiting threads hear of it while the
// object is still whole. prepared_on_ is still set only if open never got to move it out.
Window::~Window() {
    if (open_)
        close();
    if (prepared_on_)
        prepared_on_->discarded(id_); // made, never opened
    std::lock_guard lock(g_windows_mutex);
    windows().erase(id_);
}

Window::Control* Window::find(int control) {
    for (auto& c : controls_)
        if (c.def->id == control)
            return &c;
    return nullptr;
}

const Window::Control* Window::find(int control) const {
    return const_cast<Window*>(this)->find(control);
}

// Either function may be empty: show_control and update test each before calling it. The control's
// kind is not checked, but update writes back entries only.
bool Window::bind_text(int control, std::function<std::string()> get,
                       std::function<void(std::string_view)> set) {
    auto* c = find(control);
    if (!c)
        return false;
    c->get = std::move(get);
    c->set = std::move(set);
    return true;
}

// Keeps the flag's address, not its value: show_control reads it again at each display, so the
// flag must live as long as the window is displayed.
bool Window::bind(int control, std::uint8_t& flag) {
    auto* c = find(control);
    if (!c || c->def->kind != ControlKind::Check)
        return false;
    c->flag = &flag;
    return true;
}

// The source is kept by address too, and refresh asks it for its version each time, so it must
// stay alive as long as the window is refreshed.
bool Window::bind(int control, ListSource& rows) {
    auto* c = find(control);
    if (!c || !is_list(c->def->kind))
        return false;
    c->list = &rows;
    return true;
}

// Gives the display the window was opened on, or the current one before opening and after close.
// The shared_ptr keeps it alive while the caller uses it, even if close lets go of it meanwhile.
// This locks mutex_, so a caller must not hold it.
std::shared_ptr<Display> Window::shown_on() const {
    {
        std::lock_guard lock(mutex_);
        if (display_)
            return display_;
    }
    return platform::display();
}

// Place and size are settled while open_ is still false, so a size correction is only noted in
// sized_unheard_ and goes out as one event at the end. The view is stored before the display and
// other threads are told of the window. A closed window cannot be opened again.
void Window::open() {
    if (open_ || closed_)
        return;
    std::shared_ptr<Display> shown = platform::display();
    {
        std::lock_guard lock(mutex_);
        display_ = shown;
    }
    // A display installed since the window was made never sees the
    // preparation: the one that did lets it go.
    if (auto prepared = std::move(prepared_on_); prepared && prepared != shown)
        prepared->discarded(id_);
    if (placed_)
        cascade_from_twins();
    hold_to_screen();
    open_ = true;
    hidden_ = false;
    for (auto& c : controls_)
        show_control(c);
    auto v = make_view();
    {
        std::lock_guard lock(mutex_);
        view_ = v;
    }
    shown_on()->opened(v);
    {
        // Listed only now, so whoever finds it there can act on it through the display.
        std::lock_guard windows_lock(g_windows_mutex);
        listed_ = true;
    }
    notify_visibility(true);
    if (sized_unheard_)
        queue_sized();
}

void Window::cascade_from_twins() {
    // A second window of the same kind restored to the same place (two tree
    // windows from one saved placement) opens a title bar's step down and
    // right of the first, still on its screen.
    constexpr int kStep = 12;
    constexpr int kMostSteps = 32;
    // Other windows are compared through their views, because their x_ and y_ belong to their own
    // threads. Hidden twins count as well.
    auto taken = [this] {
        std::lock_guard lock(g_windows_mutex);
        for (auto& [id, w] : windows())
            if (w != this && w->listed_ && !w->closed() &&
                w->def_->resource == def_->resource) {
                auto v = w->view();
                if (v.x == x_ && v.y == y_)
                    return true;
            }
        return false;
    };
    auto screens = shown_on()->screens(*def_);
    // With twins at 100,80 and 112,92, a third one restored to 100,80 moves to 112,92, finds that
    // taken too and ends at 124,104 if the screen has room. After 32 steps it stays where it has
    // got to.
    for (int step = 0; step < kMostSteps && taken(); ++step) {
        Area a = fit_on_screens(Area{x_ + kStep, y_ + kStep, width_, height_}, screens);
        if (a.x == x_ && a.y == y_)
            return; // against the screen's corner: nowhere further to go
        x_ = a.x;
        y_ = a.y;
    }
}

void Window::hold_to_screen() {
    // A window larger than its screen (a small screen, a large scale) is made
    // to fit it; an unplaced window goes to the first screen.
    if (!def_->resizable)
        return;
    auto screens = shown_on()->screens(*def_);
    if (screens.empty())
        return;
    if (!placed_)
        screens.resize(1);
    // Only the size of the fitted area is used; x_ and y_ stay as they were.
    Area a = fit_on_screens(
        Area{placed_ ? x_ : screens[0].x, placed_ ? y_ : screens[0].y, width_, height_}, screens);
    resize_to(a.width, a.height);
}

void Window::close() {
    if (closed_)
        return;
    // Read before open_ and closed_ change, to know whether the observers still have to hear that
    // the window went from view.
    bool was_visible = visible();
    open_ = false;
    {
        // Other threads read closed_ under one of these locks (posting, listing
        // windows, waiting on the queue).
        std::lock_guard windows_lock(g_windows_mutex);
        std::lock_guard lock(mutex_);
        closed_ = true;
        view_.visible = false;
    }
    std::shared_ptr<Display> shown;
    {
        // The display is taken out under the lock but told after it is released, so that it can
        // read this window's view or queue from its closed call.
        std::lock_guard lock(mutex_);
        shown = display_ ? std::move(display_) : platform::display();
    }
    shown->closed(id_);
    // Threads in wait_for_queue with no time limit wake here, since closed_ ends their wait. Items
    // still queued are not handled any more: next_event tests closed_ first.
    ready_.notify_all();
    if (was_visible) {
        notify_visibility(false);
    }
}

// The window stays open and listed and goes on taking events. hidden_ changes before refresh, so
// that the view sent to the display is built from the new state.
void Window::hide() {
    if (!open_ || hidden_)
        return;
    hidden_ = true;
    refresh();
    notify_visibility(false);
}

void Window::unhide() {
    if (!open_ || !hidden_)
        return;
    hidden_ = false;
    refresh();
    notify_visibility(true);
}

// Like set_text or set_hidden, this changes only the window's own state; the display and other
// threads see it with the next refresh.
void Window::set_title(std::string_view title) {
    title_ = std::string(title);
}

bool Window::exists(int control) const {
    return find(control) != nullptr;
}

bool Window::set_text(int control, std::string_view text) {
    auto* c = find(control);
    if (!c)
        return false;
    c->text = std::string(text);
    return true;
}

std::string Window::text(int control) const {
    auto* c = find(control);
    return c ? c->text : std::string{};
}

bool Window::set_hidden(int control, bool hidden) {
    auto* c = find(control);
    if (!c)
        return false;
    c->hidden = hidden;
    return true;
}

bool Window::hidden(int control) const {
    auto* c = find(control);
    return c && c->hidden;
}

bool Window::set_disabled(int control, bool disabled) {
    auto* c = find(control);
    if (!c)
        return false;
    c->disabled = disabled;
    return true;
}

bool Window::disabled(int control) const {
    auto* c = find(control);
    return c && c->disabled;
}

// Control 0 is the window itself, here and in the other position and size calls. Giving it a
// position marks it as placed, which lets open cascade it and makes hold_to_screen consider every
// screen instead of the first.
bool Window::set_x(int control, int v) {
    if (control == 0) {
        x_ = v;
        placed_ = true;
        return true;
    }
    auto* c = find(control);
    return c ? (c->x = v, true) : false;
}

bool Window::set_y(int control, int v) {
    if (control == 0) {
        y_ = v;
        placed_ = true;
        return true;
    }
    auto* c = find(control);
    return c ? (c->y = v, true) : false;
}

// A window refuses a size of 0 or less and returns false, while a control takes it as 0: -5 gives
// a control width 0 and returns true.
bool Window::set_width(int control, int v) {
    if (control == 0)
        return v > 0 && (resize_to(v, height_), true);
    auto* c = find(control);
    // A size below nothing (a window smaller than a list's margins) is nothing.
    return c && (c->width = std::max(v, 0), true);
}

bool Window::set_height(int control, int v) {
    if (control == 0)
        return v > 0 && (resize_to(width_, v), true);
    auto* c = find(control);
    return c && (c->height = std::max(v, 0), true);
}

void Window::resize_to(int width, int height) {
    if (width == width_ && height == height_)
        return;
    width_ = width;
    height_ = height;
    // Whoever changed the size (the user, a restored placement, a
    // correction), the window's loop hears of it once, as Sized; a window
    // not open yet hears of it when it opens.
    if (!open_) {
        sized_unheard_ = true;
        return;
    }
    queue_sized();
}

// Giving an open window a new width and then a new height queues one Sized event, because the
// second call finds sized_queued_ set. The flag is cleared when the event is taken, so a resize
// made while handling it queues another.
void Window::queue_sized() {
    sized_unheard_ = false;
    if (sized_queued_)
        return; // the queued one reads the size when it is handled
    sized_queued_ = true;
    {
        std::lock_guard lock(mutex_);
        Queued q;
        q.event = Event::Sized;
        q.sized = true;
        queue_.push_back(std::move(q));
        ++queued_;
    }
    ready_.notify_all();
    shown_on()->wake(id_);
}

int Window::x(int control) const {
    if (control == 0)
        return x_;
    auto* c = find(control);
    return c ? c->x : 0;
}
int Window::y(int control) const {
    if (control == 0)
        return y_;
    auto* c = find(control);
    return c ? c->y : 0;
}
int Window::width(int control) const {
    if (control == 0)
        return width_;
    auto* c = find(control);
    return c ? c->width : 0;
}
int Window::height(int control) const {
    if (control == 0)
        return height_;
    auto* c = find(control);
    return c ? c->height : 0;
}

bool Window::select(int control, std::int32_t row) {
    auto* c = find(control);
    if (!c || !is_list(c->def->kind))
        return false;
    c->selected = row;
    focus_ = control;
    // top_version grows even when the same row is selected again, so a reader of the view can tell
    // a new request from an old one.
    if (c->height <= 1) {
        c->top_row = row;
        ++c->top_version;
    }
    return true;
}

std::int32_t Window::selected(int control) const {
    auto* c = find(control);
    return c ? c->selected : 0;
}

bool Window::set_focus(int control) {
    if (!find(control))
        return false;
    focus_ = control;
    return true;
}

bool Window::set_icon(int control, int index, std::string_view file) {
    auto* c = find(control);
    if (!c)
        return false;
    c->icons[index] = std::string(file);
    return true;
}

std::string Window::icon(int control, int index) const {
    auto* c = find(control);
    if (!c)
        return {};
    auto it = c->icons.find(index);
    return it == c->icons.end() ? std::string{} : it->second;
}

bool Window::set_prop(int control, std::int32_t prop, std::string_view value) {
    if (control == 0) {
        props_[prop] = std::string(value);
        return true;
    }
    auto* c = find(control);
    if (!c)
        return false;
    c->props[prop] = std::string(value);
    return true;
}

// Numbers are kept as decimal text: 5 set here reads back from prop as "5".
bool Window::set_prop(int control, std::int32_t prop, std::int64_t value) {
    return set_prop(control, prop, std::to_string(value));
}

// An unknown control and a property that was never set both give no value; a property set to empty
// text gives an empty string.
std::optional<std::string> Window::prop(int control, std::int32_t prop) const {
    const std::map<std::int32_t, std::string>* props = &props_;
    if (control != 0) {
        auto* c = find(control);
        if (!c)
            return std::nullopt;
        props = &c->props;
    }
    auto it = props->find(prop);
    if (it == props->end())
        return std::nullopt;
    return it->second;
}

void Window::load_rows(Control& c) {
    // Read before the rows: if the source changes while they are being read, source_version stays
    // behind and the next refresh loads again.
    const std::uint64_t version = c.list->version();
    const std::int32_t n = c.list->count();
    // A source that tells which rows were written since the rows shown were
    // read: only those are read again, into a snapshot that shares the rest.
    if (c.rows && static_cast<std::size_t>(std::max(0, n)) == c.rows->size())
        if (auto written = c.list->written_since(c.source_version)) {
            if (written->empty() && version == c.source_version)
                return; // nothing changed: the snapshot shown stays
            std::vector<std::pair<std::size_t, ListRow>> replaced;
            replaced.reserve(written->size());
            // Sources number rows from 1, snapshots from 0. With n = 50 and rows 3 and 60 written,
            // row 3 replaces index 2 and 60 is skipped.
            for (std::int32_t row : *written)
                if (row >= 1 && row <= n)
                    replaced.emplace_back(static_cast<std::size_t>(row - 1), c.list->row(row));
            // Views already handed out share the old snapshot by pointer, so a new one takes its
            // place and the old one is left unchanged.
            c.rows = std::make_shared<const ListRows>(c.rows->with_rows(std::move(replaced)));
            ++c.rows_version;
            c.source_version = version;
            return;
        }
    c.rows = std::make_shared<const ListRows>(
        static_cast<std::size_t>(std::max(0, n)), [&](std::size_t i, ListRow& out) {
            c.list->read_row(static_cast<std::int32_t>(i) + 1, out);
        });
    ++c.rows_version;
    c.source_version = version;
}

void Window::show_control(Control& c) {
    // An entry shows its text without the padding of the field behind it.
    if (c.get)
        c.value = c.def->kind == ControlKind::Entry ? trimmed(c.get()) : c.get();
    if (c.flag)
        c.checked = *c.flag != 0;
    if (c.list)
        load_rows(c);
}

// Only this form counts in redisplays_; displaying a single control does not.
void Window::display() {
    for (auto& c : controls_)
        show_control(c);
    ++redisplays_;
    refresh();
}

bool Window::display(int control) {
    auto* c = find(control);
    if (!c)
        return false;
    show_control(*c);
    refresh();
    return true;
}

// Goes the other way from show_control: an entry's value returns to its source through set, as it
// stands in c.value. Flags bound to checks are not written here.
void Window::update() {
    for (auto& c : controls_)
        if (c.set && c.def->kind == ControlKind::Entry)
            c.set(c.value);
}

void Window::alert(std::int32_t key) {
    alerted_.insert(key);
}

void Window::post(std::int32_t event, int control) {
    Queued q{false, {}, event, control, false, false, {}};
    // Noted now, on the posting thread, because next_event runs on the loop's side and could no
    // longer tell. It decides whether observers hear of the event being taken.
    q.outside = current_thread() != owner_thread_;
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(q));
        ++queued_;
    }
    // shown_on locks mutex_ itself, so waking the display has to wait until the block above has
    // released it.
    ready_.notify_all();
    shown_on()->wake(id_);
}

void Window::deliver(Input input) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(Queued{true, std::move(input), 0, 0, false, false, {}});
        ++queued_;
    }
    ready_.notify_all();
    shown_on()->wake(id_);
}

// fn runs inside next_event, in its turn among events and input, and the loop's caller sees no
// event for it. If the window closes before that turn, fn is not run.
void Window::call(std::function<void(Window&)> fn) {
    Queued q;
    q.call = std::move(fn);
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(q));
        ++queued_;
    }
    ready_.notify_all();
    shown_on()->wake(id_);
}

void Window::press_key(std::int32_t key) {
    Input in;
    in.kind = Input::Kind::Key;
    // The key goes to the control that has the focus now, not the one that has it when the input
    // is taken.
    in.control = focus_;
    in.value = key;
    deliver(std::move(in));
}

// Returns when something is queued, the window is closed or the time is up, without saying which;
// a negative ms waits without limit.
void Window::wait_for_queue(int ms) {
    std::unique_lock lock(mutex_);
    auto ready = [this] { return !queue_.empty() || closed_; };
    if (ms < 0)
        ready_.wait(lock, ready);
    else
        ready_.wait_for(lock, std::chrono::milliseconds(ms), ready);
}

bool Window::queue_empty() const {
    std::lock_guard lock(mutex_);
    return queue_.empty();
}

std::uint64_t Window::queued_total() const {
    std::lock_guard lock(mutex_);
    return queued_;
}

// An item counts as taken once it leaves the queue, before it is handled. Calls and input count as
// well as events, so queued_ minus taken_ is the queue's length.
std::uint64_t Window::taken_total() const {
    std::lock_guard lock(mutex_);
    return taken_;
}

void Window::set_current(std::int32_t event, int control, std::int32_t key) {
    event_ = event;
    field_ = control;
    keycode_ = key;
}

bool Window::next_event() {
    for (;;) {
        Queued item;
        {
            std::unique_lock lock(mutex_);
            if (closed_)
                return false;
            if (queue_.empty()) {
                // idle gets the window and may use methods that lock mutex_, such as
                // wait_for_queue. It may return with nothing queued, as the loop looks again; it
                // is also what keeps this loop from spinning.
                lock.unlock();
                shown_on()->idle(*this);
                continue;
            }
            item = std::move(queue_.front());
            queue_.pop_front();
            ++taken_;
        }
        // mutex_ is free by now, so the call can post to this window or refresh it.
        if (item.call) {
            item.call(*this);
            continue;
        }
        if (!item.is_input) {
            if (item.sized)
                sized_queued_ = false;
            if (item.outside)
                detail::for_each_observer([&](Observer& o) {
                    o.posted_event_taken(id_, def_->resource, item.event, item.control);
                });
            set_current(item.event, item.control);
            return true;
        }
        // Observers hear of each input before it is interpreted, whether or not it leads to an
        // event.
        detail::for_each_observer(
            [&](Observer& o) { o.input_taken(id_, def_->resource, item.input); });
        if (input_to_event(item.input))
            return true;
        refresh(); // input without an event (typing, moving) still changes what is shown
    }
}

ControlView Window::control_view(const Control& c) const {
    ControlView v;
    v.id = c.def->id;
    v.kind = c.def->kind;
    v.text = c.text;
    v.hidden = c.hidden;
    v.disabled = c.disabled;
    v.x = c.x;
    v.y = c.y;
    v.width = c.width;
    v.height = c.height;
    v.selected = c.selected;
    v.icons = c.icons;
    v.props = c.props;
    v.value = c.value;
    v.checked = c.checked;
    // Shares the snapshot instead of copying the rows, so a view of a long list stays cheap to
    // make.
    v.rows = c.rows;
    v.rows_version = c.rows_version;
    v.top_row = c.top_row;
    v.top_version = c.top_version;
    return v;
}

void Window::notify_visibility(bool visible) const {
    detail::for_each_observer([&](Observer& o) { o.visibility(id_, def_->resource, visible); });
}

void Window::refresh() {
    // Lists show their table as it is now, like a list box that reads its
    // queue whenever it paints.
    for (auto& c : controls_)
        if (c.list && c.list->version() != c.source_version)
            load_rows(c);
    // Built without the lock, since it reads state that belongs to the window's own thread; only
    // the copy that other threads read needs mutex_.
    auto v = make_view();
    {
        std::lock_guard lock(mutex_);
        view_ = v;
    }
    // Before open the display has not been given the window, so the view is only stored.
    if (open_)
        shown_on()->changed(v);
}

WindowView Window::make_view() const {
    WindowView v;
    v.id = id_;
    v.definition = def_;
    v.owner_thread = owner_thread_;
    v.title = title_;
    v.visible = visible();
    v.x = x_;
    v.y = y_;
    v.width = width_;
    v.height = height_;
    v.placed = placed_;
    v.owner = owner_;
    v.placement = placement_;
    v.focus = focus_;
    v.props = props_;
    v.redisplays = redisplays_;
    v.controls.reserve(controls_.size());
    for (const auto& c : controls_)
        v.controls.push_back(control_view(c));
    return v;
}

WindowView Window::view() const {
    std::lock_guard lock(mutex_);
    return view_;
}

// Lists windows in order of id, oldest first. Title and visibility come from the stored view, so a
// set_title shows here only after the window's next refresh.
std::vector<WindowInfo> open_windows() {
    std::lock_guard lock(g_windows_mutex);
    std::vector<WindowInfo> out;
    for (auto& [id, w] : windows())
        if (w->listed_ && !w->closed()) {
            auto v = w->view();
            out.push_back({id, w->definition().resource, w->owner_thread(), v.visible, v.title});
        }
    return out;
}

// Returns 0 when the thread has no matching window. A hidden window counts unless visible_only is
// set.
WindowId thread_window(int thread, bool visible_only) {
    std::lock_guard lock(g_windows_mutex);
    WindowId newest = 0;
    // Another thread's window is read through its view, which its own lock guards.
    for (auto& [id, w] : windows())
        if (w->owner_thread() == thread && w->listed_ && !w->closed() &&
            (!visible_only || w->view().visible))
            newest = id; // ids grow with each window
    return newest;
}

// close sets closed_ under this same lock, so an event is either queued before the window closes
// or refused with false. A window made but not yet opened accepts it. The display's wake runs with
// the lock held and must not call back into these functions.
bool post(WindowId id, std::int32_t event, int control) {
    std::lock_guard lock(g_windows_mutex);
    auto it = windows().find(id);
    if (it == windows().end() || it->second->closed())
        return false;
    it->second->post(event, control);
    return true;
}

// True means only that fn was queued, not that it has run or will run.
bool call_in_window(WindowId id, std::function<void(Window&)> fn) {
    std::lock_guard lock(g_windows_mutex);
    auto it = windows().find(id);
    if (it == windows().end() || it->second->closed())
        return false;
    it->second->call(std::move(fn));
    return true;
}

bool deliver(WindowId id, Input input) {
    std::lock_guard lock(g_windows_mutex);
    auto it = windows().find(id);
    if (it == windows().end() || it->second->closed())
        return false;
    it->second->deliver(std::move(input));
    return true;
}

} // namespace platform
