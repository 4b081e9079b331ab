// Conversions between UTF-8 and Windows-1252 and the fixed-width strings, on
// random bytes read both ways: round trips hold, widths stay exact, upper
// case is idempotent and keeps lengths, trimming removes blanks only.

#include "platform/charset.h"
#include "platform/fixed_string.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Aborting is what makes the fuzzer count the input as a failure and keep it; the message names
// the rule that broke.
void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "charset: %s\n", what);
        std::abort();
    }
}

// These bytes have no character in Windows-1252. The conversion must not produce them, and when
// they come in they are expected back as '?'.
bool undefined_cp1252(unsigned char b) {
    return b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D;
}

// Well-formed UTF-8 (shortest forms, no surrogates, at most U+10FFFF).
bool valid_utf8(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size()) {
        auto b = static_cast<unsigned char>(s[i]);
        int extra = b < 0x80             ? 0
                    : (b & 0xE0) == 0xC0 ? 1
                    : (b & 0xF0) == 0xE0 ? 2
                    : (b & 0xF8) == 0xF0 ? 3
                                         : -1;
        // A sequence cut off by the end of the text is refused here, before its continuation bytes
        // are read. A single byte always passes, since i is below the size.
        if (extra < 0 || i + extra >= s.size() + (extra == 0 ? 1 : 0))
            return false;
        // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or
        // three continuation bytes. E2 82 AC starts as 2, becomes 0x82, then 0x20AC.
        std::uint32_t cp = extra == 0 ? b : b & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80)
                return false;
            cp = cp << 6 | (c & 0x3F);
        }
        // Smallest code point that needs each length, so overlong forms fail: C0 80 decodes to 0,
        // which is below 0x80.
        static const std::uint32_t least[] = {0, 0x80, 0x800, 0x10000};
        if (cp < least[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

// Text longer than N is cut and shorter text is padded, yet the field must still equal the
// unpadded text: "ab" in a width of 12 holds ten blanks more and compares equal to "ab".
template <std::size_t N> void fixed(const std::string& cp1252, const std::string& utf8) {
    platform::FixedString<N> f(cp1252);
    check(f.view().size() == N, "a fixed string is not its width");
    const std::string cut = cp1252.substr(0, std::min(cp1252.size(), N));
    check(f.view().substr(0, cut.size()) == cut, "assignment did not keep the first N bytes");
    for (std::size_t i = cut.size(); i < N; ++i)
        check(f[i] == ' ', "the rest is not padded with blanks");
    check(f.trim() == platform::trim_right(cut), "trim differs from trimming the bytes");
    check(f == std::string_view(cut), "a field does not equal the text it was given");
    platform::FixedString<N> g;
    g.assign_utf8(utf8);
    platform::FixedString<N> h(platform::utf8_to_cp1252(utf8));
    check(g == h, "assign_utf8 differs from converting then assigning");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string in(reinterpret_cast<const char*>(bytes), size);

    // The bytes as UTF-8.
    const std::string a = platform::utf8_to_cp1252(in);
    check(a.size() <= in.size(), "UTF-8 to Windows-1252 grew");
    for (unsigned char b : a)
        check(!undefined_cp1252(b), "a byte Windows-1252 leaves undefined was produced");
    const std::string back = platform::cp1252_to_utf8(a);
    check(valid_utf8(back), "Windows-1252 to UTF-8 is not well-formed");
    check(platform::utf8_to_cp1252(back) == a, "Windows-1252 does not survive a round trip");
    // A '?' may stand for a character that was lost, so such results are not compared; input with
    // a '?' of its own is passed over too.
    if (valid_utf8(in) && a.find('?') == std::string::npos)
        check(back == in, "UTF-8 that Windows-1252 can hold does not survive a round trip");

    // The bytes as Windows-1252.
    const std::string u = platform::cp1252_to_utf8(in);
    check(valid_utf8(u), "Windows-1252 to UTF-8 is not well-formed");
    std::string expected = in;
    for (char& c : expected)
        if (undefined_cp1252(static_cast<unsigned char>(c)))
            c = '?';
    check(platform::utf8_to_cp1252(u) == expected, "Windows-1252 round trip lost a byte");

    // Upper case and names.
    const std::string up = platform::upper(in);
    check(up.size() == in.size(), "upper case changed the length");
    check(platform::upper(up) == up, "upper case is not idempotent");
    for (std::size_t i = 0; i < in.size(); ++i)
        check(up[i] == platform::upper_cp1252(in[i]), "upper differs from upper_cp1252");
    check(platform::same_name(in, up), "a name differs from its upper case");
    const auto t = platform::trim_right(in);
    check(t.empty() || t.back() != ' ', "trim left a trailing blank");
    // Everything from the cut onwards must be blank; when nothing was trimmed the search starts at
    // the end and finds nothing.
    check(in.substr(0, t.size()) == t && in.find_first_not_of(' ', t.size()) == std::string::npos,
          "trim removed more than blanks");

    fixed<1>(in, in);
    fixed<12>(in, in);
    fixed<255>(in, in);
    return 0;
}
