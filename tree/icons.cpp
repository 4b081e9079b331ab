#include "tree/icons.h"

#include "platform/charset.h"
#include "platform/window.h"
#include "tree/controls.h"

namespace kesto {

void AssignIcons(TreeAppData& d) {
    if (d.window)
        for (const auto& icon : IconList)
            d.window->set_icon(LIST1, icon.index, icon.file);
    auto& c = d.counters;
    c.N = d.TreeQueue.count();
    for (c.I = 1; c.I <= c.N; ++c.I) {
        d.TreeQueue.fetch(c.I);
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
