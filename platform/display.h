#pragma once
// The display backend: renders windows and collects user input. It never
// touches a window's data: windows send it views (snapshots of what is
// displayed) and it answers with input, which reaches the owning thread as
// events in that window's queue (platform::deliver). One display is installed
// per process.

#include "platform/export.h"
#include "platform/message_box.h"
#include "platform/window_definition.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform {

class Window;
using WindowId = std::uint64_t;

struct ListRow {
    std::string text; // Windows-1252
    std::int32_t normal_fg = -1, normal_bg = -1, selected_fg = -1, selected_bg = -1;
    std::int32_t icon = 0;
    std::int32_t level = 1; // depth by absolute value; negative: a closed branch
};

struct ControlView {
    int id = 0;
    ControlKind kind = ControlKind::Button;
    std::string text; // caption
    bool hidden = false, disabled = false;
    int x = 0, y = 0, width = 0, height = 0; // dialog units
    std::int32_t selected = 0;               // lists: selected row, 0 for none
    std::map<int, std::string> icons;        // list icon list by index
    std::map<std::int32_t, std::string> props;
    std::string value;                                // entries: the text shown
    bool checked = false;                             // check boxes
    std::shared_ptr<const std::vector<ListRow>> rows; // lists, as last displayed
    std::uint64_t rows_version = 0;                   // changes whenever rows is replaced
    // A row selected while the list was at most one unit high: the list
    // scrolls so that it is the first visible row (top_version counts requests).
    std::int32_t top_row = 0;
    std::uint64_t top_version = 0;
};

// Where the display opens a window that has no position of its own but an
// owner: centred over it (a dialog), or beside it (a window the owner
// started; several beside one owner are cascaded). Always on a screen.
enum class Placement : std::uint8_t { OverOwner, BesideOwner };

struct WindowView {
    WindowId id = 0;
    const WindowDef* definition = nullptr;
    int owner_thread = 0;
    std::string title;
    bool visible = false;
    int x = 0, y = 0, width = 0, height = 0; // dialog units; x, y from the screen's top left
    bool placed = false;                     // false: the display chooses the position
    WindowId owner = 0;                      // the window it belongs to, 0: none
    Placement placement = Placement::OverOwner;
    int focus = 0;
    std::map<std::int32_t, std::string> props;
    std::vector<ControlView> controls; // in definition order
    std::uint64_t redisplays = 0;      // how often display() ran
};

struct Input {
    enum class Kind : std::uint8_t {
        Select,      // value: row
        DoubleClick, // value: row (0: the selected one)
        Choose,      // drop-down list: value: row
        Press,       // a button
        Text,        // the user edited an entry: text
        Accept,      // Enter in an entry (or on a list row)
        Check,       // value: 1 ticked, 0 cleared
        Toggle,      // the user opened or closed the branch of row value
        Key,         // value: key code, to the focused control
        Resize,      // value, value2: width, height in dialog units
        Move,        // value, value2: x, y in dialog units
        Close,
    };
    Kind kind = Kind::Press;
    int control = 0;
    std::int32_t value = 0, value2 = 0;
    std::string text; // Windows-1252
};

// Screen area in dialog units of a window's font.
struct Area {
    int x = 0, y = 0, width = 0, height = 0;
};

// The top left corner of a window of width x height placed by its owner's
// area: over it, or beside it `cascade` steps down and across (how many
// windows are beside it already), kept on the screen that holds the owner's
// centre (or the first screen). Any unit, as long as all arguments share it.
KESTO_EXPORT std::pair<int, int> place_by_owner(const Area& owner, int width, int height,
                                                Placement how, int cascade, int step,
                                                const std::vector<Area>& screens);

// A window's area (dialog units) put on the screens: its position is kept
// while enough of its title bar lies on a screen for the user to grab it,
// otherwise it moves onto the nearest screen; either way its size is held to
// the screen it lands on (at least 1 x 1). Computed in 64 bits, so no sum of
// ints overflows. Without screens the area is returned as given.
Area fit_on_screens(const Area& window, const std::vector<Area>& screens);

class KESTO_EXPORT Display {
  public:
    virtual ~Display() = default;
    // Called on the owning thread whenever a window opens, changes or closes.
    virtual void opened(const WindowView& view) = 0;
    virtual void changed(const WindowView& view) = 0;
    virtual void closed(WindowId id) = 0;
    // Blocks the calling (owning) thread until the user answers.
    virtual Button message_box(const WindowView* owner, const MessageBox& box) = 0;
    // Called on the owning thread when its window has no event to handle.
    // Returns when input may have arrived; the default waits on the queue.
    virtual void idle(Window& window);
    // Called from any thread after something was queued for a window.
    virtual void wake(WindowId) {}
    // The areas of the screens, in dialog units of the given window's font.
    virtual std::vector<Area> screens(const WindowDef& def) const;
};

// Installs the display for this process. The previous one is released once
// the windows open on it have closed (each window holds the display it
// opened on) and no caller holds it any more.
KESTO_EXPORT void install_display(std::shared_ptr<Display> display);
// The installed display (a headless one when none was installed); the
// caller holds it for as long as it uses it.
std::shared_ptr<Display> display();

// Thread-safe: queues input for a window, handled on its owning thread.
KESTO_EXPORT bool deliver(WindowId id, Input input);

} // namespace platform
