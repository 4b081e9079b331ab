// The connection to the test server when the server goes away, stops
// answering or refuses a login for another reason than the password.

#include "suite/rights/sign_in.h"
#include "suite/rights/tests/server_fixture.h"
#include "tests/support/eventually.h"
#include "tests/support/tcp_relay.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace rights {
namespace {

using platform::ErrorKind;
using testing::raw_connect;
using testing::sqlstate_of;

constexpr const char* kApp = "KESTO";
constexpr const char* kTree = "Kesto:TreeApp";

class ServerConnection : public testing::ServerStoreTest {
  protected:
    void SetUp() override {
        ServerStoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(owner->add_user("ana", "NOM", "01", "clave de ana"));
        ASSERT_TRUE(owner->grant(kApp, kTree, SubjectKind::Group, "NOM", {true}));
    }
    void as_owner(const std::string& sql) {
        auto c = raw_connect(uri);
        ASSERT_EQ(PQstatus(c.get()), CONNECTION_OK) << PQerrorMessage(c.get());
        ASSERT_EQ(sqlstate_of(c.get(), sql.c_str()), "") << sql;
    }
    // The server processes serving USER's connections.
    std::vector<pid_t> backends_of(const char* user) {
        auto c = raw_connect(uri);
        std::string sql =
            std::string("SELECT pid FROM pg_stat_activity WHERE usename = '") + user + "'";
        PGresult* r = PQexec(c.get(), sql.c_str());
        std::vector<pid_t> pids;
        for (int i = 0; PQresultStatus(r) == PGRES_TUPLES_OK && i < PQntuples(r); ++i)
            pids.push_back(static_cast<pid_t>(std::stol(PQgetvalue(r, i, 0))));
        PQclear(r);
        return pids;
    }
};

// Every workstation's first opening after a maintenance restart: the idle
// connection the server ended is found before the read, which runs on a
// new one.
TEST_F(ServerConnection, TheFirstReadAfterTheServerRestartedWorks) {
    auto store = RightsStore::sign_in(uri, "ana", "clave de ana");
    ASSERT_TRUE(store) << store.error().message;
    ASSERT_TRUE(store->verify(kTree, kApp, "ana").allowed);
    ASSERT_TRUE(testing::server_control("halt"));
    ASSERT_TRUE(testing::server_control("resume"));
    auto first = store->verify(kTree, kApp, "ana");
    EXPECT_TRUE(first.allowed) << first.explanation();
}

// A full server or a role's connection limit refuses a login whose password
// was right: told as what it is, never as a wrong password.
TEST_F(ServerConnection, ALoginRefusedForItsConnectionLimitIsNoWrongPassword) {
    as_owner("ALTER ROLE \"ANA\" CONNECTION LIMIT 0");
    auto store = RightsStore::sign_in(uri, "ana", "clave de ana");
    ASSERT_FALSE(store);
    EXPECT_EQ(store.error().kind, ErrorKind::Io);
    EXPECT_NE(store.error().message.find("no free connection"), std::string::npos)
        << store.error().message;

    auto gate = RightsStore::open_for_sign_in(uri);
    ASSERT_TRUE(gate) << gate.error().message;
    auto a = sign_in_user(*gate, "ana", "clave de ana", SignInClock{{}, {}});
    EXPECT_EQ(a.result, SignInResult::StoreError);
    ASSERT_TRUE(a.error);
    EXPECT_NE(a.error->message.find("no free connection"), std::string::npos) << a.error->message;
    // A wrong password is still one.
    as_owner("ALTER ROLE \"ANA\" CONNECTION LIMIT -1");
    EXPECT_EQ(RightsStore::sign_in(uri, "ana", "mala").error().kind, ErrorKind::Denied);
}

// A try refused before the password is answered is told as what it is and
// leaves the user's count and waits as they were (3 failures here); a wrong
// password still counts. Through a relay the network is lost between the
// sign-in role's claim and the user's own connection, which the server
// alone cannot do.
TEST_F(ServerConnection, ASignInRefusedForAnotherReasonThanThePasswordIsNotCounted) {
    auto gate = RightsStore::open_for_sign_in(uri);
    ASSERT_TRUE(gate) << gate.error().message;
    test_support::TcpRelay relay(testing::test_server_port());
    ASSERT_NE(relay.port(), 0);
    const std::string relayed = testing::through_port(uri, relay.port());
    auto relayed_gate = RightsStore::open_for_sign_in(relayed);
    ASSERT_TRUE(relayed_gate) << relayed_gate.error().message;
    const auto since = std::chrono::system_clock::now() - std::chrono::hours(1);
    const auto since_s =
        std::chrono::duration_cast<std::chrono::seconds>(since.time_since_epoch()).count();
    std::vector<testing::RawConnection> crowd; // the connections that fill the server
    auto fill_server = [&] {
        for (int i = 0; i < 200; ++i) {
            auto c = raw_connect(testing::test_server_uri("socket_uri"));
            if (PQstatus(c.get()) != CONNECTION_OK)
                return;
            crowd.push_back(std::move(c));
        }
        ADD_FAILURE() << "the server never filled";
    };
    auto begin_shutdown = [&] {
        ASSERT_TRUE(testing::server_control("shutdown"));
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (PQstatus(raw_connect(uri).get()) == CONNECTION_OK &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    };
    struct Case {
        const char* refusal;
        std::function<void()> refuse, undo;
        const char* told;
        RightsStore* through = nullptr; // the sign-in role's connection; the test server's
    };
    const Case cases[] = {
        {"the network lost before the user's connection", [&] { relay.cut_new_after(0); },
         [&] { relay.forward(); }, "cannot reach", &*relayed_gate},
        {"the role's connection limit", [&] { as_owner("ALTER ROLE \"ANA\" CONNECTION LIMIT 0"); },
         [&] { as_owner("ALTER ROLE \"ANA\" CONNECTION LIMIT -1"); }, "no free connection"},
        {"the database's connection limit",
         [&] { as_owner("ALTER DATABASE kesto CONNECTION LIMIT 0"); },
         [&] {
             ASSERT_EQ(testing::as_superuser(uri, "ALTER DATABASE kesto CONNECTION LIMIT -1"), "");
         },
         "no free connection"},
        {"a full server", fill_server, [&] { crowd.clear(); }, "no free connection"},
        {"a server shutting down", begin_shutdown,
         [&] {
             ASSERT_TRUE(testing::server_control("halt"));
             ASSERT_TRUE(testing::server_control("resume"));
         },
         "shutting down"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refusal);
        as_owner("DELETE FROM kesto.sign_in_tries; INSERT INTO kesto.sign_in_tries "
                 "(name_key, client, failures, last_failure) VALUES ('ANA', '127.0.0.1', 3, "
                 "to_timestamp(" +
                 std::to_string(since_s) + "))");
        c.refuse();
        auto a = sign_in_user(c.through ? *c.through : *gate, "ana", "clave de ana",
                              SignInClock{{}, {}});
        auto record = owner->sign_in_record("ana"); // on the connection it had open
        c.undo();
        EXPECT_EQ(a.result, SignInResult::StoreError);
        ASSERT_TRUE(a.error);
        EXPECT_NE(a.error->message.find(c.told), std::string::npos) << a.error->message;
        ASSERT_TRUE(record) << record.error().message;
        EXPECT_EQ(record->failures, 3);
        ASSERT_TRUE(record->last_failure);
        EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(
                      record->last_failure->time_since_epoch())
                      .count(),
                  since_s);
    }
    // Through the relay too (the server was restarted: a new claim's connection).
    auto again = RightsStore::open_for_sign_in(relayed);
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(sign_in_user(*again, "ana", "mala", SignInClock{{}, {}}).failures, 4);
}

// A server process that stops answering (stopped, or its network cut) holds
// a read no longer than the statement limit; the session recovers when it
// answers again.
TEST_F(ServerConnection, AServerThatStopsAnsweringHoldsAReadOnlyUntilTheLimit) {
    Options quick;
    quick.statement_timeout = std::chrono::milliseconds(1000);
    auto store = RightsStore::sign_in(uri, "ana", "clave de ana", quick);
    ASSERT_TRUE(store) << store.error().message;
    ASSERT_TRUE(store->verify(kTree, kApp, "ana").allowed);
    auto pids = backends_of("ANA");
    ASSERT_EQ(pids.size(), 1u);
    ASSERT_EQ(::kill(pids[0], SIGSTOP), 0);
    auto held = store->verify(kTree, kApp, "ana");
    ::kill(pids[0], SIGCONT);
    EXPECT_FALSE(held.allowed);
    EXPECT_EQ(held.reason, Reason::StoreError);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto back = store->verify(kTree, kApp, "ana");
    while (!back.allowed && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        back = store->verify(kTree, kApp, "ana");
    }
    EXPECT_TRUE(back.allowed) << back.explanation();
}

// A session that ends stops waiting on a server the network no longer
// reaches: a check blocked on it is refused as soon as the store is
// abandoned from another thread, long before the statement limit, and the
// store grants nothing more and connects no more, even once the network is
// back.
TEST_F(ServerConnection, AnAbandonedStoreRefusesAtOnceAndConnectsNoMore) {
    test_support::TcpRelay relay(testing::test_server_port());
    ASSERT_NE(relay.port(), 0);
    Options patient;
    patient.statement_timeout = std::chrono::seconds(60);
    auto store = RightsStore::sign_in(testing::through_port(uri, relay.port()), "ana",
                                      "clave de ana", patient);
    ASSERT_TRUE(store) << store.error().message;
    ASSERT_TRUE(store->verify(kTree, kApp, "ana").allowed);
    relay.blackhole();
    auto held = std::async(std::launch::async, [&] { return store->verify(kTree, kApp, "ana"); });
    ASSERT_TRUE(test_support::eventually([&] { return relay.swallowed() > 0; }))
        << "the check waits on the server";
    store->abandon();
    ASSERT_EQ(held.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    auto refused = held.get();
    EXPECT_FALSE(refused.allowed);
    EXPECT_EQ(refused.reason, Reason::StoreError);
    relay.forward();
    const int connections = relay.accepted();
    auto later = store->verify(kTree, kApp, "ana");
    EXPECT_FALSE(later.allowed);
    EXPECT_EQ(later.reason, Reason::StoreError);
    EXPECT_NE(later.basis.failure.find("the session is ending"), std::string::npos)
        << later.basis.failure;
    EXPECT_EQ(relay.accepted(), connections);
}

// A server that takes the connection and never answers: connecting gives up
// at connect_timeout (the program's, or the URI's) instead of waiting on the
// network.
TEST_F(ServerConnection, AServerThatNeverAnswersTimesOutTheConnecting) {
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    auto silent = "postgresql://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) +
                  "/kesto?sslmode=disable";
    // The program's limit, and the URI's own, which wins over it.
    Options quick, patient;
    quick.connect_timeout = std::chrono::seconds(1);
    patient.connect_timeout = std::chrono::seconds(600);
    for (const auto& [location, options] :
         {std::pair{silent, quick}, std::pair{silent + "&connect_timeout=1", patient}}) {
        SCOPED_TRACE(location);
        auto store = RightsStore::open_store(location, Mode::MustExist, options);
        ASSERT_FALSE(store);
        EXPECT_EQ(store.error().kind, ErrorKind::TimedOut) << store.error().message;
        EXPECT_NE(store.error().message.find("within 1 s"), std::string::npos)
            << store.error().message;
    }
    ::close(listener);
}

} // namespace
} // namespace rights
