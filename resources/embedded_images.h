#pragma once
// Internal to the resources library: the names of the built-in images and the
// generated lookup of their bytes.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace kesto::embedded {

struct ImageName {
    std::string_view resource_name;
    std::string_view file_name;
};

inline constexpr std::array<ImageName, 4> image_names{{
    {"EXPANDIR_ICO", "expandir.ico"},
    {"CONTRAER_ICO", "contraer.ico"},
    {"SUBIR1_ICO", "subir1.ico"},
    {"MANO_CUR", "mano.cur"},
}};

// The bytes of an embedded file by its file name, or an empty span.
// Defined in the source generated from resources/images at build time.
std::span<const std::uint8_t> file_bytes(std::string_view file_name);

} // namespace kesto::embedded
