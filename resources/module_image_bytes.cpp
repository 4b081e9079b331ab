/*
 * Finds an embedded image's bytes by an exact, case-sensitive match of its resource name in the
 * table.
 */
#include "resources/embedded_images.h"
#include "resources/module_images.h"

namespace kesto {

std::span<const std::uint8_t> module_image_bytes(std::string_view resource_name) {
    for (const auto& image : embedded::image_names) {
        if (image.resource_name == resource_name)
            return embedded::file_bytes(image.file_name);
    }
    return {};
}

} // namespace kesto
