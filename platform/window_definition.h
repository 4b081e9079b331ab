#pragma once
// Declarative window definitions, kept among a module's resources under a
// name and built into windows (window.h). Sizes and positions are in dialog
// units of the window's font: a quarter of the average character width across
// and an eighth of the character height down.

#include "platform/export.h"
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A Prompt is a line of text that takes no input (a label).
enum class ControlKind : std::uint8_t { Button, Check, Entry, List, DropList, Sheet, Tab, Prompt };

struct Font {
    std::string name;        // empty: the window's font
    int points = 0;          // 0: the window's size
    int weight = 400;        // 400 regular, 700 bold
    std::int32_t color = -1; // 0x00BBGGRR, -1: default
};

// One column of a list, from a format such as "88L(2)*ITQ'Tip'" or
// "400L(2)|M@s100@": width, alignment and indent, then flags: '*' colours per
// row, 'I' an icon per row, 'T' tree by a signed level, '|' a right border,
// 'M' a width the user can drag, 'Q' followed by the column tip, @picture@.
struct ListColumn {
    int width = 0;
    char align = 'L';
    int indent = 0;
    bool colors = false;
    bool icon = false;
    bool tree = false;
    bool right_border = false;
    bool resizable = false;
    std::string tip;
    int picture_chars = 0; // @sN@: show the first N characters; 0: all
};
// Parses a one-column format; unknown characters are ignored.
KESTO_EXPORT ListColumn parse_list_format(std::string_view format);

constexpr int DefaultSize = -1;

struct ControlDef {
    int id = 0; // the control's number, > 0, unique in the window
    ControlKind kind = ControlKind::Button;
    std::string name; // its name in the window's source ("?Button1"), for describing the window
    std::string text; // caption; '&' marks the Alt mnemonic
    int x = 0, y = 0, width = DefaultSize, height = DefaultSize;
    int parent = 0; // the sheet or tab page the control belongs to, 0: the window
    Font font;
    std::int32_t background = -1;
    std::string icon;    // image name (a module resource or a file in the icon folder)
    std::string cursor;  // cursor image name
    std::string tip;     // tool tip
    std::string message; // status text
    std::string format;  // list column format
    int drop_rows = 0;   // rows a drop-down list opens to
    std::string picture; // entry picture, "@s255": up to 255 characters
    std::string true_value = "1", false_value = "0"; // check box values
};

// Whether the control is a list (a list box or a drop-down list).
inline bool is_list(ControlKind kind) {
    return kind == ControlKind::List || kind == ControlKind::DropList;
}

// The most characters an entry's picture lets the user type: "@s255" allows
// 255; 0 when the picture sets no limit of its own.
KESTO_EXPORT int picture_limit(std::string_view picture);

// A control of a kind with its text, position and size (DefaultSize allowed),
// belonging to `parent` (0: the window); the other attributes stay default.
inline ControlDef make_control(int id, ControlKind kind, std::string text, int x, int y, int width,
                               int height, int parent = 0) {
    ControlDef c;
    c.id = id;
    c.kind = kind;
    c.text = std::move(text);
    c.x = x;
    c.y = y;
    c.width = width;
    c.height = height;
    c.parent = parent;
    return c;
}

struct WindowDef {
    std::string resource; // the name the definition is registered under
    int width = 0, height = 0;
    Font font;
    std::int32_t background = -1;
    std::string icon = "system:application";
    bool resizable = true;
    std::string title;
    std::vector<ControlDef> controls; // in tab order
    // Buttons that Enter and Esc press wherever the focus is (0: none; Enter
    // then accepts the focused entry).
    int default_button = 0;
    int cancel_button = 0;
};

// What a control is, in words, as its definition says (what a screen reader
// calls it): its text without the mnemonic's '&' ("&&" reads "&"), else its
// tip, else its status message, else a list's column tip, else its image's
// name, else its name in the window without the '?'; trailing blanks removed.
KESTO_EXPORT std::string control_caption(const ControlDef& control);

// Registers a definition; false when it is malformed (no name, a size below 1,
// a control id that is not positive or repeats, an unknown kind, a parent that
// is not a sheet or tab of the same window, a default or cancel button that is
// not a button of it).
KESTO_EXPORT bool register_window_resource(WindowDef def);
KESTO_EXPORT void unregister_window_resource(std::string_view resource);
// The registered definition, or nullptr.
KESTO_EXPORT const WindowDef* find_window_resource(std::string_view resource);

} // namespace platform
