// Queue: the record buffer through which every operation passes.

#include "platform/fixed_string.h"
#include "platform/queue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

namespace {

// The age starts at 0, which the tests that add to it or leave it unassigned build on.
struct Person {
    platform::FixedString<10> name;
    platform::FixedString<4> code;
    std::int32_t age = 0;
};

// Append copies the whole buffer into a new last row and moves the position there; rows count from
// 1. The three rows become Ana/A1/30, Blas/A1/30 and Blas/C3/30.
TEST(Queue, AppendKeepsTheBufferSoUnassignedFieldsCarryOver) {
    platform::Queue<Person> q;
    q.buffer.name = "Ana";
    q.buffer.code = "A1";
    q.buffer.age = 30;
    q.append();
    q.buffer.name = "Blas"; // code and age not assigned: they carry over
    q.append();
    q.buffer.code = "C3";
    q.append();

    ASSERT_EQ(q.count(), 3);
    EXPECT_EQ(q.position(), 3);
    EXPECT_TRUE(q.at(2).name == "Blas");
    EXPECT_TRUE(q.at(2).code == "A1");
    EXPECT_EQ(q.at(2).age, 30);
    EXPECT_TRUE(q.at(3).name == "Blas");
    EXPECT_TRUE(q.at(3).code == "C3");
}

TEST(Queue, FailedFetchLeavesBufferAndPositionUntouched) {
    platform::Queue<Person> q;
    for (const char* n : {"Ana", "Blas", "Carmen"}) {
        q.buffer.name = n;
        // The age carries over from the previous append, so the rows get 10, 20 and 30.
        q.buffer.age += 10;
        q.append();
    }
    ASSERT_TRUE(q.fetch(2));
    q.buffer.age = 99; // edited, not yet written back
    // Both sides of the valid range 1 to 3, and the extremes, where computing n - 1 from INT32_MIN
    // would overflow.
    for (std::int32_t n : {0, -1, 4, 1000000, INT32_MIN, INT32_MAX}) {
        EXPECT_FALSE(q.fetch(n)) << n;
        EXPECT_TRUE(q.buffer.name == "Blas") << n;
        EXPECT_EQ(q.buffer.age, 99) << n;
        EXPECT_EQ(q.position(), 2) << n;
    }
    // put() still writes back to the row last fetched.
    ASSERT_TRUE(q.put());
    EXPECT_EQ(q.at(2).age, 99);
    EXPECT_EQ(q.at(1).age, 10);
    EXPECT_EQ(q.at(3).age, 30);
}

// The value to look for is taken from the buffer's own field, and a match then loads the whole row
// over the buffer.
TEST(Queue, FindByFieldFetchesTheFirstMatch) {
    platform::Queue<Person> q;
    for (auto [n, c] : {std::pair{"Ana", "X"}, {"Blas", "Y"}, {"Carmen", "Y"}}) {
        q.buffer.name = n;
        q.buffer.code = c;
        q.append();
    }
    // The buffer still holds Carmen and the position is 3, yet row 2 is found: the search begins
    // at the first row, not after the current one.
    q.buffer.code = "Y";
    ASSERT_TRUE(q.find(&Person::code));
    EXPECT_TRUE(q.buffer.name == "Blas");
    EXPECT_EQ(q.position(), 2);

    // A miss changes neither the position nor the other fields, so Blas stays in the buffer beside
    // the "Z" just assigned.
    q.buffer.code = "Z";
    EXPECT_FALSE(q.find(&Person::code));
    EXPECT_EQ(q.position(), 2);
    EXPECT_TRUE(q.buffer.name == "Blas");
}

TEST(Queue, ClearEmptiesTheTableButNotTheBuffer) {
    platform::Queue<Person> q;
    q.buffer.name = "Ana";
    q.append();
    q.clear();
    EXPECT_EQ(q.count(), 0);
    // Position 0 means no current row, which is why put() has nothing to write to and returns
    // false.
    EXPECT_EQ(q.position(), 0);
    EXPECT_FALSE(q.put());
    EXPECT_FALSE(q.fetch(1));
    EXPECT_TRUE(q.buffer.name == "Ana");
}

// Rows survive the storage growing (from empty and after reserve), copies and moves.
TEST(Queue, RowsSurviveGrowthCopiesAndMoves) {
    // With 0 the storage grows from empty, with 3 it outgrows what was reserved, and with 5000 the
    // rows just fit. Reserving adds no rows: the count is 5000 each time.
    for (std::int32_t reserved : {0, 3, 5000}) {
        SCOPED_TRACE(reserved);
        platform::Queue<Person> q;
        q.reserve(reserved);
        for (std::int32_t i = 1; i <= 5000; ++i) {
            q.buffer.age = i;
            q.append();
        }
        // The copy is taken before the move, because q's contents are not to be relied on
        // afterwards.
        platform::Queue<Person> copy = q;
        platform::Queue<Person> moved = std::move(q);
        platform::Queue<Person> assigned;
        assigned = copy;
        for (auto* t : {&copy, &moved, &assigned}) {
            ASSERT_EQ(t->count(), 5000);
            EXPECT_EQ(t->position(), 5000);
            EXPECT_EQ(t->buffer.age, 5000);
            // Samples eleven rows, 1, 500, 999 and so on up to 4991, spread over the whole
            // storage.
            for (std::int32_t i = 1; i <= 5000; i += 499)
                EXPECT_EQ(t->at(i).age, i) << i;
        }
        // assigned was made from copy, so storage shared between the two would show the -1 there
        // as well.
        ASSERT_TRUE(copy.fetch(7));
        copy.buffer.age = -1;
        ASSERT_TRUE(copy.put());
        EXPECT_EQ(copy.at(7).age, -1);
        EXPECT_EQ(assigned.at(7).age, 7); // the copies are independent
    }
}

} // namespace
