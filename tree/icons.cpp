/*
 * Loads the list's icons when there is a window, then passes the rows of TreeQueue through the
 * record buffer to give them their icon numbers, so the queue must be filled first.
 */
#include "tree/icons.h"

#include "platform/charset.h"
#include "platform/window.h"
#include "tree/controls.h"

namespace kesto {

void AssignIcons(TreeAppData& d) {
    if (d.window)
        for (const auto& icon : IconList)
            d.window->set_icon(LIST1, icon.index, icon.file);
    const std::int32_t n = d.TreeQueue.count();
    for (std::int32_t i = 1; i <= n; ++i) {
        d.TreeQueue.fetch(i);
        // Set before the lookup, since PickIcon leaves ICONO untouched for a key not in its table.
        d.QPRC.ICONO = DefaultIcon;
        PickIcon(d);
        d.TreeQueue.put();
    }
}

void PickIcon(TreeAppData& d) {
    std::string key = d.QPRC.PROCEDIMIENTO.upper_trim();
    for (const auto& k : IconKeys) {
        if (key == platform::upper(k.key)) {
            d.QPRC.ICONO = k.index;
            return;
        }
    }
}

} // namespace kesto
