// The rights store on the test server: what the server itself enforces for
// a clerk's own connection, signing in with wrong, expired and unusual
// names, and a session whose server goes away and comes back.

#include "suite/rights/rights_store.h"
#include "suite/rights/tests/server_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace rights {
namespace {

using platform::ErrorKind;
using platform::Status;
using testing::raw_connect;
using testing::rows_of;
using testing::sqlstate_of;

constexpr const char* kApp = "KESTO";
// The raw INSERT into control_settings below writes this name twice, as the key 'KESTO:TREEAPP'
// and as it is spelled here.
constexpr const char* kTree = "Kesto:TreeApp";

// Starts each test from the same four users, five grants, three settings and one support request,
// so the row counts in the tests rest on exactly this seed. The tests act through a session or raw
// connection of one user, then read back through owner, whose answers do not depend on what that
// user may see.
class Server : public testing::ServerStoreTest {
  protected:
    void SetUp() override {
        ServerStoreTest::SetUp();
        // A skip or a fatal failure in the base SetUp only returns from that function. Without
        // this check the seeding would go on and use an owner that may not be there.
        if (IsSkipped() || HasFatalFailure())
            return;
        auto& s = *owner;
        ASSERT_TRUE(s.add_user("ana", "NOM", "01", "clave de ana"));
        ASSERT_TRUE(s.add_user("bea", "NOM", "01", "clave de bea"));
        ASSERT_TRUE(s.add_user("carlos", "CLK", "02", "clave de carlos"));
        ASSERT_TRUE(s.add_user("admin", kAdministratorsGroup, "01", "clave de admin"));
        ASSERT_TRUE(s.grant(kApp, kTree, SubjectKind::Group, "NOM", {true}));
        ASSERT_TRUE(s.grant(kApp, kTree, SubjectKind::Group, "CLK", {true}));
        ASSERT_TRUE(s.grant(kApp, "GUA045", SubjectKind::User, "bea", {true}));
        // No rule for GUA045 names the group NOM, so it is this rule of her own that refuses ana,
        // and the tests expect Reason::UserRule for it.
        ASSERT_TRUE(s.grant(kApp, "GUA045", SubjectKind::User, "ana", {false}));
        ASSERT_TRUE(s.grant(kApp, "GUA045", SubjectKind::Group, kAdministratorsGroup, {true}));
        ASSERT_TRUE(s.set_procedure_setting(kTree, kApp, "1"));
        // The two groups get different values for the same button, so the value read back shows
        // whose row it came from: "1D" is NOM's, "1" is CLK's.
        ASSERT_TRUE(s.set_control_setting("NOM", "?Button1", kTree, kApp, "1D"));
        ASSERT_TRUE(s.set_control_setting("CLK", "?Button1", kTree, kApp, "1"));
        // The only seeded request is bea's. Ana's connection must therefore count 0 requests
        // before she makes one, and an administrator's must count 1.
        ASSERT_TRUE(s.add_support_request(kTree, "KESTO", kApp, "bea", "Kesto_TreeApp"));
    }

    // For sign-ins that ought to succeed; tests that want a refusal call RightsStore::sign_in
    // themselves and look at the error. It uses EXPECT because the fatal ASSERT macros only work
    // in functions returning void.
    RightsStore sign_in(const char* user, const char* password) {
        auto store = RightsStore::sign_in(uri, user, password);
        EXPECT_TRUE(store) << store.error().message;
        return std::move(store).value();
    }
};

// Tries the same limits twice, first with plain SQL on ana's own login and then through
// RightsStore, so a limit kept only by the store's code would show up in the first half.
TEST_F(Server, AClerksOwnConnectionReadsOnlyWhatAppliesToItAndChangesNoRule) {
    // Around our code: libpq as the clerk, with the clerk's password.
    auto ana = raw_connect(uri, "ANA", "clave de ana");
    ASSERT_EQ(PQstatus(ana.get()), CONNECTION_OK) << PQerrorMessage(ana.get());
    auto* c = ana.get();
    EXPECT_EQ(rows_of(c, "SELECT * FROM kesto.users"), 1);
    // Rows of others are hidden, not refused: the query succeeds and finds nothing, which is 0 and
    // not the -1 of a refused statement.
    EXPECT_EQ(rows_of(c, "SELECT * FROM kesto.users WHERE name_key = 'BEA'"), 0);
    // Her own refusal and her group's rule; not bea's nor the other groups'.
    EXPECT_EQ(rows_of(c, "SELECT * FROM kesto.rules"), 2);
    EXPECT_EQ(rows_of(c, "SELECT * FROM kesto.control_settings"), 1);
    EXPECT_EQ(rows_of(c, "SELECT * FROM kesto.support_requests"), 0);
    // pg_authid holds the password hashes and is closed to ordinary roles, so here the whole
    // statement fails and rows_of answers -1.
    EXPECT_EQ(rows_of(c, "SELECT rolpassword FROM pg_authid"), -1);

    // Each statement would widen ana's rights, change a rule or touch another user. The support
    // request is refused for the user it names: the same INSERT with 'ANA' in place of 'BEA' is
    // accepted right after the loop.
    const char* refused[] = {
        "INSERT INTO kesto.rules VALUES ('KESTO', 'KESTO', 'GUA045', 'GUA045', 0, 'ANA', 'ana', "
        "true, true, true, true, false)",
        "UPDATE kesto.rules SET may_run = true",
        "DELETE FROM kesto.rules",
        "UPDATE kesto.users SET group_key = 'ADM', group_name = 'ADM'",
        "INSERT INTO kesto.users VALUES ('EVA', 'eva', 'ADM', 'ADM', '')",
        "INSERT INTO kesto.control_settings VALUES ('KESTO', 'KESTO', 'KESTO:TREEAPP', "
        "'Kesto:TreeApp', 'NOM', 'NOM', '?BUTTON1', '?Button1', '')",
        "DELETE FROM kesto.procedure_settings",
        "INSERT INTO kesto.support_requests (procedure, module, application, user_key, "
        "user_name, topic) VALUES ('P', 'M', 'KESTO', 'BEA', 'bea', '')",
        "SELECT kesto.create_login('EVA', 'SCRAM-SHA-256$4096:x')",
        "SELECT kesto.set_administrator('ANA', true)",
        "ALTER ROLE \"ANA\" CREATEROLE",
        "ALTER ROLE \"BEA\" PASSWORD 'x'",
    };
    for (const char* sql : refused) {
        SCOPED_TRACE(sql);
        // 42501 is PostgreSQL's insufficient_privilege. An UPDATE or DELETE whose rows were merely
        // hidden would succeed on no rows and give an empty state, so this code shows that the
        // change itself was refused.
        EXPECT_EQ(sqlstate_of(c, sql), "42501");
    }
    // Her own request she may make.
    EXPECT_EQ(sqlstate_of(c, "INSERT INTO kesto.support_requests (procedure, module, "
                             "application, user_key, user_name, topic) VALUES ('P', 'M', "
                             "'KESTO', 'ANA', 'ana', '')"),
              "");

    // Through the store, as the host's session: the same, one Denied each.
    auto store = sign_in("ana", "clave de ana");
    EXPECT_TRUE(store.verify(kTree, kApp, "ana").allowed);
    // Bea exists and her group may run this procedure, but ana's session cannot see her record, so
    // bea is as unknown here as a name that was never added.
    EXPECT_EQ(store.verify(kTree, kApp, "bea").reason, Reason::UnknownUser);
    EXPECT_EQ(store.users()->size(), 1u);
    auto granted = store.grant(kApp, "GUA045", SubjectKind::User, "ana", {true});
    EXPECT_EQ(granted.error().kind, ErrorKind::Denied);
    // What was refused, the server's words, then what it means for the user.
    const std::string& refusal = granted.error().message;
    EXPECT_NE(refusal.find("refused it while "), std::string::npos) << refusal;
    EXPECT_TRUE(refusal.ends_with("); this user may not do that")) << refusal;
    EXPECT_EQ(store.add_user("eva", "ADM", "", "clave de eva").error().kind, ErrorKind::Denied);
    // Another user's password is not hers to change; her own is, as on any
    // server a login role may change its own password.
    EXPECT_EQ(store.set_password("bea", "otra clave").error().kind, ErrorKind::NotFound);
    EXPECT_EQ(store.add_support_request(kTree, "KESTO", kApp, "bea").error().kind,
              ErrorKind::Denied);
    EXPECT_TRUE(store.add_support_request(kTree, "KESTO", kApp, "ana"));
    // The access dialog's save: all of it refused, nothing of it written.
    auto saved = store.transaction([&]() -> Status {
        // The first refusal leaves the function at once with its error, so the procedure setting
        // is tried only if the control setting went through.
        if (auto s = store.set_control_setting("NOM", "?Button4", kTree, kApp, "1"); !s)
            return s;
        return store.set_procedure_setting(kTree, kApp, "0");
    });
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind, ErrorKind::Denied);
    // Read back through owner: ?Button4 has no setting, the procedure setting is still the seeded
    // "1" and not "0", ana's own refusal still stands, and there are four users, so eva was not
    // added.
    EXPECT_EQ(owner->control_setting("NOM", "?Button4", kTree, kApp).value(), std::nullopt);
    EXPECT_EQ(owner->procedure_setting(kTree, kApp).value(), "1");
    EXPECT_FALSE(owner->verify("GUA045", kApp, "ana").allowed);
    EXPECT_EQ(owner->users()->size(), 4u);
}

// Uses two requests, bea's made by owner and ana's made by herself, and tries each script from
// ana's session. An administrator's session then reads the one that is not its own.
TEST_F(Server, ASupportScriptIsReadByItsClerkAndAdministratorsOnlyAndCappedByTheServer) {
    auto beas = owner->add_support_request(kTree, "KESTO", kApp, "bea");
    ASSERT_TRUE(beas);
    ASSERT_TRUE(owner->set_support_script(*beas, "open\n"));
    auto ana = sign_in("ana", "clave de ana");
    auto own = ana.add_support_request(kTree, "KESTO", kApp, "ana");
    ASSERT_TRUE(own);
    ASSERT_TRUE(ana.set_support_script(*own, "open\nkey Alt+F11\n"));
    EXPECT_EQ(*ana.support_script(*own), "open\nkey Alt+F11\n");
    EXPECT_EQ(ana.support_script(*beas).error().kind, ErrorKind::NotFound);
    EXPECT_EQ(ana.set_support_script(*beas, "").error().kind, ErrorKind::NotFound);
    // The refused write above carried an empty script; the old text read back through owner shows
    // that it did not replace bea's.
    EXPECT_EQ(*owner->support_script(*beas), "open\n");
    // Around our code the server itself holds the size.
    auto raw = raw_connect(uri, "ANA", "clave de ana");
    ASSERT_EQ(PQstatus(raw.get()), CONNECTION_OK) << PQerrorMessage(raw.get());
    // 65537 is one character over 64 KiB, and 23514 is PostgreSQL's check_violation. The check
    // runs only on rows the UPDATE reaches, so this needs the request ana made above.
    EXPECT_EQ(sqlstate_of(raw.get(), "UPDATE kesto.support_requests SET script = "
                                     "repeat('x', 65537) WHERE user_key = 'ANA'"),
              "23514");
    auto admin = sign_in("admin", "clave de admin");
    EXPECT_EQ(*admin.support_script(*own), "open\nkey Alt+F11\n");
}

// A clerk's own connection writes support requests as the server vouches
// for them: the server's time and the clerk's own name, one short line of
// topic and comment, no change once closed or an hour old, at most 20 open.
TEST_F(Server, ASupportRequestIsWhatTheServerVouchesFor) {
    auto ana = raw_connect(uri, "ANA", "clave de ana");
    ASSERT_EQ(PQstatus(ana.get()), CONNECTION_OK) << PQerrorMessage(ana.get());
    // Everything up to the user's key is fixed; each case adds the user name, the time, the topic,
    // the comment and the closing bracket. The first case thus claims the name 'admin' and the
    // time 0 for a row of ANA.
    const std::string insert = "INSERT INTO kesto.support_requests (procedure, module, "
                               "application, user_key, user_name, requested_at, topic, comment) "
                               "VALUES ('P', 'M', 'KESTO', 'ANA', ";
    // state is the SQLSTATE expected, empty for success. The doubled backslashes leave one for
    // PostgreSQL, whose E'' strings turn \x1b and \x07 into real control characters.
    struct Case {
        const char* values;
        const char* state;
    } const cases[] = {
        {"'admin', 0, 'forged', '')", ""}, // kept, with the server's name and time
        {"'ana', 0, E'two\\nlines', '')", "23514"},
        {"'ana', 0, E'\\x1b[31mred', '')", "23514"},
        {"'ana', 0, repeat('t', 256), '')", "23514"},
        {"'ana', 0, 'long comment', repeat('c', 1000000))", "23514"},
        {"'ana', 0, 'bell', E'\\x07')", "23514"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.values);
        EXPECT_EQ(sqlstate_of(ana.get(), (insert + c.values).c_str()), c.state);
    }
    auto owner_c = raw_connect(uri);
    // Finds the one row the cases left behind. It was sent as 'admin' at time 0 and must be stored
    // as 'ana' with a time within the last minute.
    EXPECT_EQ(rows_of(owner_c.get(), "SELECT 1 FROM kesto.support_requests WHERE user_key = 'ANA' "
                                     "AND user_name = 'ana' AND topic = 'forged' AND "
                                     "requested_at > extract(epoch FROM now()) - 60"),
              1);

    // Closed, or an hour old: no more changes by the clerk.
    const char* comment = "UPDATE kesto.support_requests SET comment = 'later' "
                          "WHERE user_key = 'ANA'";
    // Closes the only request ana has so far, so the clerk's UPDATE that follows meets nothing but
    // a closed one.
    ASSERT_EQ(sqlstate_of(owner_c.get(), "UPDATE kesto.support_requests SET closed_at = 1 "
                                         "WHERE user_key = 'ANA'"),
              "");
    // An empty state here means only that the statement ran. A request that may no longer change
    // is passed over without an error, so the proof is the count of 'later' comments further down,
    // which must be 0.
    EXPECT_EQ(sqlstate_of(ana.get(), comment), "");
    auto young = owner->add_support_request(kTree, "KESTO", kApp, "ana");
    ASSERT_TRUE(young);
    // In the replica role ordinary triggers do not fire, so none can put the time back, and
    // setting it takes a superuser. 7200 seconds make the open request two hours old, past the
    // limit of one hour.
    ASSERT_EQ(testing::as_superuser(uri, "SET session_replication_role = replica; "
                                         "UPDATE kesto.support_requests "
                                         "SET requested_at = requested_at - 7200 "
                                         "WHERE user_key = 'ANA'"),
              "");
    EXPECT_EQ(sqlstate_of(ana.get(), comment), "");
    EXPECT_EQ(rows_of(owner_c.get(), "SELECT 1 FROM kesto.support_requests WHERE comment = 'later'"),
              0);

    // Open requests: at most 20 of a clerk at once.
    int made = 1; // the one an hour old
    std::string refused;
    // The condition makes the INSERT and keeps its state; an empty one counts as another open
    // request. From 1, nineteen succeed and bring made to 20, and the next is refused. The bound
    // of 30 ends the loop if the server sets no limit.
    while (made < 30 && (refused = sqlstate_of(ana.get(), (insert + "'ana', 0, 'more', '')").c_str()))
                            .empty())
        ++made;
    EXPECT_EQ(made, 20);
    // 54000 is PostgreSQL's program_limit_exceeded, so the last INSERT failed for the number of
    // requests and not for its content.
    EXPECT_EQ(refused, "54000");
}

// Changes rules and users through admin's session, and follows eva from clerk to administrator and
// back to show that her rights change with her group.
TEST_F(Server, AnAdministratorsOwnConnectionMayDoEverything) {
    auto store = sign_in("admin", "clave de admin");
    // Turns over the seeded refusal for ana; owner sees it from another session.
    ASSERT_TRUE(store.grant(kApp, "GUA045", SubjectKind::User, "ana", {true}));
    EXPECT_TRUE(owner->verify("GUA045", kApp, "ana").allowed);
    ASSERT_TRUE(store.add_user("eva", "NOM", "", "clave de eva"));
    ASSERT_TRUE(store.set_password("eva", "otra clave de eva"));
    EXPECT_TRUE(RightsStore::sign_in(uri, "eva", "otra clave de eva"));
    ASSERT_TRUE(store.set_user("eva", std::string_view(kAdministratorsGroup), std::nullopt));
    {
        // Eva signs in anew after each change of group, and the block ends her session object
        // before the next change.
        auto eva = sign_in("eva", "otra clave de eva");
        EXPECT_TRUE(eva.set_control_setting("NOM", "?Button4", kTree, kApp, "1"));
    }
    ASSERT_TRUE(store.set_user("eva", std::string_view("NOM"), std::nullopt));
    {
        auto eva = sign_in("eva", "otra clave de eva");
        // The setting is there, made by eva herself as an administrator, so Denied comes from her
        // present group and not from a missing row.
        EXPECT_EQ(eva.clear_control_setting("NOM", "?Button4", kTree, kApp).error().kind,
                  ErrorKind::Denied);
    }
    ASSERT_TRUE(store.remove_user("eva"));
    // The login role must go as well as the user's record; a role left behind would still be a
    // login on the server.
    EXPECT_EQ(rows_of(raw_connect(uri).get(), "SELECT 1 FROM pg_roles WHERE rolname = 'EVA'"), 0);
    EXPECT_EQ(store.support_requests()->size(), 1u);
    EXPECT_EQ(store.users()->size(), 4u);
}

TEST_F(Server, WrongAndExpiredPasswordsAreRefused) {
    // Another user's password, the right one in capitals, and the right one with a blank at the
    // end. Names forgive case and final blanks, passwords do not.
    for (const char* password : {"clave de bea", "CLAVE DE ANA", "clave de ana "}) {
        auto refused = RightsStore::sign_in(uri, "ana", password);
        ASSERT_FALSE(refused) << password;
        EXPECT_EQ(refused.error().kind, ErrorKind::Denied);
        // The error text must not repeat the password that was typed, as messages end up on
        // screens and in logs.
        EXPECT_EQ(refused.error().message.find(password), std::string::npos);
    }
    // An unknown name gets the same kind of error as a wrong password, so the kind does not tell
    // which users exist.
    EXPECT_EQ(RightsStore::sign_in(uri, "nadie", "clave de ana").error().kind, ErrorKind::Denied);
    // A wrong password is an ordinary answer of authenticate, held in a successful result, where
    // sign_in gives an error.
    EXPECT_EQ(owner->authenticate("ana", "otra").value(), PasswordCheck::WrongPassword);
    EXPECT_EQ(owner->authenticate("ana", "clave de ana").value(), PasswordCheck::Accepted);

    // The password itself stays the same; only its validity ends in the past. The sign-in that was
    // right a moment ago is now refused, and authenticate calls it WrongPassword too.
    EXPECT_EQ(sqlstate_of(raw_connect(uri).get(), "ALTER ROLE \"ANA\" VALID UNTIL '2000-01-01'"),
              "");
    EXPECT_EQ(RightsStore::sign_in(uri, "ana", "clave de ana").error().kind, ErrorKind::Denied);
    EXPECT_EQ(owner->authenticate("ana", "clave de ana").value(), PasswordCheck::WrongPassword);
}

TEST_F(Server, NamesWithQuotesPercentUnderscoreBlanksAndEnyeSignIn) {
    // The spellings differ in case, also of Ñ and Í, and in blanks at the end. The last name holds
    // a double quote, which would end a quoted role name if it reached the SQL as typed.
    struct Case {
        const char* added;
        const char* typed; // another spelling of the same name
    } cases[] = {
        {"O'Brien \"Ñ\"", "o'brien \"ñ\"   "},
        {"50%_off", "50%_OFF"},
        {"Ana María Ñúñez", "ANA MARÍA ÑÚÑEZ "},
        {"x\"; DROP ROLE kesto_owner; --", "X\"; DROP ROLE KESTO_OWNER; --"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.added);
        ASSERT_TRUE(owner->add_user(c.added, "NOM", "", "una clave"));
        auto store = RightsStore::sign_in(uri, c.typed, "una clave");
        ASSERT_TRUE(store) << store.error().message;
        // The record keeps the spelling it was added with, whatever was typed at sign-in.
        EXPECT_EQ(store->user(c.typed)->name, c.added);
        EXPECT_TRUE(store->verify(kTree, kApp, c.typed).allowed);
        EXPECT_EQ(store->users()->size(), 1u);
    }
    // "%" and "_" match only themselves: no other user's record or rule.
    auto store = sign_in("50%_off", "una clave");
    // Taken as a LIKE pattern, "50%_off" would match this name, with % for the x and _ for the y.
    EXPECT_EQ(store.user("50xyoff").error().kind, ErrorKind::NotFound);
    // The four seeded users and the four added above.
    EXPECT_EQ(owner->users()->size(), 8u);
    // Removed under another spelling than it was added with; the sign-in under the first spelling
    // must then fail.
    ASSERT_TRUE(owner->remove_user("o'brien \"ñ\""));
    EXPECT_EQ(RightsStore::sign_in(uri, "O'Brien \"Ñ\"", "una clave").error().kind,
              ErrorKind::Denied);
}

// The checks sent together: a statement the server refuses fails them all,
// and the connection serves the next checks as before.
TEST_F(Server, ChecksSentTogetherFailTogetherAndLeaveTheConnectionUsable) {
    auto store = sign_in("ana", "clave de ana");
    using Kind = Question::Kind;
    // The fields a kind does not use stay empty. Only the second question needs
    // procedure_settings, the table closed below, so the other three could have been answered.
    const std::vector<Question> questions = {
        {Kind::Verify, kTree, kApp, "ana", "", ""},
        {Kind::ProcedureSetting, kTree, kApp, "", "", ""},
        {Kind::ControlSetting, kTree, kApp, "", "NOM", "?Button1"},
        {Kind::Verify, "GUA045", kApp, "ana", "", ""},
    };
    auto owner_connection = raw_connect(uri);
    auto* c = owner_connection.get();
    ASSERT_EQ(sqlstate_of(c, "REVOKE SELECT ON kesto.procedure_settings FROM kesto_clerk"), "");
    auto refused = store.answer(questions);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ErrorKind::Denied) << refused.error().message;
    // Asked on the same session while the right is still missing, so it is the failed batch that
    // must leave nothing behind.
    EXPECT_TRUE(store.verify(kTree, kApp, "ana").allowed);
    ASSERT_EQ(sqlstate_of(c, "GRANT SELECT ON kesto.procedure_settings TO kesto_clerk"), "");
    auto answers = store.answer(questions);
    ASSERT_TRUE(answers) << answers.error().message;
    // The answers stand in the order of the questions, each in the field for its kind: verify for
    // a check, setting for a value.
    EXPECT_TRUE((*answers)[0].verify.allowed);
    EXPECT_EQ((*answers)[1].setting, "1");
    EXPECT_EQ((*answers)[2].setting, "1D");
    EXPECT_EQ((*answers)[3].verify.reason, Reason::UserRule);
    EXPECT_FALSE((*answers)[3].verify.allowed);
}

// A refusal that no rule decides says what the asker's rows show: a clerk
// sees only its own and its group's rules, an administrator all of them;
// asked alone or with an opening's other checks. Without the right to run
// those lookups, every check fails closed.
TEST_F(Server, ARefusalWithoutARuleSaysWhatTheAskerMaySee) {
    // This procedure and the application OTRA below are named only in rules of CLK. Ana, in NOM,
    // cannot see those rules, while an administrator can.
    ASSERT_TRUE(owner->grant(kApp, "Otro:Proc", SubjectKind::Group, "CLK", {true}));
    ASSERT_TRUE(owner->grant("OTRA", kTree, SubjectKind::Group, "CLK", {true}));
    auto ana = sign_in("ana", "clave de ana");
    auto admin = sign_in("admin", "clave de admin");
    // The same question can have two right answers: "Otro:Proc" is UnknownProcedure for ana, who
    // sees no rule for it, and NoRule for admin, who sees CLK's. "Kesto:Nada" and "NINGUNA" are in
    // no rule and unknown even to admin.
    struct Case {
        const char* procedure;
        const char* application;
        const char* user;
        RightsStore* store;
        Reason reason;
        const char* allowed; // a procedure the user may run, asked with it
    } cases[] = {
        {"Otro:Proc", kApp, "ana", &ana, Reason::UnknownProcedure, kTree},
        {kTree, "OTRA", "ana", &ana, Reason::UnknownApplication, kTree},
        {"Kesto:Nada", kApp, "ana", &ana, Reason::UnknownProcedure, kTree},
        {"Otro:Proc", kApp, "admin", &admin, Reason::NoRule, "GUA045"},
        {kTree, "OTRA", "admin", &admin, Reason::NoRule, "GUA045"},
        {"Kesto:Nada", "OTRA", "admin", &admin, Reason::UnknownProcedure, "GUA045"},
        {kTree, "NINGUNA", "admin", &admin, Reason::UnknownApplication, "GUA045"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.procedure) + " / " + c.application + " / " + c.user);
        EXPECT_EQ(c.store->verify(c.procedure, c.application, c.user).reason, c.reason);
        // The allowed check goes first, so the batch also shows that a refusal beside it changes
        // neither its answer nor the reason.
        auto together = c.store->answer({{Question::Kind::Verify, c.allowed, kApp, c.user, "", ""},
                                         {Question::Kind::Verify, c.procedure, c.application,
                                          c.user, "", ""}});
        ASSERT_TRUE(together) << together.error().message;
        EXPECT_TRUE((*together)[0].verify.allowed);
        EXPECT_EQ((*together)[1].verify.reason, c.reason);
    }
    auto owner_connection = raw_connect(uri);
    ASSERT_EQ(sqlstate_of(owner_connection.get(), "REVOKE EXECUTE ON FUNCTION "
                                                  "kesto.procedure_has_rules(text, text) FROM "
                                                  "kesto_clerk"),
              "");
    // kTree is a procedure ana's group may run, yet it is refused as well: a lookup that cannot be
    // made gives StoreError and never an allowed check.
    for (const char* procedure : {"Otro:Proc", kTree}) {
        SCOPED_TRACE(procedure);
        auto refused = ana.verify(procedure, kApp, "ana");
        EXPECT_FALSE(refused.allowed);
        EXPECT_EQ(refused.reason, Reason::StoreError);
    }
    ASSERT_EQ(sqlstate_of(owner_connection.get(), "GRANT EXECUTE ON FUNCTION "
                                                  "kesto.procedure_has_rules(text, text) TO "
                                                  "kesto_clerk"),
              "");
    EXPECT_EQ(ana.verify("Otro:Proc", kApp, "ana").reason, Reason::UnknownProcedure);
}

TEST_F(Server, ASessionFailsClosedWhileTheServerIsGoneAndRecoversWhenItIsBack) {
    auto store = sign_in("ana", "clave de ana");
    // Shows that the check passes before the halt, so the refusals below come from the missing
    // server.
    ASSERT_TRUE(store.verify(kTree, kApp, "ana").allowed);
    ASSERT_TRUE(testing::server_control("halt"));
    auto gone = store.verify(kTree, kApp, "ana");
    EXPECT_FALSE(gone.allowed);
    EXPECT_EQ(gone.reason, Reason::StoreError);
    // These calls return a result that can fail, where verify puts the failure in its reason. A
    // missing server must not look like a setting that was never made.
    EXPECT_FALSE(store.procedure_setting(kTree, kApp));
    EXPECT_FALSE(store.control_setting("NOM", "?Button1", kTree, kApp));
    EXPECT_FALSE(store.answer({{Question::Kind::Verify, kTree, kApp, "ana", "", ""}}));
    auto refused = RightsStore::sign_in(uri, "ana", "clave de ana");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ErrorKind::Io) << "an unreachable server is no wrong password";
    EXPECT_FALSE(store.verify(kTree, kApp, "ana").allowed) << "still gone";

    ASSERT_TRUE(testing::server_control("resume"));
    // The store tries the server again by itself (at most once a second).
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto back = store.verify(kTree, kApp, "ana");
    while (!back.allowed && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        back = store.verify(kTree, kApp, "ana");
    }
    EXPECT_TRUE(back.allowed) << back.explanation();
    // The same store object serves again without a new sign-in, for settings as well as checks.
    EXPECT_EQ(store.control_setting("NOM", "?Button1", kTree, kApp).value(), "1D");
}

} // namespace
} // namespace rights
