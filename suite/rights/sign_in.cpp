#include "suite/rights/sign_in.h"

#include "suite/rights/names.h"

#include <optional>
#include <thread>

namespace rights {

using std::chrono::milliseconds;
using std::chrono::seconds;

seconds failure_delay(int failures) {
    if (failures <= 0)
        return seconds(0);
    if (failures > 5)
        return kLongestFailureDelay; // 2^5 = 32 s is past the ceiling already
    // Doubles from 1 s: one to five failures give 1, 2, 4, 8 and 16 s, so 3 failures are 1 << 2 =
    // 4 s.
    return seconds(1 << (failures - 1));
}

namespace {

SignInAnswer answer(SignInResult result, milliseconds wait = milliseconds(0), int failures = 0) {
    SignInAnswer a;
    a.result = result;
    a.wait = wait;
    a.failures = failures;
    return a;
}

SignInAnswer store_error(platform::Error error) {
    auto a = answer(SignInResult::StoreError);
    a.error = std::move(error);
    return a;
}

// The try itself, once the store let it be made (CLAIM: counted).
SignInAnswer try_password(RightsStore& store, std::string_view user, std::string_view password,
                          const std::optional<SignInClaim>& claim) {
    std::optional<RightsStore> own;
    auto check = store.authenticate(user, password, own);
    if (!check) {
        // The password was not tried (no free connection, the server
        // shutting down, the network): the claimed try is withdrawn, and
        // when that fails too it stays counted.
        if (claim)
            (void)store.withdraw_sign_in(user);
        return store_error(check.error());
    }
    switch (*check) {
    case PasswordCheck::Accepted: {
        if (claim)
            if (auto ended = (own ? *own : store).end_sign_in(user, true); !ended)
                return store_error(ended.error());
        auto a = answer(SignInResult::Accepted);
        a.own = std::move(own);
        return a;
    }
    case PasswordCheck::WrongPassword:
        if (claim)
            if (auto ended = store.end_sign_in(user, false); !ended)
                return store_error(ended.error());
        return answer(SignInResult::WrongPassword, milliseconds(0), claim ? claim->failures : 0);
    case PasswordCheck::UnknownUser:
        return answer(SignInResult::UnknownUser);
    case PasswordCheck::UnusableName:
        break;
    }
    return answer(SignInResult::UnusableName);
}

} // namespace

SignInClock SignInClock::real() {
    return {[] { return std::chrono::system_clock::now(); },
            [](milliseconds ms) { std::this_thread::sleep_for(ms); }};
}

SignInAnswer sign_in_user(RightsStore& store, std::string_view user, std::string_view password,
                          const SignInClock& clock) {
    auto now = [&] { return clock.now ? clock.now() : std::chrono::system_clock::now(); };
    if (name_fault(NameKind::User, user))
        return answer(SignInResult::UnusableName);
    // The try is claimed first: another program's try of the same user that
    // claimed it meanwhile makes this one wait again.
    std::optional<SignInClaim> claim;
    std::optional<std::string> not_counted;
    for (;;) {
        auto c = store.claim_sign_in(user, now());
        if (!c) {
            auto kind = c.error().kind;
            if (kind == platform::ErrorKind::WrongState) // a store that cannot be written here
                not_counted = c.error().message;
            else if (kind != platform::ErrorKind::NotFound) // an unknown user is not counted
                return store_error(c.error());
            break;
        }
        if (c->state == SignInClaim::State::Locked)
            return answer(SignInResult::Locked, milliseconds(0), c->failures);
        if (c->state == SignInClaim::State::Claimed) {
            claim = *c;
            break;
        }
        if (!clock.sleep)
            return answer(SignInResult::Wait, c->wait, c->failures);
        clock.sleep(c->wait);
    }
    auto a = try_password(store, user, password, claim);
    a.not_counted = std::move(not_counted);
    return a;
}

} // namespace rights
