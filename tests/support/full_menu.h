#pragma once
// The tree window's full menu as the user first sees it when nothing is
// refused: each row's caption and level, the level negative on a closed
// branch. What the tests of several folders compare a shown tree with.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kesto::testing {

struct FullMenuRow {
    const char* caption;
    std::int32_t level; // as first shown: every branch closed
};

inline constexpr FullMenuRow kFullMenu[] = {
    {"Administracion", -1},
    {"Modulo de Administracion", 2},
    {"Sistema de MultiImportacion", -1},
    {"Transacciones", -2},
    {"MultiImportacion", 3},
    {"Registro", -2},
    {"Tipos de MultiImportacion", 3},
};

inline std::vector<std::string> full_menu_captions() {
    std::vector<std::string> out;
    for (const auto& row : kFullMenu)
        out.emplace_back(row.caption);
    return out;
}

// The levels with every branch closed, or (OPEN) every branch open.
inline std::vector<std::int32_t> full_menu_levels(bool open = false) {
    std::vector<std::int32_t> out;
    for (const auto& row : kFullMenu)
        out.push_back(open && row.level < 0 ? -row.level : row.level);
    return out;
}

// Caption and level of each row, as views and tests pair them.
inline std::vector<std::pair<std::string, int>> full_menu_rows() {
    std::vector<std::pair<std::string, int>> out;
    for (const auto& row : kFullMenu)
        out.emplace_back(row.caption, row.level);
    return out;
}

} // namespace kesto::testing
