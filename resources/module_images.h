#pragma once
// The module's own images (button icons and the tree's cursor), built into the
// library as byte arrays from resources/images.

#include <cstdint>
#include <span>
#include <string_view>

namespace kesto {

// Registers the four images with the platform under their resource names
// ("EXPANDIR_ICO", "CONTRAER_ICO", "SUBIR1_ICO", "MANO_CUR") and file names
// ("expandir.ico", ...). Called when the module loads.
void register_module_images();
// Removes the registrations again. Called when the module unloads.
void unregister_module_images();

// The built-in bytes of the image with this resource name ("MANO_CUR"), or an
// empty span for a name that is not one of ours. The bytes live as long as
// the library.
std::span<const std::uint8_t> module_image_bytes(std::string_view resource_name);

} // namespace kesto
