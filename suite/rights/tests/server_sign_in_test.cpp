// Failed sign-ins on the test server: counted and waited by the server for
// every program, a login locked by the server itself at the ceiling, a
// sign-in role that can do nothing but count, and a store of the version
// before this one brought up to date by its owner.

#include "suite/rights/sign_in.h"
#include "suite/rights/tests/server_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace rights {
namespace {

using platform::ErrorKind;
using testing::raw_connect;
using testing::rows_of;
using testing::sqlstate_of;
using namespace std::chrono_literals;

// A try that must wait is answered at once, as for a window.
const SignInClock kNoWaiting{{}, {}};

class ServerSignIn : public testing::ServerStoreTest {
  protected:
    void SetUp() override {
        ServerStoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(owner->add_user("ana", "NOM", "01", "clave de ana"));
        ASSERT_TRUE(owner->add_user("bea", "NOM", "01", "clave de bea"));
        ASSERT_TRUE(owner->grant("KESTO", "Kesto:TreeApp", SubjectKind::Group, "NOM", {true}));
    }

    RightsStore gate() {
        auto g = RightsStore::open_for_sign_in(uri);
        EXPECT_TRUE(g) << g.error().message;
        return std::move(g).value();
    }
    int failures(const char* user) {
        auto record = owner->sign_in_record(user);
        EXPECT_TRUE(record) << record.error().message;
        return record ? record->failures : -1;
    }
    // Runs SQL as the store's owner, around the store's code.
    void as_owner(const char* sql) {
        auto c = raw_connect(uri);
        ASSERT_EQ(PQstatus(c.get()), CONNECTION_OK) << PQerrorMessage(c.get());
        ASSERT_EQ(sqlstate_of(c.get(), sql), "") << sql;
    }
};

// The wait is the server's: a second program's try right after a failure is
// told to wait, and the right password after the wait signs in on the
// user's own connection and sets the count back to 0.
TEST_F(ServerSignIn, FailuresAreCountedAndWaitedAcrossPrograms) {
    auto first = gate();
    auto wrong = sign_in_user(first, "ana", "mala", kNoWaiting);
    EXPECT_EQ(wrong.result, SignInResult::WrongPassword);
    EXPECT_EQ(wrong.failures, 1);
    EXPECT_EQ(failures("ana"), 1);
    EXPECT_EQ(*owner->sign_in_failures(), (std::map<std::string, int>{{"ANA", 1}}));

    auto second = gate();
    auto early = sign_in_user(second, "ANA", "clave de ana", kNoWaiting);
    ASSERT_EQ(early.result, SignInResult::Wait);
    EXPECT_GT(early.wait, 0ms);
    EXPECT_LE(early.wait, 1000ms);
    EXPECT_EQ(failures("ana"), 1) << "a try that waits is not counted";

    std::this_thread::sleep_for(early.wait + 50ms);
    auto right = sign_in_user(second, "ana", "clave de ana", kNoWaiting);
    ASSERT_EQ(right.result, SignInResult::Accepted);
    ASSERT_TRUE(right.own) << "the session's store is the user's own connection";
    EXPECT_TRUE(right.own->user("ana"));
    EXPECT_FALSE(right.own->user("bea")) << "a clerk reads only its own record";
    EXPECT_FALSE(right.own->sign_in_failures()) << "nor anybody's count";
    EXPECT_EQ(failures("ana"), 0);
    EXPECT_TRUE(owner->sign_in_failures()->empty());

    // As the server, the sign-in does not tell an unknown user from a wrong password.
    EXPECT_EQ(sign_in_user(first, "nadie", "x", kNoWaiting).result, SignInResult::WrongPassword);
}

// At the ceiling the workstation's tries of the user are locked until an
// administrator unlocks the user.
TEST_F(ServerSignIn, AHundredFailuresLockTheUserUntilUnlocked) {
    as_owner("INSERT INTO kesto.sign_in_tries VALUES ('ANA', '127.0.0.1', 99, "
             "now() - interval '1 hour')");
    auto g = gate();
    auto last = sign_in_user(g, "ana", "mala", kNoWaiting);
    EXPECT_EQ(last.result, SignInResult::WrongPassword);
    EXPECT_EQ(last.failures, kLockAfterFailures);
    auto locked = sign_in_user(g, "ana", "clave de ana", kNoWaiting);
    EXPECT_EQ(locked.result, SignInResult::Locked);
    EXPECT_EQ(locked.failures, kLockAfterFailures);
    EXPECT_EQ(failures("ana"), kLockAfterFailures);

    ASSERT_TRUE(owner->unlock_user("ana"));
    EXPECT_EQ(failures("ana"), 0);
    EXPECT_EQ(sign_in_user(g, "ana", "clave de ana", kNoWaiting).result, SignInResult::Accepted);
    EXPECT_EQ(owner->unlock_user("nadie").error().kind, ErrorKind::NotFound);
}

// The sign-in role reads and changes nothing and may claim tries only at the
// pace of real ones, a name that is no user's as a user's; a clerk sets
// back only its own count.
TEST_F(ServerSignIn, TheSignInRoleOnlyCountsAndAClerkResetsOnlyItsOwnCount) {
    auto role = raw_connect(uri, "kesto_sign_in"); // its password from the password file
    ASSERT_EQ(PQstatus(role.get()), CONNECTION_OK) << PQerrorMessage(role.get());
    auto* c = role.get();
    for (const char* sql :
         {"SELECT * FROM kesto.users", "SELECT * FROM kesto.rules",
          "SELECT * FROM kesto.sign_in_tries", "DELETE FROM kesto.sign_in_tries",
          "SELECT kesto.sign_in_succeeded()", "SELECT kesto.allow_login('BEA')",
          "SELECT kesto.create_login('EVE', 'x')"})
        EXPECT_EQ(sqlstate_of(c, sql), "42501") << sql;
    for (const char* name : {"BEA", "NADIE", "KESTO_OWNER"}) {
        SCOPED_TRACE(name);
        const std::string claim = std::string("SELECT state, failures FROM kesto.sign_in_begin('") +
                                  name + "')";
        EXPECT_EQ(rows_of(c, (claim + " WHERE state = 'claimed' AND failures = 1").c_str()), 1);
        EXPECT_EQ(rows_of(c, (claim + " WHERE state = 'wait' AND failures = 1").c_str()), 1)
            << "a second claim right after the first one waits";
    }
    EXPECT_EQ(failures("bea"), 1);

    auto ana = raw_connect(uri, "ANA", "clave de ana");
    ASSERT_EQ(PQstatus(ana.get()), CONNECTION_OK) << PQerrorMessage(ana.get());
    EXPECT_EQ(sqlstate_of(ana.get(), "DELETE FROM kesto.sign_in_tries"), "42501");
    EXPECT_EQ(sqlstate_of(ana.get(), "SELECT * FROM kesto.sign_in_begin('BEA')"), "42501")
        << "only the sign-in role claims tries";
    EXPECT_EQ(sqlstate_of(ana.get(), "SELECT kesto.sign_in_succeeded()"), "");
    EXPECT_EQ(failures("bea"), 1);
}

// A claimed try is withdrawn only by the session that claimed it, at its
// workstation, once and within a minute; never by a clerk.
TEST_F(ServerSignIn, OnlyTheClaimingSessionWithdrawsItsLastClaimOnce) {
    auto claimer = raw_connect(uri, "kesto_sign_in");
    auto elsewhere = raw_connect(testing::test_server_uri("socket_uri"), "kesto_sign_in");
    auto beside = raw_connect(uri, "kesto_sign_in");
    auto clerk = raw_connect(uri, "ANA", "clave de ana");
    for (auto* c : {claimer.get(), elsewhere.get(), beside.get(), clerk.get()})
        ASSERT_EQ(PQstatus(c), CONNECTION_OK) << PQerrorMessage(c);
    const char* withdraw = "SELECT 1 WHERE kesto.sign_in_withdraw('BEA')";
    as_owner("INSERT INTO kesto.sign_in_tries (name_key, client, failures, last_failure) "
             "VALUES ('BEA', '127.0.0.1', 2, now() - interval '1 hour')");
    ASSERT_EQ(rows_of(claimer.get(), "SELECT 1 FROM kesto.sign_in_begin('BEA') "
                                     "WHERE state = 'claimed' AND failures = 3"),
              1);
    EXPECT_EQ(sqlstate_of(clerk.get(), withdraw), "42501");
    EXPECT_EQ(rows_of(elsewhere.get(), withdraw), 0) << "another workstation";
    EXPECT_EQ(rows_of(beside.get(), withdraw), 0) << "another session";
    EXPECT_EQ(failures("bea"), 3);
    EXPECT_EQ(rows_of(claimer.get(), withdraw), 1);
    EXPECT_EQ(failures("bea"), 2);
    EXPECT_EQ(rows_of(claimer.get(), "SELECT 1 FROM kesto.sign_in_begin('BEA') "
                                     "WHERE state = 'claimed' AND failures = 3"),
              1)
        << "the waits are those of the failure before the claim";
    EXPECT_EQ(rows_of(claimer.get(), withdraw), 1);
    EXPECT_EQ(rows_of(claimer.get(), withdraw), 0) << "a second withdrawal";
    EXPECT_EQ(failures("bea"), 2);

    // A claim older than a minute stays counted.
    ASSERT_EQ(rows_of(claimer.get(), "SELECT * FROM kesto.sign_in_begin('BEA')"), 1);
    as_owner("ALTER TABLE kesto.sign_in_tries DISABLE TRIGGER claimed; "
             "UPDATE kesto.sign_in_tries SET last_failure = now() - interval '61 seconds'; "
             "ALTER TABLE kesto.sign_in_tries ENABLE TRIGGER claimed");
    EXPECT_EQ(rows_of(claimer.get(), withdraw), 0);
    EXPECT_EQ(failures("bea"), 3);
}

// The version before this one: its data kept, and its changes recorded
// from then on.
TEST_F(ServerSignIn, AStoreOfTheVersionBeforeIsBroughtUpToDateWithItsData) {
    ASSERT_EQ(testing::as_superuser(uri, testing::kBackToVersion10), "");
    ASSERT_EQ(testing::as_superuser(uri, testing::kBackToVersion9), "");
    ASSERT_EQ(testing::as_superuser(uri, testing::kBackToVersion7), "");
    ASSERT_EQ(testing::as_superuser(uri, testing::kBackToVersion6), "");
    ASSERT_EQ(testing::as_superuser(uri, testing::kBackToVersion5), "");
    ASSERT_EQ(testing::as_superuser(uri, testing::kBackToVersion4), "");
    owner.reset();
    auto upgraded = RightsStore::open_store(uri, Mode::MustExist);
    ASSERT_TRUE(upgraded) << upgraded.error().message;
    owner.emplace(std::move(upgraded).value());
    EXPECT_EQ(owner->users()->size(), 2u);
    EXPECT_TRUE(owner->verify("Kesto:TreeApp", "KESTO", "ana").allowed);
    EXPECT_TRUE(owner->history()->empty());
    ASSERT_TRUE(owner->set_password("ana", "otra clave de ana"));
    EXPECT_TRUE(RightsStore::sign_in(uri, "ana", "otra clave de ana"));
    ASSERT_EQ(owner->history()->size(), 1u);
    EXPECT_EQ(owner->history()->front().object, HistoryObject::Password);
}

// Holding the sign-in role's password, one locks and delays only the tries
// of one's own workstation: bare claims on the server's socket (the
// workstation "local") up to the ceiling, and claims held open in a
// transaction from 127.0.0.1, leave the right password from 127.0.0.1
// signing in at once.
TEST_F(ServerSignIn, TheSignInRolesHolderStopsNobodyAtAnotherWorkstation) {
    auto attacker = raw_connect(testing::test_server_uri("socket_uri"), "kesto_sign_in");
    ASSERT_EQ(PQstatus(attacker.get()), CONNECTION_OK) << PQerrorMessage(attacker.get());
    // A loop of claims, each after the wait, would take 48 minutes to the
    // ceiling: all but the last are the owner's.
    as_owner("INSERT INTO kesto.sign_in_tries VALUES ('ANA', 'local', 99, "
             "now() - interval '1 hour'), ('BEA', 'local', 99, now() - interval '1 hour')");
    for (const char* name : {"ANA", "BEA", "NADIE"}) {
        SCOPED_TRACE(name);
        std::string claim =
            std::string("SELECT 1 FROM kesto.sign_in_begin('") + name + "') WHERE state = ";
        EXPECT_EQ(rows_of(attacker.get(), (claim + "'claimed'").c_str()), 1);
    }
    EXPECT_EQ(rows_of(attacker.get(),
                      "SELECT 1 FROM kesto.sign_in_begin('ANA') WHERE state = 'locked'"),
              1);
    EXPECT_EQ(failures("ana"), kLockAfterFailures);

    // From 127.0.0.1: another session claims both users and sits in its
    // transaction, and a third sleeps in its claim.
    auto holder = raw_connect(uri, "kesto_sign_in");
    ASSERT_EQ(sqlstate_of(holder.get(), "BEGIN"), "");
    ASSERT_EQ(rows_of(holder.get(), "SELECT * FROM kesto.sign_in_begin('ANA')"), 1);
    ASSERT_EQ(rows_of(holder.get(), "SELECT * FROM kesto.sign_in_begin('BEA')"), 1);
    auto sleeper = raw_connect(uri, "kesto_sign_in");
    ASSERT_EQ(PQsendQuery(sleeper.get(), "BEGIN; SELECT * FROM kesto.sign_in_begin('ANA'), "
                                         "pg_sleep(30)"),
              1);
    auto g = gate();
    for (const char* user : {"ana", "bea"}) {
        SCOPED_TRACE(user);
        auto started = std::chrono::steady_clock::now();
        auto right = sign_in_user(g, user, user == std::string("ana") ? "clave de ana"
                                                                      : "clave de bea",
                                  kNoWaiting);
        EXPECT_EQ(right.result, SignInResult::Accepted);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 4s) << "no wait on their locks";
    }
    PQrequestCancel(sleeper.get());
}

// The default URI of a TCP host connects with TLS and checks the server's
// certificate against the CA the workstation keeps; a URI may ask for less.
TEST_F(ServerSignIn, TheDefaultUriChecksTheServersCertificate) {
    auto signed_in = RightsStore::sign_in(uri, "ana", "clave de ana");
    ASSERT_TRUE(signed_in) << signed_in.error().message;
    EXPECT_EQ(rows_of(raw_connect(uri, "kesto_super").get(),
                      "SELECT 1 FROM pg_stat_ssl s JOIN pg_stat_activity a USING (pid) "
                      "WHERE a.usename = 'ANA' AND s.ssl"),
              1)
        << "the clerk's connection is encrypted";

    const std::string kept = std::getenv("PGSSLROOTCERT");
    struct Restore {
        std::string value;
        ~Restore() { setenv("PGSSLROOTCERT", value.c_str(), 1); }
    } restore{kept};
    setenv("PGSSLROOTCERT", "/nonexistent/root.crt", 1);
    auto unproved = RightsStore::open_store(uri, Mode::MustExist);
    ASSERT_FALSE(unproved);
    EXPECT_EQ(unproved.error().kind, ErrorKind::Io) << unproved.error().message;
    EXPECT_TRUE(RightsStore::open_store(uri + "?sslmode=require", Mode::MustExist))
        << "a URI that asks for less gets less";
}

// A server that lets a user in without asking for the password (a "trust"
// line) is no sign-in: refused, with one line for its administrator.
TEST_F(ServerSignIn, AServerThatAsksForNoPasswordIsRefused) {
    // On the socket, where no channel binding is asked for; on TCP the
    // default URI's channel binding refuses such a server already.
    uri = testing::test_server_uri("socket_uri");
    ASSERT_TRUE(testing::server_control("hba", "local kesto ANA trust"));
    struct Restore {
        ~Restore() { testing::server_control("hba"); }
    } restore;
    // The server reads the file again on its own time.
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (PQstatus(raw_connect(uri, "ANA", "mala").get()) != CONNECTION_OK &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    ASSERT_EQ(PQstatus(raw_connect(uri, "ANA", "mala").get()), CONNECTION_OK);

    auto g = gate();
    auto a = sign_in_user(g, "ana", "mala", kNoWaiting);
    EXPECT_EQ(a.result, SignInResult::StoreError);
    ASSERT_TRUE(a.error);
    EXPECT_NE(a.error->message.find("pg_hba.conf"), std::string::npos) << a.error->message;
    EXPECT_EQ(a.error->message.find('\n'), std::string::npos);
    auto direct = RightsStore::sign_in(uri, "ana", "clave de ana");
    EXPECT_FALSE(direct);
}

// A store made before failed sign-ins were counted: only its owner brings it
// up to date (by any opening), and its users, rules and logins stay.
TEST_F(ServerSignIn, AnOlderStoreIsBroughtUpToDateByItsOwnerAndKeepsItsData) {
    ASSERT_EQ(testing::as_superuser(uri, testing::kBackToVersion10), "");
    ASSERT_EQ(testing::as_superuser(uri, testing::kBackToVersion9), "");
    ASSERT_EQ(testing::as_superuser(uri, testing::kBackToVersion7), "");
    ASSERT_EQ(testing::as_superuser(uri, testing::kBackToVersion6), "");
    ASSERT_EQ(testing::as_superuser(uri, testing::kBackToVersion5), "");
    ASSERT_EQ(testing::as_superuser(uri, testing::kBackToVersion4), "");
    ASSERT_EQ(testing::as_superuser(uri, testing::kBackToVersion3), "");
    as_owner(R"sql(
DROP FUNCTION kesto.sign_in_begin(text), kesto.sign_in_refused(text), kesto.sign_in_succeeded(),
    kesto.allow_login(text), kesto.refuse_login(text), kesto.failure_delay(integer);
ALTER TABLE kesto.users DROP COLUMN failed_sign_ins, DROP COLUMN last_failed_sign_in;
REVOKE ALL ON kesto.store_info FROM kesto_sign_in;
REVOKE ALL ON SCHEMA kesto FROM kesto_sign_in;
UPDATE kesto.store_info SET version = 2;
)sql");
    owner.reset();

    auto not_yet = RightsStore::open_for_sign_in(uri);
    ASSERT_FALSE(not_yet);
    EXPECT_NE(not_yet.error().message.find("kesto-admin init"), std::string::npos)
        << not_yet.error().message;
    auto clerk = RightsStore::sign_in(uri, "ana", "clave de ana");
    ASSERT_FALSE(clerk);
    EXPECT_NE(clerk.error().message.find("its owner kesto_owner"), std::string::npos)
        << clerk.error().message;

    auto upgraded = RightsStore::open_store(uri, Mode::MustExist);
    ASSERT_TRUE(upgraded) << upgraded.error().message;
    owner.emplace(std::move(upgraded).value());
    auto users = owner->users();
    ASSERT_TRUE(users);
    EXPECT_EQ(users->size(), 2u);
    EXPECT_TRUE(owner->rule("KESTO", "Kesto:TreeApp", SubjectKind::Group, "NOM"));
    EXPECT_EQ(failures("ana"), 0);
    auto g = gate();
    EXPECT_EQ(sign_in_user(g, "ana", "mala", kNoWaiting).result, SignInResult::WrongPassword);
    EXPECT_EQ(failures("ana"), 1);
}

} // namespace
} // namespace rights
