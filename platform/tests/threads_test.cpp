// Platform threads: numbers, stack sizes, the catch at the thread's edge, and
// notifications.

#include "platform/threads.h"

#include <set>
#include <mutex>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace platform;

namespace {

// Thread numbers are per process, so the numbering is checked in a process of
// its own: the death-test machinery runs this test again in a fresh child.
TEST(ThreadsDeathTest, NumbersFollowRegistrationAndAFailedStartGetsNone) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto check = [] {
        std::string wrong;
        auto expect = [&](const char* what, int got, int want) {
            if (got != want)
                wrong += std::string(what) + " " + std::to_string(got) + " not " +
                         std::to_string(want) + "; ";
        };
        expect("first registered", register_current_thread(), 1);
        expect("registered again", current_thread(), 1);
        std::atomic<int> seen{0};
        expect("first started", start([&] { seen = current_thread(); }, 64 * 1024), 2);
        wait_threads(5000);
        expect("seen inside", seen, 2);
        set_thread_start_gate([] { return false; });
        expect("refused start", start([] {}, 64 * 1024), 0);
        expect("running after refusal", running_threads(), 0);
        set_thread_start_gate({});
        expect("next started", start([] {}, 64 * 1024), 3);
        wait_threads(5000);
        if (!wrong.empty()) {
            std::fprintf(stderr, "%s\n", wrong.c_str());
            std::_Exit(1);
        }
        std::_Exit(0);
    };
    EXPECT_EXIT(check(), ::testing::ExitedWithCode(0), "");
}

TEST(Threads, StartedThreadGetsTheStackItAskedFor) {
    for (std::size_t asked : {std::size_t{25000}, std::size_t{1} << 20}) {
        std::atomic<std::size_t> got{0};
        ASSERT_NE(start([&] { got = current_stack_size(); }, asked, "stack"), 0);
        ASSERT_TRUE(wait_threads(5000));
        EXPECT_GE(got, asked);
#if !defined(__SANITIZE_THREAD__) // the thread sanitizer enlarges every stack itself
        // glibc may hand over the cached stack of a finished thread, but only
        // one at most four times the size asked of it (here: asked + its TLS).
        EXPECT_LE(got, 4 * (asked + 8 * 1024)) << "asked " << asked;
#endif
    }
    // A size no system can give is not started rather than started with another.
    EXPECT_EQ(start([] {}, SIZE_MAX - 100), 0);
    EXPECT_EQ(running_threads(), 0);
}

TEST(Threads, WaitingEndsOnlyWhenTheThreadsOwnObjectsAreGone) {
    // Whoever waits may unload or exit next: the procedure's captures and its
    // thread-local objects must be gone by then.
    static std::atomic<int> alive{0};
    struct Counted {
        Counted() { ++alive; }
        Counted(const Counted&) { ++alive; }
        ~Counted() {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            --alive;
        }
    };
    for (int i = 0; i < 3; ++i) {
        Counted captured;
        ASSERT_NE(start(
                      [captured] {
                          thread_local Counted per_thread;
                          (void)per_thread;
                      },
                      64 * 1024),
                  0);
    }
    ASSERT_TRUE(wait_threads(5000));
    EXPECT_EQ(alive, 0);
}

TEST(Threads, ExceptionInAProcedureIsCaughtAtTheThreadsEdge) {
    // A thread keeps the hooks it started with: count in statics.
    static std::atomic<int> ended{0};
    static std::atomic<int> after_throw{0};
    static std::mutex told_lock;
    static std::set<std::string> told;
    set_thread_failure_handler([](int, const char* name, const char* what) {
        std::lock_guard<std::mutex> hold(told_lock);
        told.insert(std::string(name) + "=" + what);
    });
    auto hook = on_thread_end([] { ++ended; });
    int before = ended;
    ASSERT_NE(start([] { throw std::runtime_error("fallo"); }, 64 * 1024, "throws"), 0);
    ASSERT_NE(start(Procedure{"THROWS:INT", [] { throw 42; }}, 64 * 1024), 0);
    ASSERT_TRUE(wait_threads(5000));
    set_thread_failure_handler(nullptr);
    EXPECT_EQ(running_threads(), 0);
    EXPECT_EQ(ended - before, 2); // end hooks still ran
    // The program's handler is told of each, with the exception's text.
    EXPECT_EQ(told, (std::set<std::string>{"throws=fallo", "THROWS:INT="}));
    // The process goes on and can start more.
    ASSERT_NE(start([] { ++after_throw; }, 64 * 1024), 0);
    ASSERT_TRUE(wait_threads(5000));
    EXPECT_EQ(after_throw, 1);
}

TEST(Threads, NotificationsArriveInOrderWithTheSender) {
    int me = current_thread();
    std::atomic<int> sender{0};
    std::atomic<bool> sent{false};
    ASSERT_NE(start(
                  [&] {
                      sender = current_thread();
                      for (int i = 1; i <= 50; ++i)
                          notify(me, 0x7000 + i, i * 3);
                      sent = true;
                  },
                  64 * 1024),
              0);
    for (int i = 1; i <= 50; ++i) {
        auto n = take_notification(5000);
        ASSERT_TRUE(n) << i;
        EXPECT_EQ(n->code, 0x7000 + i);
        EXPECT_EQ(n->param, i * 3);
        EXPECT_EQ(n->from_thread, sender);
    }
    ASSERT_TRUE(wait_threads(5000));
    EXPECT_FALSE(take_notification(0));
    EXPECT_FALSE(notify(987654, 1, 1)); // no such thread
}

} // namespace
