#pragma once
// Fixtures on the test server, skipped when the tests run without one:
// ServerTest removes the store that a test before left there (the test
// makes its own), ServerStoreTest also makes a fresh store and opens it as
// its owner. EachBackendTest runs a test on a fresh file and on the server.

#include "suite/rights/rights_store.h"
#include "suite/rights/tests/test_server.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace rights::testing {

class ServerTest : public ::testing::Test {
  protected:
    // A fixture of its own calls this first and returns when
    // IsSkipped() || HasFatalFailure().
    void SetUp() override {
        uri = test_server_uri();
        if (uri.empty())
            GTEST_SKIP() << "no test server (KESTO_TEST_PG)";
        ASSERT_TRUE(reset_server_store(uri));
    }

    std::string uri;
};

class ServerStoreTest : public ServerTest {
  protected:
    // As ServerTest::SetUp.
    void SetUp() override {
        ServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        auto opened = RightsStore::open_store(uri, Mode::CreateIfMissing);
        ASSERT_TRUE(opened) << opened.error().message;
        owner.emplace(std::move(opened).value());
    }

    std::optional<RightsStore> owner;
};

// Parameterised by the backend: a fresh store in a folder of the test's own,
// or on the test server (skipped without one), made and opened.
class EachBackendTest : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override {
        location = dir.file("rights.db");
        if (on_server()) {
            location = test_server_uri();
            if (location.empty())
                GTEST_SKIP() << "no test server (KESTO_TEST_PG)";
            ASSERT_TRUE(reset_server_store(location));
        }
        auto opened = RightsStore::open_store(location, Mode::CreateIfMissing);
        ASSERT_TRUE(opened) << opened.error().message;
        store.emplace(std::move(opened).value());
    }

    RightsStore& s() { return *store; }
    bool on_server() const { return GetParam() == Backend::Server; }

    test_support::TempDir dir;
    std::string location;
    std::optional<RightsStore> store;
};

} // namespace rights::testing
