#pragma once
// The display backend: renders windows and collects user input. It never
// touches a window's data: windows send it views (snapshots of what is
// displayed) and it answers with input, which reaches the owning thread as
// events in that window's queue (platform::deliver). One display is installed
// per process.

#include "platform/export.h"
#include "platform/message_box.h"
#include "platform/window_definition.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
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

// One row of a ListRows snapshot as it lies there: its text is a view into
// the snapshot's storage, valid as long as the snapshot is.
struct ListRowRef {
    std::string_view text; // Windows-1252
    std::int32_t normal_fg = -1, normal_bg = -1, selected_fg = -1, selected_bg = -1;
    std::int32_t icon = 0;
    std::int32_t level = 1;
};

// The rows of a list as a window last displayed them: an immutable snapshot
// that the owning thread hands to the display and both may read at once. Rows
// lie in blocks of kBlockRows, each keeping its rows' texts in one buffer and
// their levels side by side (a reader that walks the tree's shape touches
// only those); a snapshot made from another with some rows replaced
// (with_rows) shares every other block with it, and says which rows it
// replaced, so that a reader still showing the older snapshot needs to look
// at only those.
class KESTO_EXPORT ListRows {
  public:
    static constexpr std::size_t kBlockRows = 1024;

    ListRows() = default;
    explicit ListRows(const std::vector<ListRow>& rows);
    // Rows 0..count-1 as `read` gives them, read straight into their blocks.
    // `read` fills the row it is given, which holds the row read before it:
    // a reader that assigns its fields reuses the text's storage.
    ListRows(std::size_t count, const std::function<void(std::size_t, ListRow&)>& read);

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    ListRowRef operator[](std::size_t i) const {
        return blocks_[i / kBlockRows]->row(i % kBlockRows);
    }
    ListRowRef at(std::size_t i) const; // throws std::out_of_range
    std::int32_t level(std::size_t i) const {
        return blocks_[i / kBlockRows]->levels[i % kBlockRows];
    }
    // The levels of rows i.. to the end of row i's block (i below size()).
    std::span<const std::int32_t> levels_from(std::size_t i) const {
        const Block& b = *blocks_[i / kBlockRows];
        return std::span<const std::int32_t>(b.levels.get(), b.rows).subspan(i % kBlockRows);
    }

    class const_iterator {
      public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = ListRowRef;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = ListRowRef;
        const_iterator(const ListRows* rows, std::size_t i) : rows_(rows), i_(i) {}
        reference operator*() const { return (*rows_)[i_]; }
        const_iterator& operator++() {
            ++i_;
            return *this;
        }
        const_iterator operator++(int) {
            auto old = *this;
            ++i_;
            return old;
        }
        bool operator==(const const_iterator& o) const { return i_ == o.i_; }
        bool operator!=(const const_iterator& o) const { return i_ != o.i_; }

      private:
        const ListRows* rows_;
        std::size_t i_;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size_}; }

    // These rows with some replaced (0-based index, new row; indexes below
    // size()), sharing the blocks where nothing was replaced.
    ListRows with_rows(std::vector<std::pair<std::size_t, ListRow>> replaced) const;

    // Each snapshot has a serial of its own. One made by with_rows names the
    // snapshot it was made from (base_serial, else 0) and the rows it
    // replaced there (ascending, without repeats).
    std::uint64_t serial() const { return serial_; }
    std::uint64_t base_serial() const { return base_serial_; }
    const std::vector<std::size_t>& replaced() const { return replaced_; }

  private:
    struct Look {
        std::int32_t normal_fg, normal_bg, selected_fg, selected_bg, icon;
        bool operator==(const Look&) const = default;
    };
    struct Block {
        // Each row's text, one after another: row k's ends at ends[k] and
        // starts where row k - 1's ends.
        std::unique_ptr<char[]> texts;
        std::unique_ptr<std::uint32_t[]> ends;
        std::unique_ptr<std::int32_t[]> levels;
        // Rows mostly share their colours and icon: each row names its look
        // in the block's list of them.
        std::unique_ptr<std::uint16_t[]> look_of;
        std::vector<Look> looks;
        std::size_t rows = 0;

        ListRowRef row(std::size_t k) const {
            const std::uint32_t from = k ? ends[k - 1] : 0;
            const Look& l = looks[look_of[k]];
            return {std::string_view(texts.get() + from, ends[k] - from),
                    l.normal_fg,
                    l.normal_bg,
                    l.selected_fg,
                    l.selected_bg,
                    l.icon,
                    levels[k]};
        }
    };
    class Builder;
    std::vector<std::shared_ptr<const Block>> blocks_;
    std::size_t size_ = 0;
    std::uint64_t serial_ = 0, base_serial_ = 0;
    std::vector<std::size_t> replaced_;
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
    std::string value;                    // entries: the text shown
    bool checked = false;                 // check boxes
    std::shared_ptr<const ListRows> rows; // lists, as last displayed
    std::uint64_t rows_version = 0;       // changes whenever rows is replaced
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

// A window's area (dialog units) put on the screens: the screen it lands on
// is the one that holds most of its title bar, else the nearest one; its
// size and then its position are held inside that screen (at least 1 x 1),
// so the whole window is on it. Computed in 64 bits, so no sum of
// ints overflows. Without screens the area is returned as given.
Area fit_on_screens(const Area& window, const std::vector<Area>& screens);

class KESTO_EXPORT Display {
  public:
    virtual ~Display() = default;
    // Called on the thread that made a window, as it is made: a display may
    // build what it shows of it from its definition while the thread sets
    // the window up. opened() follows, or discarded() when the window goes
    // without having opened on this display.
    virtual void prepare(WindowId, const WindowDef&) {}
    virtual void discarded(WindowId) {}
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
