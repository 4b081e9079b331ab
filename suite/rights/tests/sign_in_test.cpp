// Failed sign-ins cost time, counted in the store, and lock a user at last;
// the clock and the waiting are the test's, so nothing really sleeps.

#include "suite/rights/sign_in.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace rights {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using Clock = std::chrono::system_clock;

TEST(SignIn, EachFailureDoublesTheWaitUpTo30Seconds) {
    const std::pair<int, std::chrono::seconds> schedule[] = {
        {0, 0s}, {1, 1s}, {2, 2s}, {3, 4s}, {4, 8s}, {5, 16s}, {6, 30s}, {7, 30s}, {99, 30s}};
    for (auto [failures, wait] : schedule)
        EXPECT_EQ(failure_delay(failures), wait) << failures;
}

class Throttle : public ::testing::Test {
  protected:
    void SetUp() override {
        auto opened = RightsStore::open_store(dir.file("rights.db"), Mode::CreateIfMissing);
        ASSERT_TRUE(opened) << opened.error().message;
        store.emplace(std::move(opened).value());
        ASSERT_TRUE(store->add_user("ANA", "NOM", "", "Clave-Buena-1"));
        clock.now = [this] { return now; };
        clock.sleep = [this](milliseconds ms) {
            slept.push_back(ms);
            now += ms;
        };
    }
    SignInAnswer attempt(const char* password) {
        return sign_in_user(*store, "ANA", password, clock);
    }

    test_support::TempDir dir;
    std::optional<RightsStore> store;
    Clock::time_point now = Clock::time_point(std::chrono::seconds(1'800'000'000));
    std::vector<milliseconds> slept;
    SignInClock clock;
};

TEST_F(Throttle, WrongPasswordsWaitLongerEachTimeAndASuccessResets) {
    EXPECT_EQ(attempt("mala").result, SignInResult::WrongPassword);
    EXPECT_TRUE(slept.empty()) << "the first try does not wait";
    for (int i = 2; i <= 4; ++i) {
        auto a = attempt("mala");
        EXPECT_EQ(a.result, SignInResult::WrongPassword);
        EXPECT_EQ(a.failures, i);
    }
    EXPECT_EQ(slept, (std::vector<milliseconds>{1s, 2s, 4s}));
    EXPECT_EQ(*store->sign_in_failures(), (std::map<std::string, int>{{"ANA", 4}}));
    // Time that has passed since the last failure counts.
    now += 3s;
    slept.clear();
    EXPECT_EQ(attempt("Clave-Buena-1").result, SignInResult::Accepted);
    EXPECT_EQ(slept, (std::vector<milliseconds>{5s}));
    auto record = store->sign_in_record("ana");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->failures, 0);
    EXPECT_TRUE(store->sign_in_failures()->empty());
    slept.clear();
    EXPECT_EQ(attempt("mala").result, SignInResult::WrongPassword);
    EXPECT_TRUE(slept.empty());
}

// The count is in the store: another program's connection waits as well; a
// caller that may not block is told how long to wait instead.
TEST_F(Throttle, TheWaitHoldsAcrossProgramsAndCanBeAnswered) {
    ASSERT_EQ(attempt("mala").result, SignInResult::WrongPassword);
    ASSERT_EQ(attempt("mala").result, SignInResult::WrongPassword);
    auto other = RightsStore::open_store(dir.file("rights.db"), Mode::MustExist);
    ASSERT_TRUE(other);
    SignInClock window{clock.now, {}};
    auto a = sign_in_user(*other, "ana", "Clave-Buena-1", window);
    EXPECT_EQ(a.result, SignInResult::Wait);
    EXPECT_EQ(a.wait, 2s);
    now += 2s;
    EXPECT_EQ(sign_in_user(*other, "ana", "Clave-Buena-1", window).result, SignInResult::Accepted);
}

// A try is counted as it is claimed, before its password is checked, so two
// programs trying the same user at once do not both get a free try.
TEST_F(Throttle, ATryInProgressElsewhereMakesTheNextOneWait) {
    auto claim = store->claim_sign_in("ANA", now);
    ASSERT_TRUE(claim);
    EXPECT_EQ(claim->state, SignInClaim::State::Claimed);
    EXPECT_EQ(claim->failures, 1);
    auto other = RightsStore::open_store(dir.file("rights.db"), Mode::MustExist);
    ASSERT_TRUE(other);
    auto a = sign_in_user(*other, "ana", "Clave-Buena-1", SignInClock{clock.now, {}});
    EXPECT_EQ(a.result, SignInResult::Wait);
    EXPECT_EQ(a.wait, 1s);
    ASSERT_TRUE(store->end_sign_in("ANA", true));
    EXPECT_EQ(attempt("Clave-Buena-1").result, SignInResult::Accepted);
}

// A claimed try whose password could not be checked is withdrawn by the
// store that claimed it, once, and not after another program's claim.
TEST_F(Throttle, AClaimIsWithdrawnOnceByItsStoreWhileTheCountIsAsItLeftIt) {
    EXPECT_EQ(attempt("mala").result, SignInResult::WrongPassword);
    const auto failed_at = store->sign_in_record("ANA")->last_failure;
    now += 10s;
    ASSERT_EQ(store->claim_sign_in("ANA", now)->state, SignInClaim::State::Claimed);
    EXPECT_FALSE(*store->withdraw_sign_in("BEA"));
    EXPECT_TRUE(*store->withdraw_sign_in("ana"));
    EXPECT_FALSE(*store->withdraw_sign_in("ANA")) << "a second withdrawal";
    auto record = store->sign_in_record("ANA");
    EXPECT_EQ(record->failures, 1);
    EXPECT_EQ(record->last_failure, failed_at);

    auto other = RightsStore::open_store(dir.file("rights.db"), Mode::MustExist);
    ASSERT_TRUE(other);
    ASSERT_EQ(store->claim_sign_in("ANA", now)->state, SignInClaim::State::Claimed);
    now += 10s;
    ASSERT_EQ(other->claim_sign_in("ANA", now)->state, SignInClaim::State::Claimed);
    EXPECT_FALSE(*store->withdraw_sign_in("ANA")) << "another program claimed since";
    EXPECT_EQ(store->sign_in_record("ANA")->failures, 3);
}

TEST_F(Throttle, AHundredFailuresInARowLockTheUserUntilUnlocked) {
    for (int i = 1; i <= kLockAfterFailures; ++i)
        ASSERT_EQ(attempt("mala").result, SignInResult::WrongPassword) << i;
    auto locked = attempt("Clave-Buena-1");
    EXPECT_EQ(locked.result, SignInResult::Locked);
    EXPECT_EQ(locked.failures, kLockAfterFailures);
    ASSERT_TRUE(store->unlock_user("ANA"));
    EXPECT_EQ(attempt("Clave-Buena-1").result, SignInResult::Accepted);
    EXPECT_EQ(store->unlock_user("NADIE").error().kind, platform::ErrorKind::NotFound);
}

TEST_F(Throttle, UnknownAndUnusableNamesAreNotCounted) {
    EXPECT_EQ(sign_in_user(*store, "NADIE", "x", clock).result, SignInResult::UnknownUser);
    EXPECT_EQ(sign_in_user(*store, "ana✓", "x", clock).result, SignInResult::UnusableName);
    EXPECT_TRUE(slept.empty());
}

// A store that cannot be written here (its folder on a read-only mount) is
// still read for sign-in, whether or not another program has it open (a -wal
// file beside it or none); the try is not counted, which is said on stderr.
// The mount is a child's own, in a private mount namespace.
TEST_F(Throttle, AStoreOnAReadOnlyFolderIsReadForSignIn) {
    ASSERT_EQ(attempt("mala").result, SignInResult::WrongPassword);
    for (bool open_elsewhere : {true, false}) {
        SCOPED_TRACE(open_elsewhere ? "open in another program" : "closed");
        if (!open_elsewhere)
            store.reset();
        int err[2];
        ASSERT_EQ(::pipe(err), 0);
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::dup2(err[1], 2);
            const char* folder = dir.path().c_str();
            if (::unshare(CLONE_NEWNS) != 0 ||
                ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount(folder, folder, nullptr, MS_BIND, nullptr) != 0 ||
                ::mount(nullptr, folder, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
                ::_exit(77);
            auto ro = RightsStore::open_store(dir.file("rights.db"), Mode::MustExist);
            if (!ro) {
                std::fprintf(stderr, "open: %s\n", ro.error().message.c_str());
                ::_exit(1);
            }
            auto record = ro->sign_in_record("ANA");
            if (!record || record->failures != 1)
                ::_exit(2);
            auto wrong = sign_in_user(*ro, "ANA", "mala", clock);
            if (wrong.result != SignInResult::WrongPassword)
                ::_exit(3);
            if (!wrong.not_counted) // the callers tell it; here the test reads it
                ::_exit(6);
            std::fprintf(stderr, "%s\n", wrong.not_counted->c_str());
            if (sign_in_user(*ro, "ANA", "Clave-Buena-1", clock).result != SignInResult::Accepted)
                ::_exit(4);
            if (ro->add_user("EVA", "NOM", "", "Clave-Buena-2"))
                ::_exit(5);
            ::_exit(0);
        }
        ::close(err[1]);
        std::string said;
        char buf[512];
        for (ssize_t n; (n = ::read(err[0], buf, sizeof buf)) > 0;)
            said.append(buf, std::size_t(n));
        ::close(err[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 77)
            GTEST_SKIP() << "no private mount namespace here";
        EXPECT_EQ(WEXITSTATUS(status), 0) << said;
        EXPECT_NE(said.find("cannot be written here: this sign-in is not counted"),
                  std::string::npos)
            << said;
    }
    auto reopened = RightsStore::open_store(dir.file("rights.db"), Mode::MustExist);
    ASSERT_TRUE(reopened) << reopened.error().message;
    auto record = reopened->sign_in_record("ANA");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->failures, 1) << "nothing was written through the read-only mount";
}

} // namespace
} // namespace rights
