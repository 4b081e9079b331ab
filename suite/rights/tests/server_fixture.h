#pragma once
// A fresh rights store on the test server for each test, opened as its
// owner; the test is skipped when the tests run without a server.

#include "suite/rights/rights_store.h"
#include "suite/rights/tests/test_server.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace rights::testing {

class ServerStoreTest : public ::testing::Test {
  protected:
    // A fixture of its own calls this first and returns when
    // IsSkipped() || HasFatalFailure().
    void SetUp() override {
        uri = test_server_uri();
        if (uri.empty())
            GTEST_SKIP() << "no test server (KESTO_TEST_PG)";
        ASSERT_TRUE(reset_server_store(uri));
        auto opened = RightsStore::open_store(uri, Mode::CreateIfMissing);
        ASSERT_TRUE(opened) << opened.error().message;
        owner.emplace(std::move(opened).value());
    }

    std::string uri;
    std::optional<RightsStore> owner;
};

} // namespace rights::testing
