#pragma once
// Queue<Record>: an ordered in-memory table with one record buffer, through
// which every operation passes. Rows are numbered from 1.
//
//   append()   copies the buffer into a new last row; the buffer is kept, so a
//              field not assigned before the next append carries over.
//   fetch(n)   copies row n into the buffer and makes it the row last fetched;
//              outside 1..count it fails and leaves the buffer untouched.
//   put()      writes the buffer back into the row last fetched.
//   find(&Record::field) finds the first row whose field equals the buffer's.
//
// Displays read rows through at() without disturbing the buffer.

#include <cstdint>
#include <vector>

namespace platform {

template <class Record> class Queue {
  public:
    Record buffer{};

    std::int32_t count() const { return static_cast<std::int32_t>(rows_.size()); }

    void clear() {
        rows_.clear();
        last_ = 0;
        ++version_;
    }

    void append() {
        rows_.push_back(buffer);
        last_ = count();
        ++version_;
    }

    bool fetch(std::int32_t n) {
        if (n < 1 || n > count())
            return false;
        buffer = rows_[static_cast<std::size_t>(n - 1)];
        last_ = n;
        return true;
    }

    // Writes the buffer back into the row last fetched; false when there is none.
    bool put() {
        if (last_ < 1 || last_ > count())
            return false;
        rows_[static_cast<std::size_t>(last_ - 1)] = buffer;
        ++version_;
        return true;
    }

    template <class Field> bool find(Field Record::*field) {
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            if (rows_[i].*field == buffer.*field) {
                buffer = rows_[i];
                last_ = static_cast<std::int32_t>(i + 1);
                return true;
            }
        }
        return false;
    }

    // Row number of the row last fetched, found or appended; 0 for none.
    std::int32_t position() const { return last_; }

    // Read-only access for displays and inspection; n in 1..count.
    const Record& at(std::int32_t n) const { return rows_[static_cast<std::size_t>(n - 1)]; }
    // Direct row access for a list control whose user changes a row in place.
    Record& row(std::int32_t n) {
        ++version_;
        return rows_[static_cast<std::size_t>(n - 1)];
    }

    // Changes whenever a row is added, written or removed: lets a list control
    // tell whether what it shows is still current without reading the rows.
    std::uint64_t version() const { return version_; }

  private:
    std::vector<Record> rows_;
    std::int32_t last_ = 0;
    std::uint64_t version_ = 0;
};

} // namespace platform
