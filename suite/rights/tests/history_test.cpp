// The store's own record of every change: one row per change of each kind,
// in the change's transaction, naming who made it; read with filters and in
// pages; on a server written by the server and beyond the reach of anyone
// but the database's owner.

#include "suite/rights/history_text.h"
#include "suite/rights/rights_store.h"
#include "suite/rights/sign_in.h"
#include "suite/rights/tests/server_fixture.h"
#include "suite/rights/tests/test_server.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>

namespace rights {
namespace {

using platform::ErrorKind;
using platform::Status;
using test_support::TempDir;
using testing::Backend;
using testing::raw_connect;
using testing::sqlstate_of;
using O = HistoryObject;
using A = HistoryAction;

constexpr const char* kApp = "KESTO";
constexpr const char* kTree = "Kesto:TreeApp";
const SignInClock kNoWaiting{{}, {}};

class History : public testing::EachBackendTest {
  protected:
    std::vector<HistoryEntry> history(const HistoryFilter& filter = {}) {
        auto h = s().history(filter);
        EXPECT_TRUE(h) << h.error().message;
        return h ? *h : std::vector<HistoryEntry>{};
    }
};

struct Expected {
    O object;
    A action;
    const char* subject;
    const char* old_value; // nullptr: none
    const char* new_value;
};

void expect_row(const HistoryEntry& e, const Expected& x) {
    EXPECT_EQ(e.object, x.object);
    EXPECT_EQ(e.action, x.action);
    EXPECT_EQ(e.subject, x.subject);
    EXPECT_EQ(e.old_value, x.old_value ? std::optional<std::string>(x.old_value) : std::nullopt);
    EXPECT_EQ(e.new_value, x.new_value ? std::optional<std::string>(x.new_value) : std::nullopt);
}

TEST_P(History, EveryChangeIsOneRowAndNothingElseIs) {
    auto start = std::chrono::system_clock::now() - std::chrono::seconds(2);
    auto& o = s();
    ASSERT_TRUE(o.add_user("ana", "NOM", "01", "clave de ana"));
    ASSERT_TRUE(o.set_user("ana", std::string_view("CLK"), std::string_view("02")));
    ASSERT_TRUE(o.set_user("ana", std::string_view("CLK"), std::nullopt)); // the same: no row
    ASSERT_TRUE(o.set_password("ana", "otra clave de ana"));
    {
        auto gate = RightsStore::open_for_sign_in(location);
        ASSERT_TRUE(gate) << gate.error().message;
        EXPECT_EQ(sign_in_user(*gate, "ana", "mala", kNoWaiting).result, // counted: no row
                  SignInResult::WrongPassword);
    }
    ASSERT_TRUE(o.unlock_user("ana"));
    ASSERT_TRUE(o.grant(kApp, kTree, SubjectKind::Group, "NOM", {true}));
    ASSERT_TRUE(o.grant(kApp, kTree, SubjectKind::Group, "nom", {true})); // the same: no row
    ASSERT_TRUE(o.grant(kApp, kTree, SubjectKind::Group, "NOM", {true, true}));
    ASSERT_TRUE(o.revoke(kApp, kTree, SubjectKind::Group, "NOM"));
    ASSERT_TRUE(o.set_procedure_setting(kTree, kApp, "1"));
    ASSERT_TRUE(o.set_procedure_setting(kTree, kApp, "0"));
    ASSERT_TRUE(o.clear_procedure_setting(kTree, kApp));
    ASSERT_TRUE(o.set_control_setting("NOM", "?Button1", kTree, kApp, "1"));
    ASSERT_TRUE(o.set_control_setting("NOM", "?Button1", kTree, kApp, "1D"));
    ASSERT_TRUE(o.clear_control_setting("NOM", "?Button1", kTree, kApp));
    auto request = o.add_support_request(kTree, "KESTO", kApp, "ana"); // a request: no row
    ASSERT_TRUE(request);
    ASSERT_TRUE(o.set_support_comment(*request, "no abre")); // a comment: no row
    ASSERT_TRUE(o.close_support_request(*request));
    ASSERT_TRUE(o.close_support_request(*request)); // already closed: no row
    ASSERT_TRUE(o.grant(kApp, "GUA045", SubjectKind::User, "ana", {false}));
    ASSERT_TRUE(o.remove_user("ana"));

    const Expected expected[] = {
        {O::User, A::Added, "ana", nullptr, "NOM\t01"},
        {O::User, A::Changed, "ana", "NOM\t01", "CLK\t02"},
        {O::Password, A::Changed, "ana", nullptr, nullptr},
        {O::Unlock, A::Changed, "ana", "1", nullptr},
        {O::Rule, A::Added, "NOM", nullptr, "10000"},
        {O::Rule, A::Changed, "NOM", "10000", "11000"},
        {O::Rule, A::Removed, "NOM", "11000", nullptr},
        {O::ProcedureSetting, A::Added, "", nullptr, "1"},
        {O::ProcedureSetting, A::Changed, "", "1", "0"},
        {O::ProcedureSetting, A::Removed, "", "0", nullptr},
        {O::ControlSetting, A::Added, "NOM", nullptr, "1"},
        {O::ControlSetting, A::Changed, "NOM", "1", "1D"},
        {O::ControlSetting, A::Removed, "NOM", "1D", nullptr},
        {O::SupportRequest, A::Closed, "ana", nullptr, "no abre"},
        {O::Rule, A::Added, "ana", nullptr, "00000"},
        {O::User, A::Removed, "ana", "CLK\t02", nullptr},
        {O::Rule, A::Removed, "ana", "00000", nullptr},
    };
    auto rows = history();
    ASSERT_EQ(rows.size(), std::size(expected));
    auto end = std::chrono::system_clock::now() + std::chrono::seconds(2);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        // Newest first.
        const auto& e = rows[rows.size() - 1 - i];
        expect_row(e, expected[i]);
        EXPECT_GE(e.time, start);
        EXPECT_LE(e.time, end);
        EXPECT_EQ(e.actor_kind, on_server() ? ActorKind::DatabaseRole : ActorKind::OsAccount);
        EXPECT_FALSE(e.actor.empty());
    }
    EXPECT_EQ(rows.back().object, O::User);
    EXPECT_EQ(rows[rows.size() - 5].application, kApp);
    EXPECT_EQ(rows[rows.size() - 5].procedure, kTree);
    EXPECT_EQ(rows[rows.size() - 11].item, "?Button1");
    EXPECT_EQ(rows[rows.size() - 14].item, std::to_string(*request));
}

// A change and its row are one transaction: a change undone leaves none.
TEST_P(History, AChangeUndoneLeavesNoRow) {
    auto failed = s().transaction([&]() -> Status {
        if (auto st = s().grant(kApp, kTree, SubjectKind::Group, "NOM", {true}); !st)
            return st;
        return platform::Error{ErrorKind::Invalid, "undo"};
    });
    ASSERT_FALSE(failed);
    EXPECT_TRUE(history().empty());
}

// The signed-in user is named; the user's own sign-in is no change; the
// filters find the rows made by or concerning a user, a group, a procedure.
TEST_P(History, NamesTheSignedInUserAndFilters) {
    ASSERT_TRUE(s().add_user("Admin", kAdministratorsGroup, "01", "clave de admin"));
    ASSERT_TRUE(s().add_user("ana", "NOM", "01", "clave de ana"));
    auto gate = RightsStore::open_for_sign_in(location);
    ASSERT_TRUE(gate) << gate.error().message;
    // A failure an hour ago (by the server's clock on a server), so that the
    // right password is tried at once.
    const SignInClock an_hour_ago{
        [] { return std::chrono::system_clock::now() - std::chrono::hours(1); }, {}};
    EXPECT_EQ(sign_in_user(*gate, "admin", "mala", an_hour_ago).result,
              SignInResult::WrongPassword);
    if (on_server()) {
        ASSERT_EQ(sqlstate_of(raw_connect(location).get(),
                              "UPDATE kesto.sign_in_tries SET last_failure = "
                              "now() - interval '1 hour'"),
                  "");
    }
    auto answer = sign_in_user(*gate, "admin", "clave de admin", kNoWaiting);
    ASSERT_EQ(answer.result, SignInResult::Accepted);
    RightsStore& admin = answer.own ? *answer.own : *gate;
    ASSERT_TRUE(admin.grant(kApp, kTree, SubjectKind::Group, "NOM", {true}));
    ASSERT_TRUE(admin.set_user("ana", std::string_view("CLK"), std::nullopt));
    ASSERT_TRUE(admin.set_control_setting("CLK", "?Button1", "GUA045", kApp, "1"));

    auto all = history();
    ASSERT_EQ(all.size(), 5u) << "the admin's own sign-in leaves no row";
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(all[i].actor, "Admin");
        EXPECT_EQ(all[i].actor_kind, ActorKind::User);
    }

    auto filter = [](auto set) {
        HistoryFilter f;
        set(f);
        return f;
    };
    struct Case {
        const char* name;
        HistoryFilter filter;
        std::vector<O> objects; // newest first
    } cases[] = {
        {"made by the admin, or the admin added",
         filter([](auto& f) { f.user = "ADMIN"; }),
         {O::ControlSetting, O::User, O::Rule, O::User}},
        {"concerning ana", filter([](auto& f) { f.user = "Ana "; }), {O::User, O::User}},
        {"group NOM: its rule, and ana who joined it and left",
         filter([](auto& f) { f.group = "nom"; }),
         {O::User, O::Rule, O::User}},
        {"group CLK", filter([](auto& f) { f.group = "CLK"; }), {O::ControlSetting, O::User}},
        {"procedure", filter([](auto& f) { f.procedure = "kesto:treeapp"; }), {O::Rule}},
        {"nothing yet tomorrow",
         filter(
             [](auto& f) { f.since = std::chrono::system_clock::now() + std::chrono::hours(24); }),
         {}},
        {"a page",
         filter([&](auto& f) {
             f.before_id = all[1].id;
             f.limit = 2;
         }),
         {O::Rule, O::User}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto rows = history(c.filter);
        std::vector<O> objects;
        for (const auto& e : rows)
            objects.push_back(e.object);
        EXPECT_EQ(objects, c.objects);
    }
}

TEST_P(History, OldRowsArePurged) {
    ASSERT_TRUE(s().grant(kApp, kTree, SubjectKind::Group, "NOM", {true}));
    auto none = s().purge_history(std::chrono::system_clock::now() - std::chrono::hours(24));
    ASSERT_TRUE(none) << none.error().message;
    EXPECT_EQ(*none, 0);
    auto all = s().purge_history(std::chrono::system_clock::now() + std::chrono::hours(24));
    ASSERT_TRUE(all) << all.error().message;
    EXPECT_EQ(*all, 1);
    EXPECT_TRUE(history().empty());
}

auto backend_name = [](const ::testing::TestParamInfo<Backend>& info) {
    return testing::backend_name(info.param);
};
INSTANTIATE_TEST_SUITE_P(File, History, ::testing::Values(Backend::File), backend_name);
INSTANTIATE_TEST_SUITE_P(Server, History, ::testing::Values(Backend::Server), backend_name);

// Another program's change of the file is recorded as made outside ours.
TEST(FileHistory, AChangeByAnotherProgramIsMarkedOutside) {
    TempDir dir;
    auto path = dir.file("rights.db");
    auto store = RightsStore::open_store(path, Mode::CreateIfMissing);
    ASSERT_TRUE(store) << store.error().message;
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(raw,
                           "INSERT INTO procedure_settings VALUES ('KESTO', 'KESTO', "
                           "'GUA045', 'GUA045', '1')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(raw);
    sqlite3_close(raw);
    auto rows = store->history();
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ((*rows)[0].actor_kind, ActorKind::Outside);
    EXPECT_EQ((*rows)[0].procedure, "GUA045");
}

// On the server: an administrator reads the history but can neither write,
// change nor remove a row, even around our code; a clerk cannot read it;
// only the owner removes old rows.
class ServerHistory : public testing::ServerStoreTest {};

TEST_F(ServerHistory, NobodyButTheOwnerChangesOrRemovesARow) {
    if (IsSkipped())
        return;
    ASSERT_TRUE(owner->add_user("admin", kAdministratorsGroup, "01", "clave de admin"));
    ASSERT_TRUE(owner->add_user("ana", "NOM", "01", "clave de ana"));
    auto admin = raw_connect(uri, "ADMIN", "clave de admin");
    ASSERT_EQ(PQstatus(admin.get()), CONNECTION_OK) << PQerrorMessage(admin.get());
    // A change around our code is recorded all the same, naming the admin.
    EXPECT_EQ(sqlstate_of(admin.get(), "DELETE FROM kesto.users WHERE name_key = 'ANA'"), "");
    auto ana = raw_connect(uri, "ANA", "clave de ana");
    const struct {
        PGconn* connection;
        const char* sql;
        const char* state;
    } cases[] = {
        {admin.get(), "SELECT * FROM kesto.history", ""},
        {admin.get(), "UPDATE kesto.history SET actor = 'nadie'", "42501"},
        {admin.get(), "DELETE FROM kesto.history", "42501"},
        {admin.get(), "TRUNCATE kesto.history", "42501"},
        {admin.get(),
         "INSERT INTO kesto.history (actor, actor_key, actor_kind, object, action) "
         "VALUES ('x', 'X', 'user', 'rule', 'added')",
         "42501"},
        {admin.get(),
         "SELECT kesto.write_history('rule', 'added', NULL, NULL, NULL, NULL, 1::smallint, "
         "'NOM', 'NOM', 'NOM', NULL, NULL, NULL, '10000')",
         "42501"},
        {admin.get(), "ALTER TABLE kesto.history DISABLE TRIGGER ALL", "42501"},
        {admin.get(), "ALTER TABLE kesto.rules DISABLE TRIGGER history", "42501"},
        {ana.get(), "SELECT * FROM kesto.history", "42501"},
        {ana.get(), "SELECT kesto.mark_password_changed('ADMIN')", "42501"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(sqlstate_of(c.connection, c.sql), c.state);
    }

    auto as_admin = RightsStore::sign_in(uri, "admin", "clave de admin");
    ASSERT_TRUE(as_admin) << as_admin.error().message;
    auto rows = as_admin->history();
    ASSERT_TRUE(rows) << rows.error().message;
    ASSERT_EQ(rows->size(), 3u);
    EXPECT_EQ((*rows)[0].object, O::User);
    EXPECT_EQ((*rows)[0].action, A::Removed);
    EXPECT_EQ((*rows)[0].actor, "admin");
    EXPECT_EQ((*rows)[0].actor_kind, ActorKind::User);
    auto purged = as_admin->purge_history(std::chrono::system_clock::now() + std::chrono::hours(1));
    ASSERT_FALSE(purged);
    EXPECT_EQ(purged.error().kind, ErrorKind::Denied);
    auto by_owner = owner->purge_history(std::chrono::system_clock::now() + std::chrono::hours(1));
    ASSERT_TRUE(by_owner) << by_owner.error().message;
    EXPECT_EQ(*by_owner, 3);
}

// In words (English: no catalogue is bound here).
TEST(HistoryText, SaysEachKindOfChange) {
    auto entry = [](O object, A action, std::optional<SubjectKind> kind, const char* subject,
                    std::optional<std::string> before, std::optional<std::string> after) {
        HistoryEntry e;
        e.object = object;
        e.action = action;
        e.application = kApp;
        e.procedure = kTree;
        e.subject_kind = kind;
        e.subject = subject;
        e.item = "?Button1";
        e.old_value = std::move(before);
        e.new_value = std::move(after);
        e.actor = "admin";
        e.actor_kind = ActorKind::User;
        return e;
    };
    const auto U = SubjectKind::User, G = SubjectKind::Group;
    struct Case {
        HistoryEntry entry;
        HistoryText text; // time and actor not compared
    } cases[] = {
        {entry(O::User, A::Changed, U, "ana", "NOM\t01", "CLK\t"),
         {"", "", "user changed", "user ana", "group NOM, company 01", "group CLK, no company"}},
        {entry(O::Rule, A::Changed, G, "NOM", "10000", "11011"),
         {"", "", "rule changed", "group NOM: Kesto:TreeApp (KESTO)", "run",
          "run, adi, bor, veronly"}},
        {entry(O::Rule, A::Added, U, "ana", std::nullopt, "00000"),
         {"", "", "rule added", "user ana: Kesto:TreeApp (KESTO)", "", "refused"}},
        {entry(O::ControlSetting, A::Removed, G, "NOM", "1D", std::nullopt),
         {"", "", "control setting removed", "group NOM: control ?Button1 of Kesto:TreeApp (KESTO)",
          "\"1D\"", ""}},
        {entry(O::Unlock, A::Changed, U, "ana", "3", std::nullopt),
         {"", "", "user unlocked", "user ana", "3 failed sign-ins", ""}},
        {entry(O::Password, A::Changed, U, "ana", std::nullopt, std::nullopt),
         {"", "", "password changed", "user ana", "", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.change + " " + c.text.object);
        auto t = history_text(c.entry);
        EXPECT_EQ(t.actor, "admin");
        EXPECT_EQ(t.change, c.text.change);
        EXPECT_EQ(t.object, c.text.object);
        EXPECT_EQ(t.before, c.text.before);
        EXPECT_EQ(t.after, c.text.after);
    }
    auto outside = entry(O::ProcedureSetting, A::Added, std::nullopt, "", std::nullopt, "1");
    outside.actor_kind = ActorKind::Outside;
    EXPECT_EQ(history_text(outside).actor, "another program");
    EXPECT_EQ(history_text(outside).object, "Kesto:TreeApp (KESTO)");
}

TEST(HistoryText, ADayIsAValidDateOnly) {
    struct Case {
        const char* text;
        bool valid;
    } cases[] = {{"2027-01-03", true},  {"2024-02-29", true},  {"2027-02-29", false},
                 {"2027-04-31", false}, {"2027-1-3", false},   {"2027-01-03x", false},
                 {"", false},           {"03/01/2027", false}, {"2027-13-01", false},
                 {"2999-01-01", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto day = local_day_start(c.text);
        EXPECT_EQ(day.has_value(), c.valid);
        if (day) {
            EXPECT_EQ(local_time_text(*day), std::string(c.text) + " 00:00:00");
        }
    }
}

} // namespace
} // namespace rights
