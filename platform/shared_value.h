#pragma once
// Per-process values that windows on several threads read and write without a
// lock (the suite's GLO: and GUA: globals): whoever writes last wins. These
// reads and writes go through relaxed atomic accesses, byte by byte for a
// fixed string, so that concurrent windows never form a data race in C++
// terms; the value a reader sees is as unordered as before. Plain accesses
// stay fine wherever only one thread runs (set-up, tests).

#include "platform/fixed_string.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

inline std::uint8_t load_shared(const std::uint8_t& value) {
    return std::atomic_ref<std::uint8_t>(const_cast<std::uint8_t&>(value))
        .load(std::memory_order_relaxed);
}

inline void store_shared(std::uint8_t& value, std::uint8_t v) {
    std::atomic_ref<std::uint8_t>(value).store(v, std::memory_order_relaxed);
}

template <std::size_t N> FixedString<N> load_shared(const FixedString<N>& field) {
    FixedString<N> out;
    char* from = const_cast<char*>(field.data());
    for (std::size_t i = 0; i < N; ++i)
        out[i] = std::atomic_ref<char>(from[i]).load(std::memory_order_relaxed);
    return out;
}

template <std::size_t N> void store_shared(FixedString<N>& field, std::string_view cp1252) {
    const FixedString<N> v(cp1252);
    for (std::size_t i = 0; i < N; ++i)
        std::atomic_ref<char>(field.data()[i]).store(v[i], std::memory_order_relaxed);
}

} // namespace platform
