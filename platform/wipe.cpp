#include "platform/wipe.h"

#include <sodium.h>

namespace platform {

void wipe_memory(void* data, std::size_t size) {
    if (data && size)
        sodium_memzero(data, size);
}

void wipe_string(std::string& s) {
    s.resize(s.capacity()); // within the capacity: the same buffer
    wipe_memory(s.data(), s.size());
    s.clear();
}

} // namespace platform
