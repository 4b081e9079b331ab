// The access-control operations answered from the rights store, called as
// KESTO calls them: the right flags, names that look like SQL, and a store
// that another program holds or that cannot be read.

#include "store_fixture.h"

#include "platform/events.h"
#include "suite/gua71/windows.h"

#include "suite/common/journal.h"
#include "suite/kd71/kd71.h"

#include <sqlite3.h>

using namespace store_test;
using rights::Rights;
using rights::SubjectKind;

namespace {

// The application code as KESTO passes it: all 12 characters.
const std::string kApp12 = "KESTO       ";

struct Flags {
    std::uint8_t result, add, modify, remove, view_only;
    bool operator==(const Flags&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Flags& f) {
    return os << int(f.result) << " adi=" << int(f.add) << " mod=" << int(f.modify)
              << " bor=" << int(f.remove) << " veronly=" << int(f.view_only);
}

Flags verify(const std::string& procedure, const std::string& user) {
    // Flags left by an earlier call must not survive a refusal.
    kd71::GUA.A_ADI = kd71::GUA.A_MOD = kd71::GUA.A_BOR = kd71::GUA.A_VERONLY = 1;
    auto result = gua71::O_VERIFI(procedure, kApp12, user);
    return {result, kd71::GUA.A_ADI, kd71::GUA.A_MOD, kd71::GUA.A_BOR, kd71::GUA.A_VERONLY};
}

int exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

} // namespace

TEST_F(StoreTest, VerifySetsTheFourRightFlags) {
    ASSERT_TRUE(store().grant(kApp, "Brok:TagPSAD", SubjectKind::User, "admin",
                              Rights{true, false, true, false, true}));
    struct Case {
        const char* procedure;
        const char* user;
        Flags flags;
    };
    const Case cases[] = {
        {"Kesto:TreeApp", "admin", {1, 1, 1, 1, 0}},   // the group's rule
        {"Kesto:TreeApp", "clara", {1, 0, 0, 0, 1}},   // another group's rule
        {"Brok:TagPSAD", "admin", {1, 0, 1, 0, 1}},    // her own rule over the group's
        {"BROK:TAGPSAD  ", "ADMIN ", {1, 0, 1, 0, 1}}, // case and trailing blanks
        {"TOVAK", "eva", {0, 0, 0, 0, 0}},             // her own refusal over the group's
        {"Brok:TagPSAD", "clara", {0, 0, 0, 0, 0}},    // no rule for her or her group
        {"Nomina:Recibos", "admin", {0, 0, 0, 0, 0}},  // a procedure the store does not know
        {"Kesto:TreeApp", "nadie", {0, 0, 0, 0, 0}},   // a user the store does not know
    };
    for (const auto& c : cases)
        EXPECT_EQ(verify(c.procedure, c.user), c.flags) << c.procedure << " for " << c.user;

    // A user's name as the suite holds it, zero-terminated in a wider buffer.
    std::string buffer("clara\0\0\0", 8);
    EXPECT_EQ(verify("Kesto:TreeApp", buffer).result, 1);
}

TEST_F(StoreTest, NamesThatLookLikeSqlAreOnlyText) {
    auto& s = store();
    const std::string user = "x' OR '1'='1";
    const std::string group = "';--";
    const std::string procedure = "P'); DROP TABLE rules;--";
    const std::string control = "?B\" OR 1=1; DELETE FROM users;--";
    ASSERT_TRUE(s.add_user_with_hash(user, group, "", test_hash()));
    ASSERT_TRUE(s.grant(kApp, procedure, SubjectKind::Group, group, Rights{true}));
    ASSERT_TRUE(s.set_control_setting(group, control, procedure, kApp, "1D"));
    ASSERT_TRUE(s.set_procedure_setting(procedure, kApp, "1'"));

    EXPECT_EQ(verify(procedure, user).result, 1);
    EXPECT_EQ(gua71::LEERSCC(group, control, procedure, kApp12), "1D");
    EXPECT_EQ(gua71::LEERSPR(procedure, kApp12), "1'");
    // Nothing matches more than its own text: no pattern, no comment, no OR.
    for (const auto& [p, u] : {std::pair<std::string, std::string>{procedure, "clara"},
                               {"P%", user},
                               {"P'); DROP TABLE rules", user},
                               {"Kesto:TreeApp", "' OR 1=1 --"},
                               {"Kesto:TreeApp", "%"}})
        EXPECT_EQ(verify(p, u).result, 0) << p << " for " << u;
    EXPECT_EQ(gua71::LEERSCC(group, "?B%", procedure, kApp12), "");
    EXPECT_EQ(gua71::LEERSCC("%", control, procedure, kApp12), "");

    // The support request keeps the name as typed, and every table is still there.
    kd71::GUA.USUARIO = user;
    display->script(gua71::SupportWindowResource,
                    {platform::UserAction::key(platform::Key::Escape)});
    gua71::O_TRAERTF(procedure, "KESTO", kApp12, "P'); DROP TABLE rules;--");
    auto requests = s.support_requests();
    ASSERT_TRUE(requests);
    ASSERT_EQ(requests->size(), 1u);
    EXPECT_EQ(requests->front().user, user);
    EXPECT_EQ(requests->front().procedure, procedure);
    auto users = s.users();
    ASSERT_TRUE(users);
    EXPECT_EQ(users->size(), 4u);
    EXPECT_EQ(verify("Kesto:TreeApp", "clara").result, 1);
}

TEST_F(StoreTest, ExclusiveTransactionElsewhereNeitherAllowsNorCrashes) {
    // Another program takes the store and, inside its transaction, would
    // allow everyone everything.
    sqlite3* locker = nullptr;
    ASSERT_EQ(sqlite3_open(store_path().c_str(), &locker), SQLITE_OK);
    ASSERT_EQ(exec(locker, "BEGIN EXCLUSIVE"), SQLITE_OK);
    ASSERT_EQ(exec(locker, "UPDATE rules SET may_run = 1, may_add = 1"), SQLITE_OK);

    // Readers are not held up by the writer: the answers are the committed ones.
    EXPECT_EQ(verify("TOVAK", "eva"), (Flags{0, 0, 0, 0, 0}));
    EXPECT_EQ(verify("Kesto:TreeApp", "clara"), (Flags{1, 0, 0, 0, 1}));
    EXPECT_EQ(gua71::LEERSPR(kTree, kApp12), "1");
    EXPECT_EQ(gua71::LEERSCC("CLK", "?Button1", kTree, kApp12), "");

    // A write waits for the lock as long as the store allows, then gives up.
    kd71::GUA.USUARIO = "clara";
    gua71::O_TRAERTF(kTree, "KESTO", kApp12, "Kesto_TreeApp");
    ASSERT_EQ(exec(locker, "ROLLBACK"), SQLITE_OK);
    sqlite3_close(locker);
    auto requests = store().support_requests();
    ASSERT_TRUE(requests);
    EXPECT_TRUE(requests->empty());
    EXPECT_EQ(verify("TOVAK", "eva").result, 0);
}

TEST_F(StoreTest, UnreadableStoreGivesTheStrictestAnswers) {
    ASSERT_TRUE(store().set_control_setting("CLK", "?Button1", kTree, kApp, "1D"));
    EXPECT_EQ(gua71::LEERSCC("CLK", "?Button4", kTree, kApp12), "");
    // Another program damages the store: its tables are gone under their names.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(store_path().c_str(), &other), SQLITE_OK);
    for (const char* sql : {"ALTER TABLE rules RENAME TO rules_gone",
                            "ALTER TABLE procedure_settings RENAME TO procedure_settings_gone",
                            "ALTER TABLE control_settings RENAME TO control_settings_gone"})
        ASSERT_EQ(exec(other, sql), SQLITE_OK) << sql << ": " << sqlite3_errmsg(other);
    sqlite3_close(other);

    EXPECT_EQ(verify("Kesto:TreeApp", "admin"), (Flags{0, 0, 0, 0, 0}));
    EXPECT_EQ(gua71::LEERSPR(kTree, kApp12), "1") << "every entry is checked";
    EXPECT_EQ(gua71::LEERSCC("CLK", "?Button4", kTree, kApp12), "1") << "the control is hidden";

    sign_in("admin", "ADM");
    tree_app();
    EXPECT_FALSE(tree_view());
    EXPECT_EQ(kd71::GlobalResponse, 3);
}

// The suite's globals hold Windows-1252: a session's user named "bob✓" would
// reach the checks as "bob?", another user. A provider bound to the signed-in
// user asks about exactly that user and refuses any other name.
TEST_F(StoreTest, TheChecksOfASessionAskAboutTheSignedInUserOnly) {
    ASSERT_TRUE(store().add_user_with_hash("bob?", "ADM", "", test_hash()));
    gua71::StoreProvider bob(other_connection(), "bob✓", {});
    EXPECT_FALSE(bob.verify(kTree, kApp, "bob?").allowed) << "bob? is an administrator";
    gua71::StoreProvider clara(other_connection(), "clara", {});
    EXPECT_TRUE(clara.verify(kTree, kApp12, "CLARA   ").allowed);
    EXPECT_FALSE(clara.verify(kTree, kApp, "admin").allowed);
    kd71::GUA.USUARIO = "admin";
    EXPECT_FALSE(clara.support_request(kTree, "KESTO", kApp, "x").has_value());
}

TEST_F(StoreTest, AStoreThatStopsAnsweringIsNoticedOnceAndSoIsItsReturn) {
    std::vector<std::string> notices;
    gua71::StoreProvider watched(other_connection(),
                                 [&](const std::string& text) { notices.push_back(text); });
    ASSERT_TRUE(watched.verify(kTree, kApp, "clara").allowed);
    auto rename = [&](const char* sql) {
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open(store_path().c_str(), &other), SQLITE_OK);
        ASSERT_EQ(exec(other, sql), SQLITE_OK) << sql << ": " << sqlite3_errmsg(other);
        sqlite3_close(other);
    };
    rename("ALTER TABLE rules RENAME TO rules_gone");
    EXPECT_FALSE(watched.verify(kTree, kApp, "clara").allowed);
    EXPECT_FALSE(watched.verify(kTree, kApp, "admin").allowed);
    EXPECT_TRUE(notices.size() == 1 && notices[0].find("no responde") != std::string::npos)
        << ::testing::PrintToString(notices);

    rename("ALTER TABLE rules_gone RENAME TO rules");
    EXPECT_TRUE(watched.verify(kTree, kApp, "clara").allowed)
        << "nothing was kept from the failure";
    EXPECT_TRUE(watched.verify(kTree, kApp, "admin").allowed);
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_NE(notices[1].find("de nuevo"), std::string::npos) << notices[1];
}

// The checks an opening names are read together when it begins: the calls
// take those answers (one state of the store, whatever changes meanwhile),
// are journalled as without it, and a check it did not name is asked as it
// is made.
TEST_F(StoreTest, AnOpeningAnswersTheChecksItNamedFromOneRead) {
    using gua71::Check;
    auto calls = [](auto&& body) {
        suite::journal().clear();
        body();
        return suite::journal().lines();
    };
    auto make_checks = [] {
        gua71::LEERSPR(kTree, kApp12);
        gua71::LEERSCC("ADM", "?Button1", kTree, kApp12);
        return std::vector<Flags>{verify(kTree, "clara"), verify("Brok:BrwPSAD", "clara")};
    };
    ASSERT_TRUE(store().set_control_setting("ADM", "?Button1", kTree, kApp, "1D"));
    std::vector<Flags> before, during;
    auto unnamed = calls([&] { before = make_checks(); });
    auto named = calls([&] {
        gua71::Opening opening({Check::verify(kTree, kApp12, "clara"),
                                Check::procedure_setting(kTree, kApp12),
                                Check::control_setting("ADM", "?Button1", kTree, kApp12)});
        // Another program changes the store once the opening has read it.
        auto other = other_connection();
        ASSERT_TRUE(other.grant(kApp, kTree, SubjectKind::User, "clara", Rights{false}));
        ASSERT_TRUE(other.grant(kApp, "Brok:BrwPSAD", SubjectKind::User, "clara", Rights{false}));
        ASSERT_TRUE(other.set_control_setting("ADM", "?Button1", kTree, kApp, "2"));
        during = make_checks();
    });
    ASSERT_EQ(named.size(), 4u);
    named.back() = unnamed.back(); // the check not named saw the change
    EXPECT_EQ(named, unnamed);
    EXPECT_EQ(during[0], before[0]) << "named: the opening's answer";
    EXPECT_EQ(during[1].result, 0) << "not named: asked when made";
    EXPECT_EQ(verify(kTree, "clara").result, 0) << "after the opening: asked again";
    EXPECT_EQ(gua71::LEERSCC("ADM", "?Button1", kTree, kApp12), "2");
}
