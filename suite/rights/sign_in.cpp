#include "suite/rights/sign_in.h"

#include "suite/rights/names.h"

#include <algorithm>
#include <cstdio>
#include <thread>

namespace rights {

using std::chrono::milliseconds;
using std::chrono::seconds;

seconds failure_delay(int failures) {
    if (failures <= 0)
        return seconds(0);
    if (failures > 5)
        return kLongestFailureDelay; // 2^5 = 32 s is past the ceiling already
    return std::min(seconds(1 << (failures - 1)), kLongestFailureDelay);
}

namespace {

SignInAnswer answer(SignInResult result, milliseconds wait = milliseconds(0), int failures = 0) {
    SignInAnswer a;
    a.result = result;
    a.wait = wait;
    a.failures = failures;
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
    auto record = store.sign_in_record(user);
    const bool counted = record.ok();
    if (!record && record.error().kind != platform::ErrorKind::NotFound &&
        record.error().kind != platform::ErrorKind::WrongState)
        return answer(SignInResult::StoreError);
    if (counted) {
        if (record->failures >= kLockAfterFailures)
            return answer(SignInResult::Locked, milliseconds(0), record->failures);
        if (record->last_failure) {
            auto due = *record->last_failure + failure_delay(record->failures);
            auto left = std::chrono::duration_cast<milliseconds>(due - now());
            if (left > milliseconds(0)) {
                if (!clock.sleep)
                    return answer(SignInResult::Wait, left, record->failures);
                clock.sleep(left);
            }
        }
    }
    // A store that cannot be written here is still read for sign-in; that
    // the try is not counted is said on stderr.
    auto record_try = [&](bool accepted) {
        auto s = store.record_sign_in(user, accepted, now());
        if (!s && s.error().kind == platform::ErrorKind::WrongState) {
            std::fprintf(stderr, "%s\n", s.error().message.c_str());
            return true;
        }
        return s.ok();
    };
    switch (store.authenticate(user, password)) {
    case PasswordCheck::Accepted:
        if (counted && record->failures > 0 && !record_try(true))
            return answer(SignInResult::StoreError);
        return answer(SignInResult::Accepted);
    case PasswordCheck::WrongPassword:
        if (counted && !record_try(false))
            return answer(SignInResult::StoreError);
        return answer(SignInResult::WrongPassword, milliseconds(0),
                      counted ? record->failures + 1 : 0);
    case PasswordCheck::UnknownUser:
        return answer(SignInResult::UnknownUser);
    case PasswordCheck::UnusableName:
        return answer(SignInResult::UnusableName);
    case PasswordCheck::StoreError:
        break;
    }
    return answer(SignInResult::StoreError);
}

} // namespace rights
