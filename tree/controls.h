#pragma once
// The controls of the tree window: one table, kTreeControls, in tab order,
// holds each control's facts. The tree routines address the lists, the
// search field and the check box by the ids of the enum.
//
// Derived from the table: the window's definition (each control's kind and
// name, and the tab order; window/tree_window_definition.cpp), the controls
// the window asks the access-control service about (kRightsControls in
// window/tree_window.cpp), the names kesto-scenario's commands and dump use
// (tools/kesto_scenario/names.h), and the tests' and fuzzers' lists. A
// new control is a row here with its id in the enum, its look in
// tree_window_definition.cpp and its behaviour in tree_window_events.cpp.

#include "platform/window_definition.h"

#include <array>
#include <cstddef>
#include <string_view>

namespace kesto {

// The ids, in tab order: the id is the control's place in kTreeControls, from 1.
enum Control : int {
    BUTTON1 = 1, // "Definidos por Usuario"
    BUTTON7,     // "&Expandir Todo"
    BUTTON8,     // "Contraer Todo"
    LIST1,       // the tree list
    SHEET1,
    TAB1,
    LOC_EXACT, // exact search check box
    BUTTON4,   // hides the window
    LOC_FIND,  // search text
    LIST2,     // drop-down of every caption
};

struct TreeControl {
    Control id;
    platform::ControlKind kind;
    // Its name in the window's definition ("?LOC:FIND"); without the "?", the
    // name kesto-scenario knows it by.
    const char* name;
    // The name the window asks the access-control service about ("?loc:find"),
    // as the window's source spells it; nullptr where access control does not
    // apply.
    const char* rights_name;
};

inline constexpr TreeControl kTreeControls[] = {
    {BUTTON1, platform::ControlKind::Button, "?BUTTON1", "?Button1"},
    {BUTTON7, platform::ControlKind::Button, "?BUTTON7", "?Button7"},
    {BUTTON8, platform::ControlKind::Button, "?BUTTON8", "?Button8"},
    {LIST1, platform::ControlKind::List, "?LIST1", nullptr},
    {SHEET1, platform::ControlKind::Sheet, "?SHEET1", nullptr},
    {TAB1, platform::ControlKind::Tab, "?TAB1", nullptr},
    {LOC_EXACT, platform::ControlKind::Check, "?LOC:EXACT", nullptr},
    {BUTTON4, platform::ControlKind::Button, "?BUTTON4", "?Button4"},
    {LOC_FIND, platform::ControlKind::Entry, "?LOC:FIND", "?loc:find"},
    {LIST2, platform::ControlKind::DropList, "?LIST2", nullptr},
};

inline constexpr std::size_t kTreeControlCount = std::size(kTreeControls);

constexpr bool ids_follow_tab_order() {
    for (std::size_t i = 0; i < kTreeControlCount; ++i)
        if (kTreeControls[i].id != static_cast<int>(i + 1))
            return false;
    return true;
}
static_assert(ids_follow_tab_order(), "kTreeControls lists the enum's ids in order, from 1");

// The row of control ID.
constexpr const TreeControl& tree_control(Control id) {
    return kTreeControls[static_cast<std::size_t>(id) - 1];
}

// The row of the control numbered ID, or nullptr when the window has none.
constexpr const TreeControl* find_tree_control(int id) {
    return id >= 1 && id <= static_cast<int>(kTreeControlCount)
               ? &kTreeControls[static_cast<std::size_t>(id) - 1]
               : nullptr;
}

// The name kesto-scenario knows a control by: its definition's name without "?".
constexpr std::string_view scenario_name(const TreeControl& c) {
    return std::string_view(c.name).substr(1);
}

// The controls access control applies to, in tab order: those the window
// asks the access-control service about.
inline constexpr std::size_t kRightsControlCount = [] {
    std::size_t n = 0;
    for (const auto& c : kTreeControls)
        n += c.rights_name ? 1 : 0;
    return n;
}();
inline constexpr std::array<TreeControl, kRightsControlCount> kRightsControls = [] {
    std::array<TreeControl, kRightsControlCount> out{};
    std::size_t n = 0;
    for (const auto& c : kTreeControls)
        if (c.rights_name)
            out[n++] = c;
    return out;
}();

} // namespace kesto
