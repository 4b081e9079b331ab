#pragma once
// One try of a user's password against the rights store, with the cost of
// guessing: each failed sign-in of a user is counted in the store (so every
// program and process sees it), each further try of that user waits 1 s,
// 2 s, 4 s ... up to 30 s after the last failure, and after
// kLockAfterFailures failures in a row the user is locked until an
// administrator unlocks them (kesto-admin user unlock). A success sets the
// count back to 0. A name that breaks the rule of names never signs in.
//
// Every way of signing in (the host's terminal and window, kesto-admin user
// check) goes through sign_in_user; the caller words the answer.

#include "platform/export.h"
#include "suite/rights/rights_store.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace rights {

// How long a try waits after FAILURES failures in a row (none: no wait).
KESTO_EXPORT std::chrono::seconds failure_delay(int failures);
inline constexpr std::chrono::seconds kLongestFailureDelay{30};

// The time and the waiting of a sign-in, replaceable for tests.
struct SignInClock {
    std::function<std::chrono::system_clock::time_point()> now; // empty: the system clock
    // Waits the given time; empty: a try that must wait is not made and
    // answers Wait with the time left (for a window that must not block).
    std::function<void(std::chrono::milliseconds)> sleep;
    KESTO_EXPORT static SignInClock real(); // the system clock, and a sleep of the calling thread
};

enum class SignInResult {
    Accepted,
    WrongPassword, // counted
    UnknownUser,
    Wait,         // not tried: another try of this user is due in `wait`
    Locked,       // not tried: kLockAfterFailures failures in a row
    UnusableName, // not tried: the name breaks the rule of names (unusable_name_line)
    StoreError,   // not tried: the claimed try withdrawn where the store still lets it
};

struct SignInAnswer {
    SignInResult result = SignInResult::StoreError;
    std::chrono::milliseconds wait{0}; // Wait: how long until the next try may be made
    int failures = 0;                  // the user's failed sign-ins in a row, after this try
    // Accepted on a server: the user's own connection, to serve the session.
    std::optional<RightsStore> own;
    // StoreError: the store's own words, when it gave any (held by another
    // program, a lost connection).
    std::optional<platform::Error> error;
    // A try the store could not count because it cannot be written here (a
    // read-only file): its one line saying so, for the caller to tell.
    std::optional<std::string> not_counted;
};

// One try, through a store opened with RightsStore::open_for_sign_in (or any
// store an administrator opened). On a server the server checks the
// password, keeps the count and decides the waits by its own clock.
KESTO_EXPORT SignInAnswer sign_in_user(RightsStore& store, std::string_view user,
                                       std::string_view password,
                                       const SignInClock& clock = SignInClock::real());

} // namespace rights
