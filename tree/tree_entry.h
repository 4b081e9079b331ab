#pragma once
// The tree entry record and TreeQueue, the table behind the procedure tree.
// Rows stand in display order, a parent directly before its children; the
// absolute value of LEVEL is the depth and a negative LEVEL a closed branch.

#include "platform/fixed_string.h"
#include "platform/queue.h"

#include <cstdint>

namespace kesto {

using platform::FixedString;

// Field order matters: the tree column shows fields 1 to 7 in this order.
struct TreeEntry {
    FixedString<100> TEXTO;
    std::int32_t NORMALFG = 0;
    std::int32_t NORMALBG = 0;
    std::int32_t SELECTEDFG = 0;
    std::int32_t SELECTEDBG = 0;
    std::int32_t ICONO = 0;
    std::int32_t LEVEL = 0;
    std::uint8_t BOTON = 0;
    FixedString<3> ORDEN;
    FixedString<255> PROCEDIMIENTO; // always upper case
    FixedString<30> PROCESO;
    FixedString<30> MODULO;
};

using TreeQueue_t = platform::Queue<TreeEntry>;

} // namespace kesto
