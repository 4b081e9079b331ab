// The module images reach the platform's registry under both of their names
// and leave it again.

#include "resources/module_images.h"

#include "platform/resources.h"

#include <gtest/gtest.h>

namespace {

struct Names {
    const char* resource;
    const char* file;
};

constexpr Names images[] = {{"EXPANDIR_ICO", "expandir.ico"},
                            {"CONTRAER_ICO", "contraer.ico"},
                            {"SUBIR1_ICO", "subir1.ico"},
                            {"MANO_CUR", "mano.cur"}};

TEST(ModuleImageRegistration, RegistersUnderResourceAndFileNameThenUnregisters) {
    kesto::register_module_images();
    for (const Names& n : images) {
        const auto bytes = kesto::module_image_bytes(n.resource);
        ASSERT_FALSE(bytes.empty()) << n.resource;
        // The registry hands out the built-in bytes themselves, not a copy.
        EXPECT_EQ(platform::find_image(n.resource).data(), bytes.data()) << n.resource;
        EXPECT_EQ(platform::find_image(n.file).data(), bytes.data()) << n.file;
        EXPECT_EQ(platform::find_image(n.file).size(), bytes.size()) << n.file;
    }
    kesto::unregister_module_images();
    for (const Names& n : images) {
        EXPECT_TRUE(platform::find_image(n.resource).empty()) << n.resource;
        EXPECT_TRUE(platform::find_image(n.file).empty()) << n.file;
    }
}

} // namespace
