#pragma once
// CallbackRegistry: the registered callbacks of one kind (observers, thread
// hooks) and the calls to them in progress, for the platform's own use.
//
// A callback is called only while its registration stands, checked just
// before each call. Releasing a registration waits until no call to it is in
// progress on another thread, so once release returns, the callback and what
// it refers to may go. Calls on the releasing thread itself are not waited
// for: a callback may release its own registration, add or release others and
// call again (nested) on its own thread. No lock is held during a call, so a
// release must not be made while holding anything such a call waits for.
//
// T is what a call is given (a pointer, or a shared_ptr to a function); it is
// copied for each call, and that copy is dropped before the call counts as
// ended.

#include "platform/registration.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace platform::detail {

template <class T> class CallbackRegistry {
  public:
    // Registers `item` until the registration goes; the registry must outlive it.
    Registration add(T item) {
        std::uint64_t number;
        {
            std::lock_guard lock(mutex_);
            number = next_number_++;
            registered_.push_back({number, std::move(item)});
        }
        return Registration([this, number] { release(number); });
    }

    // The registrations standing now, oldest first, to call one by one.
    std::vector<std::uint64_t> registered() const {
        std::lock_guard lock(mutex_);
        std::vector<std::uint64_t> numbers;
        numbers.reserve(registered_.size());
        for (const auto& r : registered_)
            numbers.push_back(r.number);
        return numbers;
    }

    // Calls fn(item) with the item of each registration standing now, oldest
    // first, each only if it still stands when its turn comes; takes nothing
    // from the heap while few are registered (it runs at every event).
    template <class Fn> void call_each(Fn&& fn) {
        constexpr std::size_t kInPlace = 8;
        std::array<std::uint64_t, kInPlace> in_place;
        std::vector<std::uint64_t> more;
        std::size_t count = 0;
        {
            std::lock_guard lock(mutex_);
            count = registered_.size();
            if (count > kInPlace)
                more.reserve(count);
            for (std::size_t i = 0; i < count; ++i) {
                if (count > kInPlace)
                    more.push_back(registered_[i].number);
                else
                    in_place[i] = registered_[i].number;
            }
        }
        const std::uint64_t* numbers = count > kInPlace ? more.data() : in_place.data();
        for (std::size_t i = 0; i < count; ++i)
            call(numbers[i], fn);
    }

    // Calls fn(item) with registration `number`'s item if it still stands.
    template <class Fn> void call(std::uint64_t number, Fn&& fn) {
        const auto self = std::this_thread::get_id();
        T item{};
        {
            std::lock_guard lock(mutex_);
            auto it = find(number);
            if (it == registered_.end())
                return;
            item = it->item;
            calls_.push_back({number, self});
        }
        InCall in_call{*this, number, self, std::move(item)};
        fn(in_call.item);
    }

  private:
    struct Registered {
        std::uint64_t number;
        T item{};
    };
    struct CallRecord {
        std::uint64_t number;
        std::thread::id thread;
    };
    // The record of one call while it runs; its end drops the call's copy of
    // the item first, then the record, and tells a waiting release.
    struct InCall {
        CallbackRegistry& registry;
        std::uint64_t number;
        std::thread::id thread;
        T item{};
        ~InCall() {
            item = T{};
            std::lock_guard lock(registry.mutex_);
            auto& calls = registry.calls_;
            calls.erase(std::find_if(calls.begin(), calls.end(), [&](const CallRecord& c) {
                return c.number == number && c.thread == thread;
            }));
            if (registry.releasing_ > 0)
                registry.call_ended_.notify_all();
        }
    };

    auto find(std::uint64_t number) {
        return std::find_if(registered_.begin(), registered_.end(),
                            [&](const Registered& r) { return r.number == number; });
    }
    // Whether a call with this registration is in progress on another thread.
    bool called_elsewhere(std::uint64_t number) const {
        const auto self = std::this_thread::get_id();
        return std::any_of(calls_.begin(), calls_.end(), [&](const CallRecord& c) {
            return c.number == number && c.thread != self;
        });
    }

    void release(std::uint64_t number) {
        [[maybe_unused]] T item{}; // dropped after the lock: its end may call into the platform
        std::unique_lock lock(mutex_);
        if (auto it = find(number); it != registered_.end()) {
            item = std::move(it->item);
            registered_.erase(it);
        }
        ++releasing_;
        call_ended_.wait(lock, [&] { return !called_elsewhere(number); });
        --releasing_;
        lock.unlock();
    }

    mutable std::mutex mutex_;
    std::condition_variable call_ended_; // told when a call ends while releases wait
    std::vector<Registered> registered_;
    std::vector<CallRecord> calls_;
    std::uint64_t next_number_ = 1;
    int releasing_ = 0; // releases waiting for a call to end
};

} // namespace platform::detail
