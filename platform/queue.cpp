/*
 * Byte copying for the queue header, done by memcpy.
 */
#include "platform/queue.h"

#include <cstring>

namespace platform::detail {

// The two ranges must not overlap.
void copy_bytes(void* to, const void* from, std::size_t n) {
    std::memcpy(to, from, n);
}

} // namespace platform::detail
