#pragma once
// Images for the display: the module's built-in images (button icons, the
// tree's cursor) and the icon files that lists name. Everything is loaded
// once and cached by name. GUI thread only.

#include "platform/export.h"

#include <QCursor>
#include <QIcon>
#include <QPixmap>

#include <optional>
#include <string>

namespace platform::qt {

// Whether Qt can read ICO and CUR files (its "ico" image plugin).
bool ico_supported();
// A built-in image ("expandir.ico" or "EXPANDIR_ICO"), or else a file of
// that name in the icon folder; a null pixmap when there is neither.
KESTO_EXPORT QPixmap image_pixmap(const std::string& name);
// An icon file of a list's icon list, from the icon folder (every size the
// file holds), or a built-in image of that name; a null icon when missing.
KESTO_EXPORT QIcon list_icon(const std::string& file);
// A cursor image with its hot spot as the CUR file gives it.
std::optional<QCursor> image_cursor(const std::string& name);

} // namespace platform::qt
