// What the host lists as running: the procedures and programs that another
// thread (a tree window's) starts, from their start until their end, and
// nothing that the host's own thread starts.

#include "host/running.h"

#include "platform/process.h"
#include "platform/threads.h"
#include "tests/support/eventually.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

using host::Running;

TEST(RunningRegistry, ListsWhatATreeWindowStartsUntilItEnds) {
    host::RunningRegistry registry(platform::register_current_thread());
    std::atomic<bool> release{false};
    std::atomic<int> procedure{0}, tree{0};
    // Started by the host's thread, like a tree window: not listed.
    int started = platform::start(
        [&] {
            tree = platform::current_thread();
            procedure = platform::start(
                [&] {
                    while (!release)
                        platform::take_notification(5);
                },
                64 * 1024, "BROK:BRWPSAD");
            platform::run_program("sleep", {"30"});
        },
        64 * 1024, "KESTO:TREEAPP");
    ASSERT_NE(started, 0);
    ASSERT_TRUE(test_support::eventually([&] { return registry.running().size() == 2; }));
    auto now = registry.running();
    EXPECT_EQ(now[0].kind, Running::Kind::Procedure);
    EXPECT_EQ(now[0].name, "BROK:BRWPSAD");
    EXPECT_EQ(now[0].id, procedure.load());
    EXPECT_EQ(now[0].started_by, tree.load());
    EXPECT_EQ(now[1].kind, Running::Kind::Program);
    EXPECT_EQ(now[1].name, "sleep");
    EXPECT_EQ(now[1].started_by, tree.load());

    // Asked to end, the program goes; the procedure when its thread returns.
    EXPECT_EQ(registry.terminate_programs(), 1);
    release = true;
    ASSERT_TRUE(test_support::eventually([&] { return registry.running().empty(); }));
    auto ended = registry.take_ended();
    ASSERT_EQ(ended.size(), 2u);
    EXPECT_TRUE(registry.take_ended().empty()); // each end is told once
    ASSERT_TRUE(platform::wait_threads(5000));
    EXPECT_TRUE(test_support::eventually([] { return platform::unreaped_children() == 0; }));
}

} // namespace
