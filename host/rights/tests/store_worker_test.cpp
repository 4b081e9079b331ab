// The rights window's store worker on the test server: closing the window
// while its job waits on a server the network no longer reaches (a relay
// that swallows everything) is not held until the statement's limit.

#include "host/rights/store_worker.h"
#include "suite/rights/tests/test_server.h"
#include "tests/support/eventually.h"
#include "tests/support/tcp_relay.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>

#include <chrono>
#include <cstdio>
#include <memory>

namespace host::rights_window {
namespace {

// Opens the store through a relay, silences the relay, starts a job and measures how long the
// worker's destructor takes. It needs a test server and is skipped without one.
TEST(ServerStoreWorker, GoingAwayWhileAJobWaitsOnTheNetworkIsNotHeldByIt) {
    const std::string uri = rights::testing::test_server_uri();
    if (uri.empty())
        GTEST_SKIP() << "no test server (KESTO_TEST_PG)";
    ASSERT_TRUE(rights::testing::reset_server_store(uri));
    // QCoreApplication keeps references to these, and the application made here is not deleted, so
    // they have to last as long as the process.
    static int argc = 1;
    static char name[] = "rights_window_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
    test_support::TcpRelay relay(rights::testing::test_server_port());
    ASSERT_NE(relay.port(), 0);
    rights::Options patient;
    // Far above the 20 seconds allowed at the end, so a destructor that waited for the statement's
    // limit would fail the test.
    patient.statement_timeout = std::chrono::seconds(60);
    auto store = rights::RightsStore::open_store(rights::testing::through_port(uri, relay.port()),
                                                 rights::Mode::CreateIfMissing, patient);
    ASSERT_TRUE(store) << store.error().message;
    auto worker = std::make_unique<StoreWorker>(std::move(store).value());
    QObject receiver;
    // Only after the store is open, since opening it needs the server's answers.
    relay.blackhole();
    worker->run<bool>(
        &receiver, [](rights::RightsStore& s) { return s.users().ok(); }, [](bool) {});
    // Swallowed bytes show that the job has begun to talk to the server. Without this wait the
    // worker could be destroyed before its job had started.
    ASSERT_TRUE(test_support::eventually([&] { return relay.swallowed() > 0; }))
        << "the job waits on the server";
    const auto closing = std::chrono::steady_clock::now();
    worker.reset();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - closing);
    std::printf("closing the rights window during a network hang: %lld ms\n",
                static_cast<long long>(took.count()));
    EXPECT_LT(took, std::chrono::seconds(20)) << "the statement's own limit is 60 s";
}

} // namespace
} // namespace host::rights_window
