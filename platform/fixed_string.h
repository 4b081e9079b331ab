#pragma once
// FixedString<N>: a text field of exactly N one-byte (Windows-1252) characters,
// padded with blanks. Assignment cuts at N. This is the type of every string
// field of records and globals; fixed widths are part of the data's contract.

#include "platform/charset.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

template <std::size_t N> class FixedString {
  public:
    static constexpr std::size_t width = N;

    FixedString() { clear(); }
    FixedString(std::string_view cp1252) { assign(cp1252); }
    FixedString(const char* cp1252) { assign(cp1252); }

    FixedString& operator=(std::string_view cp1252) {
        assign(cp1252);
        return *this;
    }
    FixedString& operator=(const char* cp1252) {
        assign(cp1252);
        return *this;
    }
    template <std::size_t M> FixedString& operator=(const FixedString<M>& other) {
        assign(other.view());
        return *this;
    }

    // Copies the bytes in, cut at N, and pads the rest with blanks.
    void assign(std::string_view cp1252) {
        auto n = std::min(cp1252.size(), N);
        std::copy_n(cp1252.data(), n, data_.begin());
        std::fill(data_.begin() + n, data_.end(), ' ');
    }
    void assign_utf8(std::string_view utf8) { assign(utf8_to_cp1252(utf8)); }
    void clear() { data_.fill(' '); }

    // All N characters, blanks included.
    std::string_view view() const { return {data_.data(), N}; }
    std::string str() const { return std::string(view()); }
    // Without trailing blanks.
    std::string_view trim() const { return trim_right(view()); }
    std::string upper_trim() const { return upper(trim()); }
    std::string utf8() const { return cp1252_to_utf8(trim()); }
    bool blank() const { return trim().empty(); }

    char& operator[](std::size_t i) { return data_[i]; }
    char operator[](std::size_t i) const { return data_[i]; }
    char* data() { return data_.data(); }
    const char* data() const { return data_.data(); }

    // Byte-for-byte equality of the whole field (blanks pad both sides alike).
    bool operator==(const FixedString&) const = default;
    friend bool operator==(const FixedString& a, std::string_view b) {
        return a.trim() == trim_right(b);
    }
    // A literal converts equally well to FixedString and to string_view; this
    // exact match makes `field == "text"` compile and mean the comparison above.
    friend bool operator==(const FixedString& a, const char* b) { return a == std::string_view(b); }

  private:
    std::array<char, N> data_;
};

} // namespace platform
