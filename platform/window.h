#pragma once
// A window built from a registered definition, owned by the thread that
// created it. Its controls are bound to variables; redisplay (display()) shows
// the variables, update() takes the shown values back. Input from the display
// and events posted from anywhere wait in the window's own queue and are
// handled one at a time, in order, by the owning thread's event loop
// (WindowManager::Ask, which calls next_event()). Every operation on an
// unknown control does nothing and returns false (or an empty value).

#include "platform/display.h"
#include "platform/export.h"
#include "platform/fixed_string.h"
#include "platform/window_definition.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The rows a list control shows, read without disturbing a table's buffer.
class ListSource {
  public:
    virtual ~ListSource() = default;
    virtual std::int32_t count() const = 0;
    virtual ListRow row(std::int32_t n) const = 0; // n in 1..count
    // Row n into `out`, which holds the row read before it. A source read
    // often overrides this to assign the fields, so that the text's storage
    // is reused rather than a string made for every row.
    virtual void read_row(std::int32_t n, ListRow& out) const { out = row(n); }
    // The user opened or closed a branch: store the row's new signed level.
    virtual void set_level(std::int32_t n, std::int32_t level) = 0;
    // Changes whenever the rows change; the window then shows them again.
    virtual std::uint64_t version() const = 0;
    // The rows (1..count) written since the source's version was `since`,
    // when the source keeps track of them and no row was added or removed in
    // the meantime; nullopt otherwise, and the window reads every row again.
    virtual std::optional<std::vector<std::int32_t>> written_since(std::uint64_t since) const {
        (void)since;
        return std::nullopt;
    }
};

struct WindowInfo;

class KESTO_EXPORT Window {
  public:
    // Builds a window from the definition registered under `resource`;
    // nullptr when there is none. The window is not shown until open(); the
    // display hears of it at once (Display::prepare).
    static std::unique_ptr<Window> create(std::string_view resource);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    WindowId id() const { return id_; }
    const WindowDef& definition() const { return *def_; }
    int owner_thread() const { return owner_thread_; }

    // Bindings. Text controls hold Windows-1252 text of a fixed width.
    bool bind_text(int control, std::function<std::string()> get,
                   std::function<void(std::string_view)> set);
    template <std::size_t N> bool bind(int control, FixedString<N>& field) {
        return bind_text(
            control, [&field] { return field.str(); },
            [&field](std::string_view v) { field.assign(v); });
    }
    bool bind(int control, std::uint8_t& flag); // check box: 1 ticked, 0 clear
    bool bind(int control, ListSource& rows);   // the source must outlive the window

    // Shown on the display from open() until close(); hide() keeps it open.
    // A resizable window larger than its screen is made to fit it on opening.
    void open();
    void close();
    bool is_open() const { return open_; }
    bool closed() const { return closed_; }
    void hide();
    void unhide();
    bool visible() const { return open_ && !hidden_; }

    void set_title(std::string_view title);
    const std::string& title() const { return title_; }

    bool exists(int control) const;
    bool set_text(int control, std::string_view text);
    std::string text(int control) const;
    bool set_hidden(int control, bool hidden);
    bool hidden(int control) const;
    bool set_disabled(int control, bool disabled);
    bool disabled(int control) const;

    // Position and size in dialog units; control 0 is the window itself.
    // A control's negative width or height is held at 0; the window's must be
    // at least 1. Any change of the window's size, from here or from the
    // user, reaches the loop as one Sized event (after open() when made before).
    bool set_x(int control, int v);
    bool set_y(int control, int v);
    bool set_width(int control, int v);
    bool set_height(int control, int v);
    int x(int control = 0) const;
    int y(int control = 0) const;
    int width(int control = 0) const;
    int height(int control = 0) const;
    // Whether the window has a position of its own (otherwise the display places it).
    bool placed() const { return placed_; }
    // The window this one belongs to, by which the display places it when it
    // has no position of its own. A new window belongs to the newest visible
    // window of its thread, if there is one, and opens centred over it.
    void set_owner(WindowId owner, Placement placement);
    WindowId owner() const { return owner_; }

    // Selects a row of a list and gives the list the focus.
    bool select(int control, std::int32_t row);
    std::int32_t selected(int control) const;
    bool set_focus(int control);
    int focus() const { return focus_; }

    // A list's icon list: element `index` is an image name.
    bool set_icon(int control, int index, std::string_view file);
    std::string icon(int control, int index) const;

    // Numbered properties of the window (control 0) or a control, kept as set.
    bool set_prop(int control, std::int32_t prop, std::string_view value);
    bool set_prop(int control, std::int32_t prop, std::int64_t value);
    std::optional<std::string> prop(int control, std::int32_t prop) const;

    // Shows every bound variable (all controls, or one).
    void display();
    bool display(int control);
    // Takes the values shown in entries back into their variables.
    void update();
    std::uint64_t redisplay_count() const { return redisplays_; }

    // Keys that arrive as an AlertKey event instead of their usual effect.
    void alert(std::int32_t key);
    bool alerted(std::int32_t key) const { return alerted_.count(key) != 0; }
    // Thread-safe: an event for the window (control 0) or a control, handled
    // after the current event.
    void post(std::int32_t event, int control = 0);
    // A keystroke as if the user pressed it, to the focused control.
    void press_key(std::int32_t key);

    // Waits for the next event and makes it current; false once the window is
    // closed. Input is turned into events here (a click on a button is
    // Accepted, a new row is NewSelection, a resize is Sized, ...).
    bool next_event();
    std::int32_t event() const { return event_; }
    int field() const { return field_; }
    std::int32_t keycode() const { return keycode_; }

    // Thread-safe: queue input from the display.
    void deliver(Input input);
    // Thread-safe: runs `call` on the owning thread when the loop reaches it
    // in the queue; it makes no event.
    void call(std::function<void(Window&)> call);
    // Blocks until the queue holds something or the timeout passes (ms < 0: forever).
    void wait_for_queue(int ms = -1);
    bool queue_empty() const;
    // How many queued items were taken and handled; for waiting on idleness.
    std::uint64_t queued_total() const;
    std::uint64_t taken_total() const;

    // The displayed state as the display last received it.
    WindowView view() const;
    // Sends the current state to the display (the loop calls it after each event).
    void refresh();

  private:
    struct Control {
        const ControlDef* def = nullptr;
        std::string text;
        bool hidden = false, disabled = false;
        int x = 0, y = 0, width = 0, height = 0;
        std::int32_t selected = 0;
        std::map<int, std::string> icons;
        std::map<std::int32_t, std::string> props;
        std::string value;
        bool checked = false;
        std::function<std::string()> get;
        std::function<void(std::string_view)> set;
        std::uint8_t* flag = nullptr;
        ListSource* list = nullptr;
        std::shared_ptr<const ListRows> rows;
        std::uint64_t rows_version = 0;
        std::uint64_t source_version = 0; // the source's version when rows were read
        std::int32_t top_row = 0;
        std::uint64_t top_version = 0;
    };
    struct Queued {
        bool is_input = false;
        Input input;
        std::int32_t event = 0;
        int control = 0;
        bool sized = false; // the window's own Sized event (queue_sized)
        bool outside = false; // posted from another thread than the owner
        std::function<void(Window&)> call;
    };

    friend std::vector<WindowInfo> open_windows();
    friend WindowId thread_window(int thread, bool visible_only);
    explicit Window(const WindowDef& def);
    Control* find(int control);
    const Control* find(int control) const;
    void show_control(Control& c);
    void load_rows(Control& c);
    // Input to events, one handler per kind of input; each is true when it
    // produced the current event (window_input.cpp).
    bool input_to_event(const Input& in);
    bool list_input(Control& c, const Input& in); // select, double click, choose
    bool press_input(Control& c);
    void text_input(Control& c, const std::string& text);
    bool accept_input(Control& c);
    bool check_input(Control& c, bool ticked);
    bool toggle_input(Control& c, std::int32_t row);
    bool key_input(Control* c, std::int32_t key); // c: the control it was sent to, if any
    bool mnemonic_input(std::int32_t key);
    bool resize_input(int width, int height);
    void resize_to(int width, int height);
    void hold_to_screen();
    void cascade_from_twins();
    void queue_sized();
    void set_current(std::int32_t event, int control, std::int32_t key = 0);
    ControlView control_view(const Control& c) const;
    WindowView make_view() const;
    void notify_visibility(bool visible) const;

    WindowId id_;
    const WindowDef* def_;
    int owner_thread_;
    std::vector<Control> controls_;
    std::string title_;
    bool open_ = false, closed_ = false, hidden_ = false, placed_ = false;
    WindowId owner_ = 0;
    Placement placement_ = Placement::OverOwner;
    bool listed_ = false; // in open_windows(): shown to the display; under the windows' lock
    int x_ = 0, y_ = 0, width_ = 0, height_ = 0;
    // A size change not yet handed to the loop (made before open()), and a
    // Sized event of the window's own waiting in the queue.
    bool sized_unheard_ = false, sized_queued_ = false;
    int focus_ = 0;
    std::map<std::int32_t, std::string> props_;
    std::set<std::int32_t> alerted_;
    std::int32_t event_ = 0, keycode_ = 0;
    int field_ = 0;
    std::uint64_t redisplays_ = 0;

    mutable std::mutex mutex_; // guards the queue, its counters, view_ and display_
    std::condition_variable ready_;
    std::deque<Queued> queue_;
    std::uint64_t queued_ = 0, taken_ = 0;
    WindowView view_;
    // The display the window opened on, held until it closes, so that
    // installing another display meanwhile leaves this one alive for it.
    std::shared_ptr<Display> display_;
    // display_, or the installed display before open().
    std::shared_ptr<Display> shown_on() const;
    // The display told of the window when it was made (Display::prepare),
    // until it opens; owning thread only.
    std::shared_ptr<Display> prepared_on_;
};

// Windows open in the process (opened and shown to the display, not yet
// closed), for hosts that post to them.
struct WindowInfo {
    WindowId id;
    std::string resource;
    int owner_thread;
    bool visible;
    std::string title; // as the window shows it (Windows-1252)
};
KESTO_EXPORT std::vector<WindowInfo> open_windows();
// The newest window that a thread has open (a visible one, or any); 0: none.
KESTO_EXPORT WindowId thread_window(int thread, bool visible_only = true);
// Thread-safe: posts an event to an open window; false when there is none.
KESTO_EXPORT bool post(WindowId id, std::int32_t event, int control = 0);
// Thread-safe: runs `fn` on an open window's thread, in its queue's order
// (Window::call); false when there is no such window.
KESTO_EXPORT bool call_in_window(WindowId id, std::function<void(Window&)> fn);

} // namespace platform
