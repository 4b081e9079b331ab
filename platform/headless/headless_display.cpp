/*
 * Plays a user against windows without drawing them: the views they report are copied into maps,
 * and input comes from scripts or from other threads. A pass of idle() on a window's thread takes
 * at most one piece of work: a queued call, else an action for that thread and resource, else one
 * from the common script. With none it may mark the window idle, then blocks on the window's
 * queue. One mutex guards the maps, queues and records; it is released before window code or the
 * failure handler runs, and changed_ wakes the waiting threads to test their conditions again.
 */
#include "platform/headless/headless_display.h"

#include <algorithm>
#include <thread>

namespace platform {

// An input action leaves call empty, which is how idle() and act() know to deliver the input
// instead of running a function.
UserAction UserAction::select(int control, std::int32_t row) {
    return {Input{Input::Kind::Select, control, row, 0, {}}, {}};
}
UserAction UserAction::double_click(int control, std::int32_t row) {
    return {Input{Input::Kind::DoubleClick, control, row, 0, {}}, {}};
}
UserAction UserAction::choose(int control, std::int32_t row) {
    return {Input{Input::Kind::Choose, control, row, 0, {}}, {}};
}
UserAction UserAction::press(int control) {
    return {Input{Input::Kind::Press, control, 0, 0, {}}, {}};
}
UserAction UserAction::type(int control, std::string text) {
    return {Input{Input::Kind::Text, control, 0, 0, std::move(text)}, {}};
}
UserAction UserAction::accept(int control) {
    return {Input{Input::Kind::Accept, control, 0, 0, {}}, {}};
}
UserAction UserAction::check(int control, bool ticked) {
    return {Input{Input::Kind::Check, control, ticked ? 1 : 0, 0, {}}, {}};
}
UserAction UserAction::toggle(int control, std::int32_t row) {
    return {Input{Input::Kind::Toggle, control, row, 0, {}}, {}};
}
UserAction UserAction::key(std::int32_t key) {
    return {Input{Input::Kind::Key, 0, key, 0, {}}, {}};
}
UserAction UserAction::resize(int width, int height) {
    return {Input{Input::Kind::Resize, 0, width, height, {}}, {}};
}
UserAction UserAction::move(int x, int y) {
    return {Input{Input::Kind::Move, 0, x, y, {}}, {}};
}
UserAction UserAction::close() {
    return {Input{Input::Kind::Close, 0, 0, 0, {}}, {}};
}
// The default Input is not delivered as long as fn is set, because a call takes precedence.
UserAction UserAction::run(std::function<void(Window&)> fn) {
    return {Input{}, std::move(fn)};
}

void HeadlessDisplay::opened(const WindowView& view) {
    {
        std::lock_guard lock(mutex_);
        views_[view.id] = view;
        open_[view.id] = true;
        idle_[view.id] = false;
    }
    changed_.notify_all();
}

void HeadlessDisplay::changed(const WindowView& view) {
    {
        std::lock_guard lock(mutex_);
        // Only open windows are shown; a late change of a closed one is not kept.
        if (auto o = open_.find(view.id); o != open_.end() && o->second)
            views_[view.id] = view;
    }
    changed_.notify_all();
}

void HeadlessDisplay::closed(WindowId id) {
    {
        std::lock_guard lock(mutex_);
        // An id that is unknown or already closed stops here, so one close puts its id into
        // closed_order_ once.
        auto o = open_.find(id);
        if (o == open_.end() || !o->second)
            return;
        o->second = false;
        // Calls still queued are dropped without running; a wait_idle() on this window ends
        // through the open flag instead.
        calls_.erase(id);
        idle_.erase(id);
        tickets_.erase(id);
        reached_.erase(id);
        if (auto it = views_.find(id); it != views_.end()) {
            it->second.visible = false;
            if (it->second.definition)
                last_closed_[it->second.definition->resource] = it->second;
        }
        closed_order_.push_back(id);
        forget_closed_locked();
    }
    changed_.notify_all();
}

void HeadlessDisplay::forget_closed_locked() {
    // With 64 views kept, the 65th close drops the oldest. A copy in last_closed_ outlives this
    // until another window of the same resource closes.
    while (closed_order_.size() > kKeptClosed) {
        WindowId old = closed_order_.front();
        closed_order_.pop_front();
        views_.erase(old);
        open_.erase(old);
    }
}

Button HeadlessDisplay::message_box(const WindowView*, const MessageBox& box) {
    Button answer = ButtonNone;
    std::string failure;
    {
        std::lock_guard lock(mutex_);
        if (!answers_.empty()) {
            answer = answers_.front();
            answers_.pop_front();
        } else if (box.default_button != ButtonNone) {
            answer = static_cast<Button>(box.default_button);
        } else {
            failure =
                "message box without an answer: \"" + box.caption + "\": \"" + box.text + "\"";
            failures_.push_back(failure);
        }
        boxes_.push_back({box, answer});
    }
    // The handler runs without the mutex, so it can call boxes() or failures(), which lock it.
    if (!failure.empty() && on_failure)
        on_failure(failure);
    return answer;
}

void HeadlessDisplay::idle(Window& window) {
    const WindowId id = window.id();
    std::function<void(Window&)> call;
    std::optional<UserAction> next;
    {
        std::lock_guard lock(mutex_);
        // Calls go before scripted actions, so act() and wait_idle() get their turn while a script
        // still has actions left.
        if (auto c = calls_.find(id); c != calls_.end() && !c->second.empty()) {
            call = std::move(c->second.front());
            c->second.pop_front();
        } else if (auto t =
                       thread_scripts_.find({window.owner_thread(), window.definition().resource});
                   t != thread_scripts_.end()) {
            // The front is taken without a test for emptiness: an entry exists here only while it
            // holds actions, so it is erased with its last one.
            next = std::move(t->second.front());
            t->second.pop_front();
            if (t->second.empty())
                thread_scripts_.erase(t);
        } else if (auto it = scripts_.find(window.definition().resource);
                   it != scripts_.end() && !it->second.empty()) {
            next = std::move(it->second.front());
            it->second.pop_front();
        }
        // Idle only when nothing is queued (and only an open window keeps the mark).
        if (!call && !next && window.queue_empty())
            if (auto o = open_.find(id); o != open_.end() && o->second)
                idle_[id] = true;
    }
    // The call must run unlocked: the one from wait_idle() takes the mutex itself, and std::mutex
    // cannot be locked twice by one thread.
    if (call) {
        call(window);
        return;
    }
    if (next) {
        if (next->call)
            next->call(window);
        else
            window.deliver(next->input);
        return;
    }
    // Waiters are told before this thread blocks, or wait_idle() could sleep on although the idle
    // mark is set.
    changed_.notify_all();
    window.wait_for_queue();
    std::lock_guard lock(mutex_);
    // The entry is looked up, not created, since closed() may have erased it during the wait.
    if (auto i = idle_.find(id); i != idle_.end())
        i->second = false;
}

// Multiplying before dividing keeps the precision of whole numbers: the default 1920 x 1080 gives
// 1280 x 664, the height cut from 664.6.
std::vector<Area> HeadlessDisplay::screens(const WindowDef&) const {
    std::lock_guard lock(mutex_);
    // Pixels to dialog units of the dialog font (base units 6 x 13).
    return {Area{screen_.x * 4 / 6, screen_.y * 8 / 13, screen_.width * 4 / 6,
                 screen_.height * 8 / 13}};
}

void HeadlessDisplay::set_screen(Area area) {
    std::lock_guard lock(mutex_);
    screen_ = area;
}

void HeadlessDisplay::script(const std::string& resource, std::vector<UserAction> actions) {
    std::lock_guard lock(mutex_);
    auto& q = scripts_[resource];
    for (auto& a : actions)
        q.push_back(std::move(a));
}

void HeadlessDisplay::script(int thread, const std::string& resource,
                             std::vector<UserAction> actions) {
    // An empty queue stored here would break the rule idle() relies on when it takes the front
    // action.
    if (actions.empty())
        return;
    std::lock_guard lock(mutex_);
    auto& q = thread_scripts_[{thread, resource}];
    for (auto& a : actions)
        q.push_back(std::move(a));
}

void HeadlessDisplay::clear_scripts() {
    std::lock_guard lock(mutex_);
    scripts_.clear();
    thread_scripts_.clear();
}

bool HeadlessDisplay::run_when_idle(WindowId id, std::function<void(Window&)> call) {
    {
        std::lock_guard lock(mutex_);
        auto open = open_.find(id);
        if (open == open_.end() || !open->second)
            return false;
        // The call is queued before the wake-up is delivered; the other way round, the loop could
        // wake, find nothing and block again.
        calls_[id].push_back(std::move(call));
    }
    // A key code of 0 is no key: it only wakes the loop, which then goes idle
    // and runs the call.
    if (deliver(id, Input{Input::Kind::Key, 0, 0, 0, {}}))
        return true;
    std::lock_guard lock(mutex_);
    calls_.erase(id);
    return false;
}

bool HeadlessDisplay::act(WindowId id, const UserAction& action) {
    if (action.call)
        return run_when_idle(id, action.call); // it must run on the window's own thread
    return deliver(id, action.input);
}

bool HeadlessDisplay::wait_idle(WindowId id, std::chrono::milliseconds timeout) {
    // The loop runs calls only once its queue is empty, so when this one has
    // run, everything queued before it has been handled.
    std::uint64_t ticket = 0;
    {
        std::lock_guard lock(mutex_);
        auto open = open_.find(id);
        if (open == open_.end() || !open->second)
            return true; // closed, or never opened here
        // Tickets let several threads wait on one window: with tickets 1 and 2 issued, reaching 2
        // satisfies both waits.
        ticket = ++tickets_[id];
    }
    if (!run_when_idle(id, [this, id, ticket](Window&) {
            {
                std::lock_guard lock(mutex_);
                // The maximum keeps the mark from going back when two threads queue their calls in
                // another order than they drew tickets. The open test keeps a closed window from
                // getting a new entry.
                if (auto o = open_.find(id); o != open_.end() && o->second)
                    reached_[id] = std::max(reached_[id], ticket);
            }
            changed_.notify_all();
        }))
        return true; // closed, or never opened here
    std::unique_lock lock(mutex_);
    // Both marks are needed: idle_ alone may date from before the wake-up, and the ticket alone is
    // reached while scripted actions may still be left. Testing the open flag first avoids
    // creating entries for a closed window.
    return changed_.wait_for(lock, timeout, [&] {
        auto open = open_.find(id);
        return open == open_.end() || !open->second || (reached_[id] >= ticket && idle_[id]);
    });
}

void HeadlessDisplay::wake(WindowId) {
    changed_.notify_all();
}

std::optional<WindowId> HeadlessDisplay::wait_window(const std::string& resource,
                                                     std::chrono::milliseconds timeout) {
    // The deadline is fixed once, so notifications about other windows do not extend the wait.
    auto until = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(mutex_);
    for (;;) {
        for (const auto& [id, v] : views_)
            if (auto o = open_.find(id);
                o != open_.end() && o->second && v.definition && v.definition->resource == resource)
                return id;
        if (changed_.wait_until(lock, until) == std::cv_status::timeout)
            return std::nullopt;
    }
}

void HeadlessDisplay::answer(Button button) {
    std::lock_guard lock(mutex_);
    answers_.push_back(button);
}

std::vector<HeadlessDisplay::BoxRecord> HeadlessDisplay::boxes() const {
    std::lock_guard lock(mutex_);
    return boxes_;
}

std::vector<std::string> HeadlessDisplay::failures() const {
    std::lock_guard lock(mutex_);
    return failures_;
}

std::optional<WindowView> HeadlessDisplay::view(WindowId id) const {
    std::lock_guard lock(mutex_);
    auto it = views_.find(id);
    if (it != views_.end())
        return it->second;
    // A view already dropped from views_ can still be found here if it was the last closed of its
    // resource.
    for (const auto& [resource, v] : last_closed_)
        if (v.id == id)
            return v;
    return std::nullopt;
}

std::optional<WindowView> HeadlessDisplay::last_view(const std::string& resource) const {
    std::lock_guard lock(mutex_);
    const WindowView* best = nullptr;
    for (const auto& [id, v] : views_)
        if (v.definition && v.definition->resource == resource)
            best = &v; // ids grow, so the last match is the newest
    // If window 5 is open and window 9 has closed and left views_, 9 is greater than 5 and its
    // closed view is returned.
    if (auto c = last_closed_.find(resource);
        c != last_closed_.end() && (!best || c->second.id > best->id))
        best = &c->second;
    if (!best)
        return std::nullopt;
    return *best;
}

std::vector<WindowId> HeadlessDisplay::open_ids() const {
    std::lock_guard lock(mutex_);
    std::vector<WindowId> out;
    for (const auto& [id, o] : open_)
        if (o)
            out.push_back(id);
    return out;
}

std::shared_ptr<HeadlessDisplay> install_headless() {
    auto d = std::make_shared<HeadlessDisplay>();
    install_display(d);
    return d;
}

} // namespace platform
