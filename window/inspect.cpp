#include "window/inspect.h"

namespace kesto {
namespace {
// A plain pointer: the module registers no thread-exit destructor for it, so
// it never keeps the library loaded.
thread_local const TreeAppData* t_current = nullptr;
} // namespace

InspectedRun::InspectedRun(const TreeAppData& data) : previous_(t_current) {
    t_current = &data;
}

InspectedRun::~InspectedRun() {
    t_current = previous_;
}

const TreeAppData* CurrentRun() {
    return t_current;
}

} // namespace kesto
