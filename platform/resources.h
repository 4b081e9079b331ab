#pragma once
// Named binary resources (icons, cursors) that a module builds into itself.
// A module registers its images when it loads; displays look them up by the
// resource name ("EXPANDIR_ICO") or by the file name it stands for
// ("expandir.ico"), both compared without regard to case.

#include "platform/export.h"
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace platform {

// Registers an image under both names. The bytes must outlive the registration
// (they normally live in the module's read-only data).
KESTO_EXPORT void register_image(std::string_view resource_name, std::string_view file_name,
                                 std::span<const std::uint8_t> bytes);
// Removes both names again (a module calls this when it unloads).
KESTO_EXPORT void unregister_image(std::string_view resource_name);
// The bytes registered under either name, or an empty span.
KESTO_EXPORT std::span<const std::uint8_t> find_image(std::string_view name);

// Folder holding the icon files that lists name by file ("FC.ico").
// $KESTO_ICON_DIR when it names an absolute path to a folder (no ".." in it,
// not a link), otherwise the icons/ folder of data_folder() (install_paths.h).
KESTO_EXPORT std::string icon_folder();

} // namespace platform
