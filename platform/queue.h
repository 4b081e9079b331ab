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
//   reserve(n) makes room for n rows at once, when the count is known.
//
// Displays read rows through at() without disturbing the buffer.
//
// Records are plain bytes (fixed-width strings and numbers): rows are kept in
// one block grown with realloc, which for a large table remaps its pages
// instead of copying them, so a table filled row by row costs about what
// copying its rows into memory reserved once costs.

#include "platform/export.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>

namespace platform {

namespace detail {
// memcpy, out of line: the library's copy moves a row in a few wide loads and
// stores, where a copy of a row's constant size compiled in place becomes a
// string instruction that is slow to start.
KESTO_EXPORT void copy_bytes(void* to, const void* from, std::size_t n);
} // namespace detail

template <class Record> class Queue {
    static_assert(std::is_trivially_copyable_v<Record>,
                  "a table's rows are stored and moved as plain bytes");

  public:
    Record buffer{};

    Queue() = default;
    Queue(const Queue& other) : buffer(other.buffer), last_(other.last_), version_(other.version_) {
        grow_to(other.count_);
        copy_rows(rows_, other.rows_, other.count_);
        count_ = other.count_;
    }
    Queue(Queue&& other) noexcept
        : buffer(other.buffer), rows_(std::exchange(other.rows_, nullptr)),
          count_(std::exchange(other.count_, 0)), capacity_(std::exchange(other.capacity_, 0)),
          last_(std::exchange(other.last_, 0)), version_(other.version_) {}
    Queue& operator=(Queue other) noexcept {
        buffer = other.buffer;
        std::swap(rows_, other.rows_);
        std::swap(count_, other.count_);
        std::swap(capacity_, other.capacity_);
        last_ = other.last_;
        version_ = (version_ > other.version_ ? version_ : other.version_) + 1;
        return *this;
    }
    ~Queue() { std::free(rows_); }

    std::int32_t count() const { return static_cast<std::int32_t>(count_); }

    // Keeps the storage: a table loaded again reuses it.
    void clear() {
        count_ = 0;
        last_ = 0;
        ++version_;
    }

    void reserve(std::int32_t rows) {
        if (rows > 0)
            grow_to(static_cast<std::size_t>(rows));
    }

    void append() {
        if (count_ == capacity_)
            grow_to(capacity_ < 16 ? 16 : capacity_ * 2);
        copy_rows(rows_ + count_, &buffer, 1);
        ++count_;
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
        // Each comparison waits for its row; asking a few rows ahead keeps
        // several in flight when the table is larger than the caches.
        constexpr std::size_t kAhead = 16;
        for (std::size_t i = 0; i < count_; ++i) {
            if (i + kAhead < count_)
                __builtin_prefetch(&(rows_[i + kAhead].*field));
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
    static void copy_rows(Record* to, const Record* from, std::size_t n) {
        if (n > 0)
            detail::copy_bytes(to, from, n * sizeof(Record));
    }

    // Room for at least `rows` rows; the rows there stay where realloc puts them.
    void grow_to(std::size_t rows) {
        if (rows <= capacity_)
            return;
        void* grown = std::realloc(rows_, rows * sizeof(Record));
        if (!grown)
            throw std::bad_alloc();
        rows_ = static_cast<Record*>(grown);
        capacity_ = rows;
    }

    Record* rows_ = nullptr;
    std::size_t count_ = 0;
    std::size_t capacity_ = 0;
    std::int32_t last_ = 0;
    std::uint64_t version_ = 0;
};

} // namespace platform
