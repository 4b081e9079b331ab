#include <gtest/gtest.h>

#include "suite/common/journal.h"

#include <string>
#include <vector>

// A host that does not write its journal out keeps no entries, however long
// it runs; whoever listens still hears each one.
TEST(Journal, KeepsNoEntriesWhenNotAskedTo) {
    auto& journal = suite::journal();
    journal.clear();
    std::vector<std::string> heard;
    journal.set_listener([&](const suite::Entry& e) { heard.push_back(e.line()); });
    journal.keep_entries(false);
    for (int i = 0; i < 1000; ++i)
        suite::record_call("GUA71", "O_VERIFI", {});
    EXPECT_TRUE(journal.entries().empty());
    EXPECT_EQ(heard.size(), 1000u);
    journal.keep_entries(true);
    suite::record_call("GUA71", "O_VERIFI", {});
    EXPECT_EQ(journal.entries().size(), 1u);
    journal.set_listener({});
    journal.clear();
}
