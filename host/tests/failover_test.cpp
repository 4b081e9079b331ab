// A primary server dies and its synchronous standby is promoted in its
// place (tests/pg/pg_pair): the host's session and kesto-admin, both on the
// two-host URI, carry on against the new primary without a restart, and
// nothing acknowledged before the failure is missing.

#include "host/tests/qt_test_support.h"

#include "platform/headless/headless_display.h"
#include "platform/threads.h"
#include "platform/window.h"
#include "suite/rights/rights_store.h"
#include "suite/rights/sign_in.h"
#include "tests/support/temp_dir.h"
#include "tools/kesto_admin/tests/admin_runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>

extern char** environ;

namespace {

using admin_test::describe;
using namespace std::chrono_literals;

constexpr const char* kApp = "KESTO";
constexpr const char* kTree = "Kesto:TreeApp";
const rights::SignInClock kNoWaiting{{}, {}};

std::string pair_file(const char* name) {
    std::ifstream in(std::string(std::getenv("KESTO_TEST_PG_PAIR")) + "/" + name);
    std::string line;
    std::getline(in, line);
    return line;
}

// Runs tests/pg/pg_pair ACTION on the pair; true when it did.
bool pair_control(const char* action) {
    std::string program = pair_file("control"), state = std::getenv("KESTO_TEST_PG_PAIR");
    char* argv[] = {program.data(), const_cast<char*>(action), state.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0)
        return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class Failover : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::getenv("KESTO_TEST_PG_PAIR"))
            GTEST_SKIP() << "no primary and standby (KESTO_TEST_PG_PAIR)";
        uri = pair_file("uri");
        pgpass = std::string(std::getenv("KESTO_TEST_PG_PAIR")) + "/pgpass";
        setenv("PGPASSFILE", pgpass.c_str(), 1);
    }
    admin_test::Outcome admin(std::vector<std::string> args, const std::string& input = "") {
        args.insert(args.begin(), {"--store", uri});
        return admin_test::kesto_admin(args, input,
                                       {{"HOME", dir.path().string()}, {"PGPASSFILE", pgpass}});
    }

    std::string uri, pgpass;
    test_support::TempDir dir;
};

TEST_F(Failover, ASessionAndKestoAdminCarryOnOnThePromotedStandbyWithNothingLost) {
    auto made = admin({"init"});
    ASSERT_EQ(made.code, 0) << describe(made);
    ASSERT_EQ(
        admin({"user", "add", "ana", "--group", "NOM", "--password-stdin"}, "clave de ana\n").code,
        0);
    ASSERT_EQ(
        admin({"user", "add", "bea", "--group", "NOM", "--password-stdin"}, "clave de bea\n").code,
        0);
    ASSERT_EQ(admin({"grant", "--group", "NOM", "--app", kApp, kTree}).code, 0);

    // A failed try of Bea's, and Ana's session in the host, both through
    // the sign-in role.
    auto gate = rights::RightsStore::open_for_sign_in(uri);
    ASSERT_TRUE(gate) << gate.error().message;
    EXPECT_EQ(rights::sign_in_user(*gate, "bea", "mala", kNoWaiting).result,
              rights::SignInResult::WrongPassword);
    setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    host_test::ensure_app();
    auto identity = host_test::start_session(uri, "ana", "clave de ana");
    ASSERT_TRUE(identity) << identity.error().message;
    (void)host::take_notices();
    struct SignOut {
        ~SignOut() { host::sign_out(); }
    } sign_out_at_end;
    rights::RightsStore& session = *host::session_store();
    ASSERT_TRUE(session.add_support_request(kTree, "KESTO", kApp, "ana", "Ayuda"));
    EXPECT_FALSE(session.verify("GUA045", kApp, "ana").allowed);

    auto display = platform::install_headless();
    host::RunningRegistry running(platform::register_current_thread());
    {
        host_test::WatchedWindow watched(*identity, running);
        ASSERT_NE(watched.notices, nullptr);
        auto& window = watched.window;
        int& ready = watched.ready;
        const int& refused = watched.refused;
        // Each opening that gets its window closes it at once.
        auto open_and_close = [&] {
            display->script(host::TreeWindowResource, {platform::UserAction::close()});
            ready = 0;
            return watched.open_until_ready();
        };
        ASSERT_TRUE(open_and_close());
        ready = 0;

        // The administrator's grant, acknowledged just before the primary dies.
        auto granted = admin({"grant", "--group", "NOM", "--app", kApp, "GUA045"});
        ASSERT_EQ(granted.code, 0) << describe(granted);
        ASSERT_TRUE(pair_control("fail"));
        // During the switch every check refuses: the tree window is refused,
        // again and again, and the notices say so once.
        for (int opening = 1, before = refused; opening <= 3; ++opening) {
            ASSERT_NE(window.open_tree(), 0);
            ASSERT_TRUE(host_test::loop_until([&] { return refused == before + opening; }));
        }
        auto during = session.verify("GUA045", kApp, "ana");
        EXPECT_FALSE(during.allowed) << "no primary: every check refuses";
        EXPECT_EQ(during.reason, rights::Reason::StoreError);
        EXPECT_EQ(ready, 0);
        EXPECT_EQ(watched.said(host_test::kStoreStopped), 1);
        EXPECT_EQ(watched.said(host_test::kStoreBack), 0);

        auto promoted = std::chrono::steady_clock::now();
        ASSERT_TRUE(pair_control("promote"));
        // The same session's next openings, with no restart.
        EXPECT_TRUE(open_and_close());
        auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - promoted);
        std::printf("from promotion to the first working opening: %lld ms\n",
                    static_cast<long long>(took.count()));
        EXPECT_EQ(watched.said(host_test::kStoreStopped), 1);
        EXPECT_EQ(watched.said(host_test::kStoreBack), 1);
        auto after = session.verify("GUA045", kApp, "ana");
        EXPECT_TRUE(after.allowed) << "the grant made before the failure: " << after.explanation();
        // kesto-admin on the same URI reaches the new primary: the failed
        // sign-in and the support request are there, and it changes rules.
        auto users = admin({"user", "list"});
        ASSERT_EQ(users.code, 0) << describe(users);
        auto bea = users.out.substr(users.out.find("\nbea "));
        EXPECT_EQ(bea.substr(0, bea.find('\n', 1)).back(), '1') << users.out;
        auto requests = admin({"support", "list"});
        EXPECT_NE(requests.out.find("Ayuda"), std::string::npos) << describe(requests);
        auto revoked = admin({"revoke", "--group", "NOM", "--app", kApp, "GUA045"});
        ASSERT_EQ(revoked.code, 0) << describe(revoked);
        auto now_revoked = session.verify("GUA045", kApp, "ana");
        EXPECT_FALSE(now_revoked.allowed);
        EXPECT_NE(now_revoked.reason, rights::Reason::StoreError) << now_revoked.explanation();
        // A new sign-in reaches it too.
        auto again = rights::RightsStore::sign_in(uri, "bea", "clave de bea");
        EXPECT_TRUE(again) << again.error().message;
        window.close_now();
        host_test::loop_until([&] { return running.running().empty(); });
    }
    EXPECT_TRUE(host_test::loop_until([] { return platform::running_threads() == 0; }));
    display->clear_scripts();
}

} // namespace
