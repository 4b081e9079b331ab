// Nothing acknowledged is lost: kesto-admin killed (SIGKILL) at random
// moments of grants, revokes, grants with their branches and user changes,
// on a file store and on the test server. Every change kesto-admin said was
// done (exit 0) is in the store afterwards; a change whose run was killed is
// there whole or not at all; the store stays sound.

#include "suite/rights/rights_store.h"
#include "suite/rights/tests/test_server.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <iterator>
#include <map>
#include <poll.h>
#include <random>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using rights::RightsStore;
using rights::SubjectKind;

constexpr const char* kApp = "KESTO";
// A menu entry and the branches above it, which --with-branches grants too.
constexpr const char* kEntry = "Brok:BrwPSAD";

// Runs kesto-admin with ARGS (and INPUT on its standard input); kills it
// after KILL_AFTER_US microseconds unless it ended first. True when it ended
// by itself with exit 0, the only answer that says "done".
bool run_killed(const std::vector<std::string>& args, const std::string& input, long kill_after_us,
                bool& killed) {
    std::vector<std::string> words = {KESTO_ADMIN_BINARY};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    int in[2];
    if (::pipe2(in, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    if (spawned != 0) {
        ::close(in[1]);
        return false;
    }
    if (!input.empty())
        (void)!::write(in[1], input.data(), input.size());
    ::close(in[1]);
    ::usleep(static_cast<useconds_t>(kill_after_us));
    int status = 0;
    killed = ::waitpid(pid, &status, WNOHANG) == 0;
    if (killed) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        // It may have ended just before the signal.
        killed = WIFSIGNALED(status);
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// What the store holds, as far as the loop changes it.
struct State {
    std::set<std::pair<std::string, std::string>> rules; // procedure, group
    std::set<std::string> users;
    bool operator==(const State&) const = default;
};

State read_state(RightsStore& store) {
    State s;
    auto rules = store.rules(kApp);
    EXPECT_TRUE(rules) << rules.error().message;
    if (rules)
        for (const auto& r : *rules)
            s.rules.emplace(r.procedure, r.subject);
    auto users = store.users();
    EXPECT_TRUE(users) << users.error().message;
    if (users)
        for (const auto& u : *users)
            s.users.insert(u.name);
    return s;
}

// The loop: ITERATIONS runs of kesto-admin on STORE, each killed after a
// random time up to LONGEST_US, each checked against the store.
void crash_loop(const std::string& store, int iterations, long longest_us) {
    auto open = [&] {
        auto s = RightsStore::open_store(store, rights::Mode::MustExist);
        EXPECT_TRUE(s) << s.error().message;
        return std::move(s).value();
    };
    std::random_device seed_source;
    const unsigned seed = seed_source();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };

    State expected;
    {
        auto s = open();
        expected = read_state(s);
    }
    int acknowledged = 0, killed_runs = 0;
    for (int i = 0; i < iterations; ++i) {
        std::vector<std::string> args = {"--store", store};
        std::string input;
        State after = expected; // if the change is made
        const std::string group = "G" + std::to_string(pick(4));
        const std::string procedure = "P" + std::to_string(pick(6));
        std::vector<std::pair<std::string, std::string>> branch_rules;
        switch (pick(5)) {
        case 0:
        case 1:
            args.insert(args.end(), {"grant", "--group", group, "--app", kApp, procedure});
            after.rules.emplace(procedure, group);
            break;
        case 2:
            if (expected.rules.empty())
                continue;
            {
                auto it = std::next(expected.rules.begin(), pick(int(expected.rules.size())));
                args.insert(args.end(),
                            {"revoke", "--group", it->second, "--app", kApp, it->first});
                after.rules.erase(*it);
            }
            break;
        case 3: {
            // A group of its own, so that the entry and all its branches are new.
            const std::string own = "W" + std::to_string(i);
            args.insert(args.end(),
                        {"grant", "--group", own, "--app", kApp, "--with-branches", kEntry});
            after.rules.emplace(kEntry, own);
            branch_rules.emplace_back(kEntry, own);
            break;
        }
        default: {
            const std::string user = "u" + std::to_string(pick(5));
            if (expected.users.count(user)) {
                args.insert(args.end(), {"user", "remove", user});
                after.users.erase(user);
            } else {
                args.insert(args.end(),
                            {"user", "add", user, "--group", group, "--password-stdin"});
                input = "clave de " + user + "\n";
                after.users.insert(user);
            }
        }
        }
        bool killed = false;
        long delay = static_cast<long>(random() % static_cast<unsigned>(longest_us));
        bool done = run_killed(args, input, delay, killed);
        auto s = open();
        State now = read_state(s);
        if (!branch_rules.empty()) {
            // The entry with all its branches, or none of them.
            std::set<std::pair<std::string, std::string>> added;
            std::set_difference(now.rules.begin(), now.rules.end(), expected.rules.begin(),
                                expected.rules.end(), std::inserter(added, added.end()));
            EXPECT_TRUE(added.empty() || added.size() > 1) << "branches without the entry, or "
                                                              "the entry without its branches";
            for (const auto& r : added)
                after.rules.insert(r);
        }
        if (done) {
            ++acknowledged;
            EXPECT_EQ(now, after) << "an acknowledged change is missing: " << args[2];
        } else {
            ASSERT_TRUE(killed) << "kesto-admin failed without being killed: " << args[2];
            ++killed_runs;
            EXPECT_TRUE(now == after || now == expected)
                << "a killed change is neither done nor undone: " << args[2];
        }
        expected = now;
        if (::testing::Test::HasFailure())
            break;
    }
    auto s = open();
    if (RightsStore::kind_of(store).file) {
        auto sound = s.check_integrity();
        EXPECT_TRUE(sound) << sound.error().message;
    }
    EXPECT_EQ(read_state(s), expected);
    std::printf("%d changes acknowledged and found, %d runs killed midway\n", acknowledged,
                killed_runs);
}

TEST(CrashLoop, NothingAcknowledgedIsLostOnAFileStore) {
    test_support::TempDir dir;
    const std::string store = dir.file("rights.db");
    ASSERT_TRUE(RightsStore::open_store(store, rights::Mode::CreateIfMissing));
    setenv("HOME", dir.path().c_str(), 1);
    crash_loop(store, 60, 60000);
}

TEST(ServerCrashLoop, NothingAcknowledgedIsLostOnTheServer) {
    const std::string uri = rights::testing::test_server_uri();
    if (uri.empty())
        GTEST_SKIP() << "no test server (KESTO_TEST_PG)";
    ASSERT_TRUE(rights::testing::reset_server_store(uri));
    ASSERT_TRUE(RightsStore::open_store(uri, rights::Mode::CreateIfMissing));
    crash_loop(uri, 40, 150000);
}

} // namespace
