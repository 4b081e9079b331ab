#pragma once
// Wiping secrets: the bytes are overwritten with zeros in a way the compiler
// may not leave out (sodium_memzero), so a password does not outlive its use
// in memory that is freed or reused.

#include "platform/export.h"

#include <cstddef>
#include <string>

namespace platform {

KESTO_EXPORT void wipe_memory(void* data, std::size_t size);
// Zeroes the whole buffer of S (its capacity, not only its size) and empties it.
KESTO_EXPORT void wipe_string(std::string& s);

} // namespace platform
