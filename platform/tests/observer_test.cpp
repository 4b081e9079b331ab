// Observers and their registrations across threads: once a release returns,
// the observer is never touched again, and a callback may release, add and
// call into the platform on its own thread. Notifications to thread 0 (no
// thread) reach only the observers, on the notifying thread.

#include "platform/observer.h"
#include "platform/threads.h"

#include "tests/support/eventually.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

using namespace platform;
using namespace std::chrono_literals;
using test_support::eventually;

namespace {

struct Notified : Observer {
    std::function<void(std::int32_t)> on;
    void notified(int, std::int32_t code, std::int32_t) override { on(code); }
};

// A release on one thread while the observer's call runs on another returns
// only after that call: the call, lingering a little, never sees the release
// done.
TEST(Observers, ReleaseWaitsForACallInProgressOnAnotherThread) {
    std::atomic<bool> entered{false}, released{false}, released_during_call{false};
    Notified observer;
    observer.on = [&](std::int32_t) {
        entered = true;
        eventually([&] { return released.load(); }, 100ms);
        released_during_call = released.load();
    };
    auto registration = add_observer(observer);
    std::thread caller([] { notify(0, 1, 0); });
    ASSERT_TRUE(eventually([&] { return entered.load(); }));
    registration.reset();
    released = true; // from here on the observer may be gone
    caller.join();
    EXPECT_FALSE(released_during_call);
}

// An observer released while another thread is calling the observers before
// it is not called by that thread afterwards.
TEST(Observers, AnObserverReleasedDuringANotificationIsNotCalledLater) {
    std::atomic<bool> first_entered{false}, second_released{false};
    std::atomic<int> second_calls{0};
    Notified first, second;
    first.on = [&](std::int32_t) {
        first_entered = true;
        eventually([&] { return second_released.load(); });
    };
    second.on = [&](std::int32_t) { ++second_calls; };
    auto first_registration = add_observer(first);
    auto second_registration = add_observer(second);
    std::thread caller([] { notify(0, 1, 0); });
    ASSERT_TRUE(eventually([&] { return first_entered.load(); }));
    second_registration.reset();
    second_released = true;
    caller.join();
    EXPECT_EQ(second_calls, 0);
}

// On its own thread a callback notifies again (nested), adds an observer and
// releases its own registration inside that nested call, without waiting for
// itself; from then on only the added observer is told.
TEST(Observers, ACallbackMayReleaseItsOwnRegistrationAndNotifyAgain) {
    Notified self, added;
    Registration own, added_registration;
    std::vector<std::int32_t> self_saw, added_saw;
    self.on = [&](std::int32_t code) {
        self_saw.push_back(code);
        if (code == 1) {
            notify(0, 2, 0);
            notify(0, 4, 0); // self released by now
        } else if (code == 2) {
            added_registration = add_observer(added);
            own.reset(); // two calls of self run on this thread
            notify(0, 3, 0);
        }
    };
    added.on = [&](std::int32_t code) { added_saw.push_back(code); };
    own = add_observer(self);
    notify(0, 1, 0);
    notify(0, 5, 0);
    EXPECT_EQ(self_saw, (std::vector<std::int32_t>{1, 2}));
    EXPECT_EQ(added_saw, (std::vector<std::int32_t>{3, 4, 5}));
}

} // namespace
