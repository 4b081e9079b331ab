#include "platform/display.h"

#include "platform/callback_registry.h"
#include "platform/headless/headless_display.h"
#include "platform/observer.h"
#include "platform/threads.h"
#include "platform/window.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace platform {

namespace {
// Numbers start at 1, which leaves 0 for a default-constructed list and for "no base". The counter
// is atomic, so snapshots built on several threads at once still get different numbers.
std::uint64_t next_list_rows_serial() {
    static std::atomic<std::uint64_t> serial{0};
    return ++serial;
}
} // namespace

// Fills one block after another: its rows' arrays made for the block's rows,
// its texts in storage of the size the block before needed, grown when
// that is too small and cut to size when much is left over.
class ListRows::Builder {
  public:
    void start(std::size_t rows) {
        block_ = std::make_shared<Block>();
        block_->ends = std::make_unique_for_overwrite<std::uint32_t[]>(rows);
        block_->levels = std::make_unique_for_overwrite<std::int32_t[]>(rows);
        block_->look_of = std::make_unique_for_overwrite<std::uint16_t[]>(rows);
        capacity_ = guess_ ? guess_ : rows * 24;
        block_->texts = std::make_unique_for_overwrite<char[]>(capacity_);
        used_ = 0;
        last_look_ = SIZE_MAX;
    }
    void add(std::string_view text, const Look& look, std::int32_t level) {
        Block& b = *block_;
        if (text.size() > std::numeric_limits<std::uint32_t>::max() - used_)
            throw std::length_error("ListRows: a block's texts exceed 4 GiB");
        if (used_ + text.size() > capacity_)
            resize(std::max(used_ + text.size(), capacity_ * 2));
        if (!text.empty())
            std::memcpy(b.texts.get() + used_, text.data(), text.size());
        used_ += text.size();
        const std::size_t k = b.rows++;
        b.ends[k] = static_cast<std::uint32_t>(used_);
        b.levels[k] = level;
        b.look_of[k] = static_cast<std::uint16_t>(look_index(look));
    }
    void add(const ListRow& r) {
        add(r.text, {r.normal_fg, r.normal_bg, r.selected_fg, r.selected_bg, r.icon}, r.level);
    }
    void add(const Block& from, std::size_t k) {
        const std::uint32_t begin = k ? from.ends[k - 1] : 0;
        add(std::string_view(from.texts.get() + begin, from.ends[k] - begin),
            from.looks[from.look_of[k]], from.levels[k]);
    }
    std::shared_ptr<const Block> finish() {
        guess_ = used_ + used_ / 16 + 64;
        if (capacity_ - used_ > used_ / 8 + 64)
            resize(used_);
        block_->looks.shrink_to_fit();
        return std::move(block_);
    }

  private:
    void resize(std::size_t capacity) {
        auto texts = std::make_unique_for_overwrite<char[]>(capacity);
        if (used_)
            std::memcpy(texts.get(), block_->texts.get(), used_);
        block_->texts = std::move(texts);
        capacity_ = capacity;
    }
    // The look's place in the block's list: the one the row before used, one
    // of the last few added, or a new one.
    std::size_t look_index(const Look& look) {
        auto& looks = block_->looks;
        if (last_look_ < looks.size() && looks[last_look_] == look)
            return last_look_;
        std::size_t k = looks.size();
        const std::size_t stop = k > 8 ? k - 8 : 0;
        while (k > stop && !(looks[k - 1] == look))
            --k;
        if (k == stop) {
            looks.push_back(look);
            k = looks.size();
        }
        return last_look_ = k - 1;
    }

    std::shared_ptr<Block> block_;
    std::size_t used_ = 0, capacity_ = 0, guess_ = 0, last_look_ = SIZE_MAX;
};

ListRows::ListRows(const std::vector<ListRow>& rows)
    : ListRows(rows.size(), [&rows](std::size_t i, ListRow& out) { out = rows[i]; }) {}

ListRows::ListRows(std::size_t count, const std::function<void(std::size_t, ListRow&)>& read)
    : size_(count), serial_(next_list_rows_serial()) {
    blocks_.reserve((size_ + kBlockRows - 1) / kBlockRows);
    Builder builder;
    ListRow row;
    for (std::size_t at = 0; at < size_; at += kBlockRows) {
        const std::size_t end = std::min(size_, at + kBlockRows);
        builder.start(end - at);
        for (std::size_t i = at; i < end; ++i) {
            read(i, row);
            builder.add(row);
        }
        blocks_.push_back(builder.finish());
    }
}

ListRowRef ListRows::at(std::size_t i) const {
    if (i >= size_)
        throw std::out_of_range("ListRows::at");
    return (*this)[i];
}

ListRows ListRows::with_rows(std::vector<std::pair<std::size_t, ListRow>> replaced) const {
    ListRows out;
    out.blocks_ = blocks_;
    out.size_ = size_;
    out.serial_ = next_list_rows_serial();
    out.base_serial_ = serial_;
    std::stable_sort(replaced.begin(), replaced.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // Each block with a replaced row is made again from the old one, with
    // the last row given for each index.
    Builder builder;
    auto next = replaced.begin();
    while (next != replaced.end()) {
        const std::size_t i = next->first;
        if (i >= size_)
            break; // sorted: every later one lies outside too
        const std::size_t b = i / kBlockRows, first = b * kBlockRows;
        const std::size_t last = std::min(size_, first + kBlockRows);
        const Block& old = *blocks_[b];
        builder.start(last - first);
        for (std::size_t k = first; k < last; ++k) {
            const ListRow* given = nullptr;
            for (; next != replaced.end() && next->first == k; ++next)
                given = &next->second;
            if (given) {
                builder.add(*given);
                out.replaced_.push_back(k);
            } else {
                builder.add(old, k - first);
            }
        }
        out.blocks_[b] = builder.finish();
    }
    return out;
}

namespace {

std::mutex g_display_mutex;
std::shared_ptr<Display> g_display;

// The registered observers. Each registration has its own number, so
// releasing one leaves another of the same observer registered.
detail::CallbackRegistry<Observer*>& observers() {
    static detail::CallbackRegistry<Observer*> registry;
    return registry;
}

} // namespace

void Display::idle(Window& window) {
    window.wait_for_queue();
}

std::vector<Area> Display::screens(const WindowDef&) const {
    // 1920 x 1080 pixels at the dialog font's base units (6 x 13 pixels).
    return {Area{0, 0, 1920 * 4 / 6, 1080 * 8 / 13}};
}

Area fit_on_screens(const Area& window, const std::vector<Area>& screens) {
    using I = std::int64_t;
    if (screens.empty())
        return window;
    I x = window.x, y = window.y, width = window.width, height = window.height;
    // How much of the title bar (the top 10 units) lies on a screen, when
    // enough does for the user to grab it (20 across, 5 down).
    auto grip = [&](const Area& s) -> I {
        I across = std::min<I>(x + width, I{s.x} + s.width) - std::max<I>(x, s.x);
        I down = std::min<I>(y + 10, I{s.y} + s.height) - std::max<I>(y, s.y);
        return across >= 20 && down >= 5 ? across * down : 0;
    };
    // The gap between the window and a screen, squared (up to 2^66: not an int64).
    auto gap = [&](const Area& s) {
        I dx = std::max<I>({0, s.x - (x + width), x - (I{s.x} + s.width)});
        I dy = std::max<I>({0, s.y - (y + height), y - (I{s.y} + s.height)});
        return static_cast<long double>(dx) * dx + static_cast<long double>(dy) * dy;
    };
    const Area* on = nullptr;
    for (const auto& s : screens)
        if (grip(s) > 0 && (!on || grip(s) > grip(*on)))
            on = &s;
    if (!on)
        on = &*std::min_element(screens.begin(), screens.end(),
                                [&](const Area& a, const Area& b) { return gap(a) < gap(b); });
    const Area& s = *on;
    // Held inside that screen, size and position: a placement saved on a
    // larger screen opens whole on a smaller one.
    width = std::clamp<I>(width, 1, std::max(1, s.width));
    height = std::clamp<I>(height, 1, std::max(1, s.height));
    x = std::clamp<I>(x, s.x, I{s.x} + s.width - width);
    y = std::clamp<I>(y, s.y, I{s.y} + s.height - height);
    // Each value now lies within the window's or the screen's own ints.
    return Area{static_cast<int>(x), static_cast<int>(y), static_cast<int>(width),
                static_cast<int>(height)};
}

void install_display(std::shared_ptr<Display> display) {
    std::lock_guard lock(g_display_mutex);
    g_display = std::move(display);
}

std::shared_ptr<Display> display() {
    std::lock_guard lock(g_display_mutex);
    // Creating the headless display under the lock makes threads that ask first at the same time
    // share one.
    if (!g_display)
        g_display = std::make_shared<HeadlessDisplay>();
    return g_display;
}

Registration add_observer(Observer& observer) {
    // The registry holds a bare pointer, so the observer has to outlive its registration.
    return observers().add(&observer);
}

namespace detail {
void for_each_observer(const std::function<void(Observer&)>& call) {
    // No lock is held during a call: an observer may do anything the platform
    // offers, this included. Each is called only if it is still registered
    // when its turn comes.
    observers().call_each([&](Observer* o) { call(*o); });
}
} // namespace detail

const char* icon_name(Icon icon) {
    switch (icon) {
    case Icon::None:
        return "none";
    case Icon::Application:
        return "application";
    case Icon::Hand:
        return "hand";
    case Icon::Question:
        return "question";
    case Icon::Exclamation:
        return "exclamation";
    case Icon::Asterisk:
        return "asterisk";
    }
    return "none";
}

const char* button_name(std::uint32_t button) {
    switch (button) {
    case ButtonOk:
        return "ok";
    case ButtonYes:
        return "yes";
    case ButtonNo:
        return "no";
    case ButtonAbort:
        return "abort";
    case ButtonRetry:
        return "retry";
    case ButtonIgnore:
        return "ignore";
    case ButtonCancel:
        return "cancel";
    default:
        return "none";
    }
}

std::string buttons_name(std::uint32_t buttons) {
    std::string out;
    // This list sets the order of the names: cancel and ok together give "ok,cancel". Bits outside
    // it are ignored.
    for (std::uint32_t b :
         {ButtonOk, ButtonYes, ButtonNo, ButtonAbort, ButtonRetry, ButtonIgnore, ButtonCancel})
        if (buttons & b) {
            if (!out.empty())
                out += ',';
            out += button_name(b);
        }
    return out.empty() ? "none" : out;
}

std::pair<int, int> place_by_owner(const Area& owner, int width, int height, Placement how,
                                   int cascade, int step, const std::vector<Area>& screens) {
    // 64 bits: areas come from settings and screens that may hold anything.
    using L = long long;
    L cx = L{owner.x} + owner.width / 2, cy = L{owner.y} + owner.height / 2;
    const Area* screen = screens.empty() ? nullptr : &screens.front();
    // Right and bottom edges are excluded, so a centre on the border of two adjoining screens
    // belongs to one of them. Where screens overlap, the last match is kept.
    for (const auto& a : screens)
        if (cx >= a.x && cx < L{a.x} + a.width && cy >= a.y && cy < L{a.y} + a.height)
            screen = &a;
    L x = cx - width / 2, y = cy - height / 2;
    if (how == Placement::BesideOwner) {
        // With step 10 and cascade 9 the shift is 1 * 10. An owner at x = 900, 300 wide, puts the
        // window at 900 + 300 + 5 + 10 = 1215; if it is 200 wide and the screen ends at 1280, it
        // goes left to 900 - 5 - 200 - 10 = 685.
        L shift = L{cascade % 8} * step; // a long cascade starts again at the top
        x = L{owner.x} + owner.width + step / 2 + shift;
        y = L{owner.y} + shift;
        if (screen && x + width > L{screen->x} + screen->width) // no room: the left side
            x = L{owner.x} - step / 2 - width - shift;
    }
    if (screen) {
        // The screen's left and top edges are applied last, so they win when the window is larger
        // than the screen and its top left corner stays visible.
        x = std::max<L>(screen->x, std::min<L>(x, L{screen->x} + screen->width - width));
        y = std::max<L>(screen->y, std::min<L>(y, L{screen->y} + screen->height - height));
    }
    return {static_cast<int>(x), static_cast<int>(y)};
}

Button message(const MessageBox& box) {
    // The box belongs to the calling thread's visible window, if it has one.
    std::optional<WindowView> owner;
    if (WindowId id = thread_window(current_thread())) {
        // Only the id is filled in; the display gets the other fields at their defaults.
        owner = WindowView{};
        owner->id = id;
    }
    // Holding the pointer keeps this display alive while the box waits, even if another one is
    // installed meanwhile.
    auto keep = display();
    Button answer = keep->message_box(owner ? &*owner : nullptr, box);
    detail::for_each_observer([&](Observer& o) { o.message_box(box, answer); });
    return answer;
}

} // namespace platform
