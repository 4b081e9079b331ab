#pragma once
// The headless display: no pixels. It keeps each window's displayed state for
// inspection and plays a scripted user. Script actions wait per window
// resource name and run inside that window's own loop whenever its queue is
// empty, so a test that calls a window procedure directly stays
// deterministic and single-threaded; a script can also be given for the
// windows of one thread only, so that many threads running the same window
// each play their own user. Message boxes take queued answers; a box with no
// queued answer takes its default button, and a box with neither is reported
// as a failure. The display keeps the state of every open window, and of the
// most recently closed ones (and the last of each resource), so a process
// that opens windows all day does not grow.

#include "platform/display.h"
#include "platform/export.h"
#include "platform/window.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct KESTO_EXPORT UserAction {
    Input input;                       // delivered to the window
    std::function<void(Window&)> call; // or run on the window's thread instead

    static UserAction select(int control, std::int32_t row);
    static UserAction double_click(int control, std::int32_t row = 0);
    static UserAction choose(int control, std::int32_t row);
    static UserAction press(int control);
    static UserAction type(int control, std::string text); // Windows-1252
    static UserAction accept(int control);
    static UserAction check(int control, bool ticked);
    static UserAction toggle(int control, std::int32_t row);
    static UserAction key(std::int32_t key);
    static UserAction resize(int width, int height);
    static UserAction move(int x, int y);
    static UserAction close();
    static UserAction run(std::function<void(Window&)> fn);
};

class KESTO_EXPORT HeadlessDisplay : public Display {
  public:
    struct BoxRecord {
        MessageBox box;
        Button answer;
    };

    // Display
    void opened(const WindowView& view) override;
    void changed(const WindowView& view) override;
    void closed(WindowId id) override;
    Button message_box(const WindowView* owner, const MessageBox& box) override;
    void idle(Window& window) override;
    void wake(WindowId id) override;
    std::vector<Area> screens(const WindowDef& def) const override;

    // Scripted user: actions for the windows of a resource, in order.
    void script(const std::string& resource, std::vector<UserAction> actions);
    // Actions for the windows of a resource opened by one thread (its
    // platform number); they come before the resource's common script.
    void script(int thread, const std::string& resource, std::vector<UserAction> actions);
    void clear_scripts();
    // Acts on an open window now, from any thread.
    bool act(WindowId id, const UserAction& action);
    // Waits until the window has handled everything queued so far and waits
    // for input, or is closed; false on timeout.
    bool wait_idle(WindowId id, std::chrono::milliseconds timeout);
    // Waits until a window of the resource is open; its id.
    std::optional<WindowId> wait_window(const std::string& resource,
                                        std::chrono::milliseconds timeout);

    // Message boxes.
    void answer(Button button);
    std::vector<BoxRecord> boxes() const;
    std::vector<std::string> failures() const;
    std::function<void(const std::string&)> on_failure;

    // Inspection: the latest view of a window (open ones, the last
    // kKeptClosed closed ones, and the newest closed one of each resource).
    std::optional<WindowView> view(WindowId id) const;
    std::optional<WindowView> last_view(const std::string& resource) const;
    std::vector<WindowId> open_ids() const;
    void set_screen(Area area); // in pixels at base units 6 x 13 (default 1920 x 1080)

    static constexpr std::size_t kKeptClosed = 64;

  private:
    void forget_closed_locked();

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<WindowId, WindowView> views_;
    std::map<WindowId, bool> open_;
    std::map<WindowId, bool> idle_;
    // Calls to run on a window's thread when its loop is next idle (act(),
    // wait_idle()); wait_idle's tickets, issued and reached, per window.
    std::map<WindowId, std::deque<std::function<void(Window&)>>> calls_;
    std::map<WindowId, std::uint64_t> tickets_, reached_;
    bool run_when_idle(WindowId id, std::function<void(Window&)> call);
    std::map<std::string, std::deque<UserAction>> scripts_;
    std::map<std::pair<int, std::string>, std::deque<UserAction>> thread_scripts_;
    std::deque<WindowId> closed_order_;             // closed windows whose view is kept
    std::map<std::string, WindowView> last_closed_; // the newest closed view of each resource
    std::deque<Button> answers_;
    std::vector<BoxRecord> boxes_;
    std::vector<std::string> failures_;
    Area screen_{0, 0, 1920, 1080};
};

// Installs a fresh headless display for the process and returns it.
KESTO_EXPORT std::shared_ptr<HeadlessDisplay> install_headless();

} // namespace platform
