#pragma once
// Read-only access to a run of TreeApp from outside the module, for tools that
// replay sessions and need the run's table and local data (the tree rows'
// hidden fields, LOC). TreeApp marks its run as the calling thread's current
// one; KESTO_SNAPSHOT (entries/), called on the window's own thread (for
// example from a scripted user action), hands that run's data on.

#include "tree/tree_app_data.h"

namespace kesto {

// Marks `data` as the calling thread's current run for as long as it lives.
class InspectedRun {
  public:
    explicit InspectedRun(const TreeAppData& data);
    ~InspectedRun();
    InspectedRun(const InspectedRun&) = delete;
    InspectedRun& operator=(const InspectedRun&) = delete;

  private:
    const TreeAppData* previous_;
};

// The calling thread's current run; nullptr when the thread runs no TreeApp.
const TreeAppData* CurrentRun();

} // namespace kesto
