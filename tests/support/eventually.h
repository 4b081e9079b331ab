#pragma once
// Waiting in a test for something another thread or process does: polls a
// condition until it holds or a deadline passes, never a fixed sleep.

#include <chrono>
#include <functional>
#include <thread>

namespace test_support {

// true as soon as `done` holds; false when `timeout` passed first.
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    auto until = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace test_support
