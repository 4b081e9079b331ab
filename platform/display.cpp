#include "platform/display.h"

#include "platform/headless/headless_display.h"
#include "platform/observer.h"
#include "platform/threads.h"
#include "platform/window.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace platform {
namespace {

std::mutex g_display_mutex;
std::shared_ptr<Display> g_display;

std::mutex g_observers_mutex;
std::vector<Observer*>& observers() {
    static std::vector<Observer*> list;
    return list;
}

} // namespace

void Display::idle(Window& window) {
    window.wait_for_queue();
}

std::vector<Area> Display::screens(const WindowDef&) const {
    // 1920 x 1080 pixels at the dialog font's base units (6 x 13 pixels).
    return {Area{0, 0, 1920 * 4 / 6, 1080 * 8 / 13}};
}

void install_display(std::shared_ptr<Display> display) {
    std::lock_guard lock(g_display_mutex);
    g_display = std::move(display);
}

std::shared_ptr<Display> display_ptr() {
    std::lock_guard lock(g_display_mutex);
    if (!g_display)
        g_display = std::make_shared<HeadlessDisplay>();
    return g_display;
}

Display& display() {
    // The installed display lives until the process installs another; callers
    // on window threads use it only while their window is open.
    return *display_ptr();
}

void add_observer(Observer* observer) {
    std::lock_guard lock(g_observers_mutex);
    observers().push_back(observer);
}

void remove_observer(Observer* observer) {
    std::lock_guard lock(g_observers_mutex);
    auto& list = observers();
    list.erase(std::remove(list.begin(), list.end(), observer), list.end());
}

namespace detail {
void for_each_observer(const std::function<void(Observer&)>& call) {
    std::vector<Observer*> copy;
    {
        std::lock_guard lock(g_observers_mutex);
        copy = observers();
    }
    for (auto* o : copy)
        call(*o);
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
    for (std::uint32_t b :
         {ButtonOk, ButtonYes, ButtonNo, ButtonAbort, ButtonRetry, ButtonIgnore, ButtonCancel})
        if (buttons & b) {
            if (!out.empty())
                out += ',';
            out += button_name(b);
        }
    return out.empty() ? "none" : out;
}

Button message(const MessageBox& box) {
    // The box belongs to the calling thread's visible window, if it has one.
    std::optional<WindowView> owner;
    int me = current_thread();
    for (const auto& w : open_windows())
        if (w.owner_thread == me && w.visible) {
            owner = WindowView{};
            owner->id = w.id;
        }
    auto keep = display_ptr();
    Button answer = keep->message_box(owner ? &*owner : nullptr, box);
    detail::for_each_observer([&](Observer& o) { o.message_box(box, answer); });
    return answer;
}

} // namespace platform
