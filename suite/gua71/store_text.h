#pragma once
// Strings of the suite (Windows-1252) and of the rights store (UTF-8), each
// into the other.

#include "platform/charset.h"

#include <string>
#include <string_view>

namespace gua71 {

// A string of the suite (Windows-1252, blank-padded, or zero-terminated) as
// the store takes it: up to its terminating zero, without trailing blanks, in
// UTF-8.
inline std::string u8(std::string_view cp1252) {
    if (auto end = cp1252.find('\0'); end != std::string_view::npos)
        cp1252 = cp1252.substr(0, end);
    return platform::cp1252_to_utf8(platform::trim_right(cp1252));
}

// A UTF-8 string of the store as the suite holds it (Windows-1252).
inline std::string cp(std::string_view utf8) {
    return platform::utf8_to_cp1252(utf8);
}

} // namespace gua71
