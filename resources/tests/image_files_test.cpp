// Reads the generated icon and cursor files the way a display would (ICONDIR,
// one 32-bit BMP entry with its AND mask) and checks that each shows what its
// name says.

#include "resources/module_images.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Paths given to load() are relative to this directory, such as "images/mano.cur".
const std::filesystem::path resources_dir{KESTO_RESOURCES_DIR};

// A file that cannot be opened gives an empty vector, not an error, so callers check for emptiness
// or let decode() refuse it.
Bytes read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

struct Rgb {
    std::uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};

constexpr Rgb orange{251, 170, 47};
constexpr Rgb black{0, 0, 0};
constexpr Rgb white{255, 255, 255};

// One decoded ICO or CUR file with a single image; (0, 0) is the top left.
struct Image {
    int type = 0; // 1 icon, 2 cursor
    int width = 0;
    int height = 0;
    int hot_x = 0; // cursors only
    int hot_y = 0;
    std::vector<std::uint8_t> alpha;
    std::vector<bool> masked; // AND mask bit: 1 = transparent
    std::vector<Rgb> colour;

    // Pixels are stored row by row: in an image 20 wide, (3, 2) is at 43. There is no range check,
    // so callers keep x and y inside the image.
    int at(int x, int y) const { return y * width + x; }
    // opaque() and clear() are not opposites: a half-transparent pixel, or one whose mask
    // disagrees with its alpha, is neither.
    bool opaque(int x, int y) const { return alpha[at(x, y)] == 255 && !masked[at(x, y)]; }
    bool clear(int x, int y) const { return alpha[at(x, y)] == 0 && masked[at(x, y)]; }
    Rgb rgb(int x, int y) const { return colour[at(x, y)]; }
};

// Reads a little-endian number of up to four bytes, starting from the highest byte: 20 01 (hex)
// gives 0x0120. The caller makes sure the bytes exist.
std::uint32_t le(const Bytes& b, std::size_t at, int size) {
    std::uint32_t v = 0;
    for (int i = size - 1; i >= 0; --i)
        v = v << 8 | b[at + i];
    return v;
}

// Decodes a file of one 32-bit uncompressed image; nullopt when anything in
// the headers is off.
std::optional<Image> decode(const Bytes& b) {
    // The 6-byte directory, one 16-byte entry and the 40-byte bitmap header must all be there
    // before any field is read. The count at offset 4 must be 1.
    if (b.size() < 6 + 16 + 40 || le(b, 0, 2) != 0 || le(b, 4, 2) != 1)
        return std::nullopt;
    Image img;
    img.type = static_cast<int>(le(b, 2, 2));
    if (img.type != 1 && img.type != 2)
        return std::nullopt;
    // The size is held in one byte, so 0 stands for 256.
    img.width = b[6] == 0 ? 256 : b[6];
    img.height = b[7] == 0 ? 256 : b[7];
    // The same two fields mean colour planes and bits per pixel in an icon, but the hot spot in a
    // cursor.
    const auto field1 = le(b, 10, 2), field2 = le(b, 12, 2);
    if (img.type == 1 && (field1 != 1 || field2 != 32))
        return std::nullopt;
    if (img.type == 2) {
        img.hot_x = static_cast<int>(field1);
        img.hot_y = static_cast<int>(field2);
    }
    const auto size = le(b, 14, 4), offset = le(b, 18, 4);
    // The image must follow the single entry directly (6 + 16 = 22) and end with the file, so
    // neither gaps nor trailing bytes are accepted.
    if (offset != 22 || offset + size != b.size())
        return std::nullopt;

    const std::size_t h = offset;
    // The bitmap header gives twice the height because it counts the colour rows and the mask rows
    // together.
    if (le(b, h, 4) != 40 || le(b, h + 4, 4) != static_cast<std::uint32_t>(img.width) ||
        le(b, h + 8, 4) != static_cast<std::uint32_t>(2 * img.height) || le(b, h + 12, 2) != 1 ||
        le(b, h + 14, 2) != 32 || le(b, h + 16, 4) != 0)
        return std::nullopt;
    const std::size_t w = img.width, rows = img.height;
    // Mask rows hold one bit per pixel, padded to 4 bytes: widths 16, 20 and 32 all take 4 bytes,
    // width 33 takes 8.
    const std::size_t mask_stride = (w + 31) / 32 * 4;
    const std::size_t pixels = h + 40, mask = pixels + w * rows * 4;
    // This exact size keeps every read in the loop below inside the buffer. A 20 by 17 icon needs
    // 62 + 1360 + 68 = 1490 bytes.
    if (mask + mask_stride * rows != b.size())
        return std::nullopt;

    img.alpha.resize(w * rows);
    img.masked.resize(w * rows);
    img.colour.resize(w * rows);
    for (std::size_t y = 0; y < rows; ++y) {
        // With 20 rows, the top row y = 0 is read from stored row 19. The mask uses the same
        // order.
        const std::size_t row = rows - 1 - y; // stored bottom-up
        for (std::size_t x = 0; x < w; ++x) {
            const std::size_t p = pixels + (row * w + x) * 4;
            const std::size_t i = y * w + x;
            // Stored as blue, green, red, alpha.
            img.colour[i] = Rgb{b[p + 2], b[p + 1], b[p]};
            img.alpha[i] = b[p + 3];
            // The leftmost pixel is the highest bit: x = 9 is bit 0x40 of the row's second byte.
            img.masked[i] = (b[mask + row * mask_stride + x / 8] & (0x80 >> (x % 8))) != 0;
        }
    }
    return img;
}

// Reports a bad file but still returns, giving an image of size 0. Tests therefore assert a
// dimension before they look at pixels, since indexing the empty vectors would be invalid.
Image load(const std::string& relative) {
    const auto img = decode(read_file(resources_dir / relative));
    EXPECT_TRUE(img) << relative << " is not a well-formed single-image ICO/CUR file";
    return img.value_or(Image{});
}

// Every pixel is either fully opaque or fully transparent, and the AND mask
// says the same as the alpha channel, so displays that use either agree.
void expect_mask_matches_alpha(const Image& img, const std::string& what) {
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            ASSERT_TRUE(img.opaque(x, y) || img.clear(x, y))
                << what << " pixel (" << x << ", " << y << ")";
}

// Compares shape only, not colour. In a width of 20, column 0 is matched with column 19 and column
// 9 with column 10.
bool mirror_symmetric(const Image& img) {
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            if (img.opaque(x, y) != img.opaque(img.width - 1 - x, y))
                return false;
    return true;
}

bool flip_symmetric(const Image& img) {
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            if (img.opaque(x, y) != img.opaque(x, img.height - 1 - y))
                return false;
    return true;
}

TEST(ModuleImages, FilesHaveTheirKindAndSize) {
    struct Case {
        const char* file;
        int type, width, height;
    };
    for (const Case& c :
         {Case{"images/expandir.ico", 1, 20, 20}, Case{"images/contraer.ico", 1, 20, 20},
          Case{"images/subir1.ico", 1, 20, 17}, Case{"images/mano.cur", 2, 32, 32}}) {
        const Image img = load(c.file);
        EXPECT_EQ(img.type, c.type) << c.file;
        EXPECT_EQ(img.width, c.width) << c.file;
        EXPECT_EQ(img.height, c.height) << c.file;
        expect_mask_matches_alpha(img, c.file);
    }
}

TEST(ModuleImages, BuiltInBytesAreTheFiles) {
    struct Case {
        const char* resource;
        const char* file;
    };
    for (const Case& c :
         {Case{"EXPANDIR_ICO", "expandir.ico"}, Case{"CONTRAER_ICO", "contraer.ico"},
          Case{"SUBIR1_ICO", "subir1.ico"}, Case{"MANO_CUR", "mano.cur"}}) {
        const auto bytes = kesto::module_image_bytes(c.resource);
        const Bytes file = read_file(resources_dir / "images" / c.file);
        // Needed before the comparison: a missing file and an unknown resource both give no bytes
        // and would compare equal.
        ASSERT_FALSE(file.empty()) << c.file;
        EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), file) << c.resource;
    }
    // Neither name is in the table, so the lookup ends in an empty span.
    EXPECT_TRUE(kesto::module_image_bytes("FC_ICO").empty());
    EXPECT_TRUE(kesto::module_image_bytes("").empty());
}

TEST(ModuleImages, ExpandirIsOrangeSquareWithPlusCutOut) {
    const Image img = load("images/expandir.ico");
    ASSERT_EQ(img.width, 20);
    // The centre of the plus and the ends of its four arms are cut out.
    for (auto [x, y] : {std::pair{9, 9}, {10, 10}, {4, 9}, {15, 10}, {9, 4}, {10, 15}})
        EXPECT_TRUE(img.clear(x, y)) << x << ", " << y;
    // Just past the arms, between them and at the corners it is orange.
    const std::pair<int, int> orange_points[] = {{3, 9},   {16, 10}, {9, 3},  {10, 16}, {6, 6},
                                                 {13, 13}, {0, 0},   {19, 0}, {0, 19},  {19, 19}};
    for (auto [x, y] : orange_points) {
        EXPECT_TRUE(img.opaque(x, y)) << x << ", " << y;
        EXPECT_EQ(img.rgb(x, y), orange) << x << ", " << y;
    }
    // The points above sample only parts of the shape; symmetry carries them over to the other
    // side.
    EXPECT_TRUE(mirror_symmetric(img));
    EXPECT_TRUE(flip_symmetric(img));
}

TEST(ModuleImages, ContraerIsTheSameSquareWithMinusCutOut) {
    const Image plus = load("images/expandir.ico");
    const Image minus = load("images/contraer.ico");
    ASSERT_EQ(minus.width, 20);
    EXPECT_TRUE(minus.clear(9, 9));
    EXPECT_TRUE(minus.clear(4, 9));
    EXPECT_TRUE(minus.clear(15, 10));
    // No vertical bar: above and below the centre stays orange.
    EXPECT_TRUE(minus.opaque(9, 4));
    EXPECT_TRUE(minus.opaque(10, 15));
    // Everything cut out of the minus is cut out of the plus too.
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 20; ++x) {
            // With both branches each pixel is covered: a hole must also be a hole in the plus,
            // and anything else must be orange.
            if (minus.clear(x, y)) {
                EXPECT_TRUE(plus.clear(x, y)) << x << ", " << y;
            } else {
                EXPECT_EQ(minus.rgb(x, y), orange) << x << ", " << y;
            }
        }
    }
    EXPECT_TRUE(mirror_symmetric(minus));
    EXPECT_TRUE(flip_symmetric(minus));
}

TEST(ModuleImages, Subir1IsUpwardArrowheadAboveBar) {
    const Image img = load("images/subir1.ico");
    ASSERT_EQ(img.height, 17);
    // Counts the opaque pixels of a row; 0 means an empty row.
    auto row_width = [&](int y) {
        int n = 0;
        for (int x = 0; x < img.width; ++x)
            n += img.opaque(x, y);
        return n;
    };
    // The arrowhead widens from a point at the top; a clear gap; then a bar.
    int arrow_end = 0;
    // Stops at the last row that is wider than the one before it, so arrow_end is the base of the
    // arrowhead. Two equal rows in a row would end it early.
    while (arrow_end + 1 < img.height && row_width(arrow_end + 1) > row_width(arrow_end))
        ++arrow_end;
    EXPECT_LE(row_width(0), 2);
    EXPECT_GE(arrow_end, 6);
    EXPECT_GE(row_width(arrow_end), 16);
    const int bar_row = img.height - 1;
    // The row just under the base must be empty, which separates arrowhead and bar.
    EXPECT_EQ(row_width(arrow_end + 1), 0);
    EXPECT_GE(row_width(bar_row), 10);
    // The bar is narrower than the arrowhead's base.
    EXPECT_LT(row_width(bar_row), row_width(arrow_end));
    EXPECT_TRUE(img.opaque(9, 0));
    EXPECT_TRUE(img.clear(0, 0));
    EXPECT_TRUE(img.clear(0, bar_row));
    EXPECT_EQ(img.rgb(10, bar_row), orange);
    EXPECT_EQ(img.rgb(9, 0), orange);
    EXPECT_TRUE(mirror_symmetric(img));
}

TEST(ModuleImages, ManoIsHandWithHotSpotAtFingertip) {
    const Image img = load("images/mano.cur");
    ASSERT_EQ(img.width, 32);
    EXPECT_EQ(img.hot_x, 13);
    EXPECT_EQ(img.hot_y, 3);
    // The hot spot is the topmost point of the hand.
    EXPECT_TRUE(img.opaque(13, 3));
    // Together with the opaque pixel at (13, 3), empty rows 0 to 2 prove that nothing lies higher
    // than the hot spot.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 32; ++x)
            EXPECT_TRUE(img.clear(x, y)) << x << ", " << y;
    // The finger runs down from the tip.
    for (int y = 3; y < 14; ++y)
        EXPECT_TRUE(img.opaque(13, y)) << y;
    EXPECT_EQ(img.rgb(13, 6), white);
    for (auto [x, y] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}, {3, 8}, {25, 5}})
        EXPECT_TRUE(img.clear(x, y)) << x << ", " << y;
    // Black and white only, and the black outline closes the white fill.
    int whites = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            // Transparent pixels may hold any colour, so they are left out of the colour check.
            if (!img.opaque(x, y))
                continue;
            ASSERT_TRUE(img.rgb(x, y) == black || img.rgb(x, y) == white) << x << ", " << y;
            if (img.rgb(x, y) != white)
                continue;
            ++whites;
            // A white pixel beside a transparent one would be a hole in the outline. Only the four
            // direct neighbours are checked, so the outline may step diagonally.
            for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}})
                EXPECT_TRUE(img.opaque(x + dx, y + dy)) << "fill leaks at " << x << ", " << y;
        }
    // Without a minimum, a cursor with no white fill would pass the loop above unchecked.
    EXPECT_GT(whites, 150);
}

const char* const tree_icons[] = {
    "Vacacion", "Prestamo", "Extras",   "Incapaci", "Ausencia", "Turnos",   "Ahorro",   "Embargo",
    "Auxilios", "Pendient", "Transfer", "Proaux",   "Vincular", "SegSoc",   "Controla", "Sociales",
    "Ajustes",  "Inflegal", "Utiles",   "Importar", "Enlaces",  "Liquidar", "Definiti", "Novedad",
    "Cierre",   "Infoliq",  "Reemplaz", "Retroact", "Facturar", "Kelpa",    "FA",       "FC"};

TEST(TreeIcons, AllPresentAs16By16IconsAndPairwiseDifferent) {
    // Holds whole file contents, so only byte-for-byte copies count as repeats; insert() reports
    // one by returning false in second.
    std::set<Bytes> seen;
    for (const char* name : tree_icons) {
        const std::string file = std::string("icons/") + name + ".ico";
        const Bytes bytes = read_file(resources_dir / file);
        ASSERT_FALSE(bytes.empty()) << file;
        const Image img = load(file);
        EXPECT_EQ(img.type, 1) << file;
        EXPECT_EQ(img.width, 16) << file;
        EXPECT_EQ(img.height, 16) << file;
        expect_mask_matches_alpha(img, file);
        EXPECT_TRUE(seen.insert(bytes).second) << file << " repeats an earlier icon";
    }
    EXPECT_EQ(seen.size(), std::size(tree_icons));
}

TEST(TreeIcons, AreaTilesAreRoundedAndEachHasItsOwnColour) {
    std::set<std::uint32_t> fills;
    for (const char* name : tree_icons) {
        const std::string_view n = name;
        // These two are not area tiles, so they are exempt from the shape and colour rules and are
        // subtracted from the count at the end.
        if (n == "FA" || n == "FC")
            continue;
        const Image img = load(std::string("icons/") + name + ".ico");
        ASSERT_EQ(img.width, 16);
        EXPECT_TRUE(img.clear(0, 0)) << name;
        EXPECT_TRUE(img.clear(15, 15)) << name;
        EXPECT_TRUE(img.opaque(2, 2)) << name;
        EXPECT_TRUE(img.opaque(7, 7)) << name;
        // Sampled at (2, 2), because the rounded corner at (0, 0) is transparent and its colour
        // says nothing about the tile.
        const Rgb fill = img.rgb(2, 2);
        // The glyph stands out from the tile.
        int glyph = 0;
        // Looks at the inner 10 by 10 pixels, 3 to 12 each way; at least 8 of these 100 must
        // differ from the fill.
        for (int y = 3; y < 13; ++y)
            for (int x = 3; x < 13; ++x)
                glyph += img.rgb(x, y) != fill;
        EXPECT_GE(glyph, 8) << name;
        // Packs the colour into one number so that a set can order it: 251, 170, 47 becomes
        // 0xFBAA2F.
        fills.insert(static_cast<std::uint32_t>(fill.r << 16 | fill.g << 8 | fill.b));
    }
    // The set drops repeats, so two tiles sharing a fill make it smaller: 32 names less the 2
    // skipped must leave 30 colours.
    EXPECT_EQ(fills.size(), std::size(tree_icons) - 2);
}

} // namespace
