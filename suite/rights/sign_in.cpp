#include "suite/rights/sign_in.h"

#include "suite/rights/names.h"

#include <cstdio>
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
    for (;;) {
        auto c = store.claim_sign_in(user, now());
        if (!c) {
            auto kind = c.error().kind;
            if (kind == platform::ErrorKind::WrongState) // a store that cannot be written here
                std::fprintf(stderr, "%s\n", c.error().message.c_str());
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
    std::optional<RightsStore> own;
    std::string why;
    switch (store.authenticate(user, password, own, &why)) {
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
        return answer(SignInResult::UnusableName);
    case PasswordCheck::StoreError:
        break;
    }
    if (why.empty())
        return answer(SignInResult::StoreError);
    return store_error(platform::Error{platform::ErrorKind::Io, why});
}

} // namespace rights
