#pragma once
// The names a scenario script gives the tree window's controls (from
// kesto::kTreeControls) and keys, read by the script's commands, the dump
// and the recorder of live sessions.

#include "platform/events.h"
#include "tree/controls.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace scenario {

struct KeyName {
    const char* name;
    std::int32_t code;
};
inline constexpr KeyName kKeys[] = {
    {"Alt+F11", platform::Key::AltF11},
    {"Alt+F12", platform::Key::AltF12},
    {"Alt+E", platform::Key::alt('E')},
};

// The name a command or the dump gives a control (kesto::kTreeControls),
// "none" for 0, else its number.
inline std::string control_name(int id) {
    for (const auto& c : kesto::kTreeControls)
        if (c.id == id)
            return std::string(kesto::scenario_name(c));
    return id == 0 ? "none" : std::to_string(id);
}

// A key's name, else its code as a number (both are read by `key`).
inline std::string key_name(std::int32_t code) {
    for (const auto& k : kKeys)
        if (k.code == code)
            return k.name;
    return std::to_string(code);
}

inline std::optional<std::int32_t> key_code(std::string_view name) {
    for (const auto& k : kKeys)
        if (name == k.name)
            return k.code;
    return std::nullopt;
}

} // namespace scenario
