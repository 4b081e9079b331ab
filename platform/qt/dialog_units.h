#pragma once
// Dialog units and fonts. A window's sizes and positions are in dialog units
// of its font: a quarter of the average character width across and an eighth
// of the character height down. The legacy dialog font ("MS Sans Serif",
// 8 points) keeps its known base units, 6 x 13 pixels at 96 dpi, scaled by
// the screen's DPI, so a window keeps the size its users know whatever font
// Linux substitutes; other fonts are measured.

#include "platform/export.h"
#include "platform/window_definition.h"

#include <QFont>
#include <QPoint>
#include <QRect>
#include <QString>

#include <string>

namespace platform::qt {

struct BaseUnits {
    double x = 6.0;  // pixels per 4 dialog units across
    double y = 13.0; // pixels per 8 dialog units down

    int px_x(int dlu) const;
    int px_y(int dlu) const;
    int dlu_x(int px) const;
    int dlu_y(int px) const;
    // A whole dialog unit on the inner side of a pixel edge: one whose pixel
    // lies at or after it (`after`), or at or before it.
    int dlu_x_within(int px, bool after) const;
    int dlu_y_within(int px, bool after) const;
    // A rectangle in dialog units, converted edge by edge so that
    // neighbouring controls still meet.
    QRect px(int x, int y, int width, int height) const;
};

// The installed family used for a font name: the name itself when installed;
// "MS Sans Serif" and "Arial" otherwise map to the closest installed sans
// ("Liberation Sans" first). GUI thread.
KESTO_EXPORT QString substitute_family(const std::string& name);

// The QFont of a definition's font; a font without a name or a size takes
// them from `window_font`. GUI thread.
QFont make_font(const Font& font, const Font* window_font = nullptr);

// The base units of a window font at the primary screen's DPI. GUI thread.
BaseUnits base_units(const Font& font);
// The DPI-scaled base units of the legacy dialog font, when `font` is it.
bool legacy_dialog_font(const Font& font);

} // namespace platform::qt
