#pragma once
// Operations on TreeQueue as a tree: collapse and expand every branch, and
// find an entry by its procedure key. The list adapter shows the rows to a
// list control without touching the record buffer.

#include "platform/window.h"
#include "tree/tree_app_data.h"

namespace kesto {

// Closes every entry that has children: exactly the rows directly followed
// by a deeper row end negative. Sets LOC:ROW to 1, fetches row 1 and redisplays.
void CollapseAll(TreeAppData& d);
// Opens every entry (levels to their absolute values). No follow-up.
void ExpandAll(TreeAppData& d);
// Finds the first row whose key equals QPRC:PROCEDIMIENTO; it lands in the buffer.
bool FindByProcedure(TreeAppData& d);

class TreeListSource : public platform::ListSource {
  public:
    explicit TreeListSource(TreeQueue_t& queue) : queue_(&queue) {}
    std::int32_t count() const override { return queue_->count(); }
    platform::ListRow row(std::int32_t n) const override;
    void read_row(std::int32_t n, platform::ListRow& out) const override;
    void set_level(std::int32_t n, std::int32_t level) override;
    std::uint64_t version() const override { return queue_->version(); }

  private:
    TreeQueue_t* queue_;
};

} // namespace kesto
