/*
 * Registers and unregisters the embedded images by walking the same name table, so an entry added
 * there is covered by both without changes here.
 */
#include "resources/module_images.h"

#include "platform/resources.h"
#include "resources/embedded_images.h"

namespace kesto {

void register_module_images() {
    for (const auto& image : embedded::image_names)
        platform::register_image(image.resource_name, image.file_name,
                                 embedded::file_bytes(image.file_name));
}

void unregister_module_images() {
    for (const auto& image : embedded::image_names)
        platform::unregister_image(image.resource_name);
}

} // namespace kesto
