#pragma once
// A rights store of its own for each test, installed as the access-control
// module's provider, and the tree window run on the test thread with the
// headless display. The store holds, for application "KESTO":
//
//   group CLK (clerks): "Kesto:TreeApp" (view only) and "Brok:BrwPSAD"
//   group ADM (administrators): the whole menu, "TOVAK" and "GUA045"
//   users: clara (CLK), admin (ADM), eva (ADM, her own rule refuses "TOVAK")
//   procedure setting of "Kesto:TreeApp": "1" (rights apply per entry and control)

#include "platform/display.h"
#include "platform/headless/headless_display.h"
#include "suite/gua71/store_provider.h"
#include "suite/rights/rights_store.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace store_test {

inline constexpr const char* kApp = "KESTO";
inline constexpr const char* kTree = "Kesto:TreeApp";

using test_support::TempDir;

// An Argon2id hash at the lowest cost, made once: the users of the tests
// never sign in, and real hashing would only slow every test down.
const std::string& test_hash();

// kesto-admin's exit code and what it printed (standard output and error).
struct AdminRun {
    int code = -1;
    std::string out;
};
// Runs kesto-admin on the store with the given words, without a shell.
AdminRun run_admin(const std::string& store, std::vector<std::string> words);

const platform::ControlView* control(const platform::WindowView& view, int id);

struct Row {
    std::string text;
    std::int32_t level;
    bool operator==(const Row&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Row& r);
std::vector<Row> rows(const platform::WindowView& view, int id);

class StoreTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    rights::RightsStore& store() { return provider->store(); }
    std::string store_path() const { return (dir_.path() / "rights.db").string(); }
    // Another program's connection to the same store.
    rights::RightsStore other_connection();

    // The suite's sign-in: the session's globals for a user of the store.
    void sign_in(const std::string& user, const std::string& group);
    // One opening of the tree window with the user's actions, then closed.
    void tree_app(std::vector<platform::UserAction> actions = {});
    std::optional<platform::WindowView> tree_view() const;
    // The answers of O_VERIFI in the journal, as "PROCEDURE -> N".
    std::vector<std::string> verify_answers() const;

    std::shared_ptr<platform::HeadlessDisplay> display;
    std::shared_ptr<gua71::StoreProvider> provider;

  private:
    TempDir dir_;
};

} // namespace store_test
