// Thread hooks and their registrations across threads: once a release
// returns, the hook is never run again nor still running on another thread,
// and a hook may release its own registration from inside itself.

#include "platform/threads.h"

#include "tests/support/eventually.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>

using namespace platform;
using namespace std::chrono_literals;
using test_support::eventually;

namespace {

enum class When { Start, End };

Registration on_thread(When when, std::function<void()> hook) {
    return when == When::Start ? on_thread_start(std::move(hook)) : on_thread_end(std::move(hook));
}

const char* name(When when) {
    return when == When::Start ? "start hook" : "end hook";
}

// A release on one thread while the hook runs on another returns only after
// that run: the hook, lingering a little, never sees the release done.
TEST(ThreadHooks, ReleaseWaitsForAHookRunningOnAnotherThread) {
    for (When when : {When::Start, When::End}) {
        SCOPED_TRACE(name(when));
        std::atomic<bool> entered{false}, released{false}, released_during_run{false};
        auto registration = on_thread(when, [&] {
            entered = true;
            eventually([&] { return released.load(); }, 100ms);
            released_during_run = released.load();
        });
        ASSERT_NE(start([] {}, 64 * 1024, "hooked"), 0);
        ASSERT_TRUE(eventually([&] { return entered.load(); }));
        registration.reset();
        released = true; // from here on what the hook captured may be gone
        ASSERT_TRUE(wait_threads(5000));
        EXPECT_FALSE(released_during_run);
    }
}

// A hook released after a thread started, while that thread is in an earlier
// hook, is not run by that thread afterwards.
TEST(ThreadHooks, AHookReleasedWhileAThreadIsAboutToRunItIsNotRun) {
    struct Case {
        When lingering, released;
    } cases[] = {
        {When::Start, When::Start},
        {When::Start, When::End},
        {When::End, When::End},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(name(c.released)) + " released while the thread is in its " +
                     name(c.lingering));
        std::atomic<bool> entered{false}, released{false};
        std::atomic<int> runs{0};
        auto lingering = on_thread(c.lingering, [&] {
            entered = true;
            eventually([&] { return released.load(); });
        });
        auto registration = on_thread(c.released, [&] { ++runs; });
        ASSERT_NE(start([] {}, 64 * 1024, "hooked"), 0);
        ASSERT_TRUE(eventually([&] { return entered.load(); }));
        registration.reset();
        released = true;
        ASSERT_TRUE(wait_threads(5000));
        EXPECT_EQ(runs, 0);
    }
}

// A hook that releases its own registration does not wait for itself, goes on
// with what it captured, and is not run by the next thread.
TEST(ThreadHooks, AHookMayReleaseItsOwnRegistration) {
    for (When when : {When::Start, When::End}) {
        SCOPED_TRACE(name(when));
        std::atomic<int> runs{0};
        Registration own;
        own = on_thread(when, [&own, &runs] {
            own.reset();
            ++runs;
        });
        for (int i = 0; i < 2; ++i) {
            ASSERT_NE(start([] {}, 64 * 1024, "hooked"), 0);
            ASSERT_TRUE(wait_threads(5000));
        }
        EXPECT_EQ(runs, 1);
        EXPECT_FALSE(own);
    }
}

} // namespace
