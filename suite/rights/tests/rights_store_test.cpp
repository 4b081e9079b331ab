// Users, passwords, rules, settings and support requests of the rights store.

#include "suite/rights/rights_store.h"
#include "suite/rights/tests/server_fixture.h"
#include "suite/rights/tests/test_server.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>

namespace rights {
namespace {

using platform::ErrorKind;
using platform::Status;
using test_support::read_file;
using test_support::TempDir;
using testing::Backend;

// Each test of Store and Rules runs on a file and on the test server.
class Store : public testing::EachBackendTest {};

// What only a file has: its bytes and its hashes.
class FileStore : public Store {};

// --- Users and passwords -------------------------------------------------------

TEST_P(Store, AddsFindsChangesAndRemovesUsers) {
    // The arguments are name, group, company and password. The name keeps the spelling it was
    // added with, while lookups ignore case and trailing spaces, so "ANA  " finds "Ana".
    ASSERT_TRUE(s().add_user("Ana", "ADM", "Empresa Uno", "clave"));
    auto ana = s().user("ANA  ");
    ASSERT_TRUE(ana) << ana.error().message;
    EXPECT_EQ(ana->name, "Ana");
    EXPECT_EQ(ana->group, "ADM");
    EXPECT_EQ(ana->company, "Empresa Uno");

    // The same name in another case counts as a duplicate. The company checked further down is
    // still "Empresa Uno", so the refused add did not overwrite the row with its empty company.
    auto again = s().add_user("ana", "X", "", "otra");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind, ErrorKind::Exists);

    // In set_user, std::nullopt leaves a field as it is and an empty string clears it. The two
    // calls change one field each, and the first also shows that the other field survives.
    ASSERT_TRUE(s().set_user("ana", std::string_view("NOM"), std::nullopt));
    EXPECT_EQ(s().user("Ana")->group, "NOM");
    EXPECT_EQ(s().user("Ana")->company, "Empresa Uno");
    ASSERT_TRUE(s().set_user("ana", std::nullopt, std::string_view("")));
    EXPECT_EQ(s().user("Ana")->company, "");

    ASSERT_TRUE(s().add_user("Berta", "NOM", "", "x"));
    auto all = s().users();
    ASSERT_TRUE(all);
    // Two rows, Ana and Berta: the refused "ana" left nothing behind.
    ASSERT_EQ(all->size(), 2u);
    EXPECT_EQ((*all)[0].name, "Ana");

    // Removal matches names as lookup does. Removing the user a second time is NotFound rather
    // than a silent success.
    ASSERT_TRUE(s().remove_user("ANA"));
    EXPECT_EQ(s().user("Ana").error().kind, ErrorKind::NotFound);
    EXPECT_EQ(s().remove_user("ANA").error().kind, ErrorKind::NotFound);
    // Changing a user never creates one: an unknown name is NotFound for the group and for the
    // password alike.
    EXPECT_EQ(s().set_user("nadie", std::string_view("X"), std::nullopt).error().kind,
              ErrorKind::NotFound);
    EXPECT_EQ(s().set_password("nadie", "x").error().kind, ErrorKind::NotFound);
}

TEST_P(Store, RefusesBadUserInput) {
    // Each row breaks one rule: an empty name, a blank one, a control character in the name, an
    // empty group, a group of five characters, an empty password, and a control character in the
    // group. Four characters still fit a group, as 'OR' with its quotes shows in the SQL test
    // below.
    struct Case {
        const char* name;
        const char* group;
        const char* password;
    } cases[] = {
        {"", "ADM", "pw"},      {"   ", "ADM", "pw"}, {"a\nb", "ADM", "pw"}, {"ANA", "", "pw"},
        {"ANA", "ADMIN", "pw"}, {"ANA", "ADM", ""},   {"ANA", "A\tB", "pw"},
    };
    for (const auto& c : cases) {
        auto added = s().add_user(c.name, c.group, "", c.password);
        ASSERT_FALSE(added) << c.name << "/" << c.group;
        EXPECT_EQ(added.error().kind, ErrorKind::Invalid);
        EXPECT_FALSE(added.error().message.empty());
    }
    // None of the seven refusals may leave a row behind.
    EXPECT_TRUE(s().users()->empty());
}

TEST_P(Store, ChecksPasswords) {
    ASSERT_TRUE(s().add_user("ANA", "ADM", "", "Clave-Uno"));
    // A failed check is an ordinary value and not an error, so value() can be read in each of
    // these cases. The name is matched without regard to case, the password exactly.
    EXPECT_EQ(s().authenticate("ana", "Clave-Uno").value(), PasswordCheck::Accepted);
    EXPECT_EQ(s().authenticate("ANA", "clave-uno").value(), PasswordCheck::WrongPassword);
    EXPECT_EQ(s().authenticate("ANA", "").value(), PasswordCheck::WrongPassword);
    // The server does not tell an unknown user from a wrong password.
    EXPECT_EQ(s().authenticate("NADIE", "Clave-Uno").value(),
              on_server() ? PasswordCheck::WrongPassword : PasswordCheck::UnknownUser);
    // check_password reduces the outcome to yes or no, so an unknown user gives false on both
    // backends and the test needs no on_server() branch.
    EXPECT_FALSE(s().check_password("NADIE", "Clave-Uno"));

    // Both passwords are tried after the change, because the old one has to stop working as well
    // as the new one start.
    ASSERT_TRUE(s().set_password("ANA", "Clave-Dos"));
    EXPECT_FALSE(s().check_password("ANA", "Clave-Uno"));
    EXPECT_TRUE(s().check_password("ANA", "Clave-Dos"));
    EXPECT_EQ(s().set_password("ANA", "").error().kind, ErrorKind::Invalid);
}

TEST_P(Store, SignInOpensTheStoreForAUserWithTheRightPassword) {
    ASSERT_TRUE(s().add_user("Ana", "NOM", "01", "Clave-Uno"));
    // sign_in opens a store of its own at the same location, so it must see the user that s() has
    // just written. The store it returns is then used for a lookup.
    auto ana = RightsStore::sign_in(location, "ANA ", "Clave-Uno");
    ASSERT_TRUE(ana) << ana.error().message;
    EXPECT_EQ(ana->user("ana")->group, "NOM");
    // Where authenticate returns a wrong password as a value, sign_in reports it as a Denied
    // error, since there is no store to hand back. An empty password is treated the same way.
    EXPECT_EQ(RightsStore::sign_in(location, "ana", "clave-uno").error().kind, ErrorKind::Denied);
    EXPECT_EQ(RightsStore::sign_in(location, "ana", "").error().kind, ErrorKind::Denied);
    // The server does not tell an unknown user from a wrong password.
    EXPECT_EQ(RightsStore::sign_in(location, "nadie", "Clave-Uno").error().kind,
              on_server() ? ErrorKind::Denied : ErrorKind::NotFound);
}

TEST_P(FileStore, ThePasswordNeverReachesTheFile) {
    // The search below looks only for the ASCII tail "Secreta-8431", so it does not depend on how
    // the ñ is encoded. The changed password only adds a "b" at the end, so one search covers both
    // passwords.
    const std::string password = "Contraseña-Secreta-8431";
    ASSERT_TRUE(s().add_user("ANA", "ADM", "", password));
    ASSERT_TRUE(s().set_password("ANA", password + "b"));
    ASSERT_TRUE(s().add_user("BEA", "ADM", "", password));
    ASSERT_TRUE(s().check_password("BEA", password));

    auto path = dir.file("rights.db");
    // In write-ahead mode SQLite keeps recent commits in the -wal file until a checkpoint, so a
    // search of the database file alone could miss the newest rows.
    for (const auto& file : {path, path + "-wal"}) {
        auto bytes = read_file(file);
        EXPECT_EQ(bytes.find("Secreta-8431"), std::string::npos) << file;
    }
    // A separate connection reads the column directly, because the test is about what is stored
    // and not about what the store's own methods return.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT password_hash FROM users", -1, &st, nullptr);
    int rows = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        std::string hash = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        // rfind with position 0 is a prefix test: it gives 0 only if the text starts with the
        // marker of an encoded Argon2id hash.
        EXPECT_EQ(hash.rfind("$argon2id$", 0), 0u) << hash;
        ++rows;
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    // The count keeps the loop from passing without having looked at a row. ANA and BEA make two;
    // changing ANA's password updated her row and added none.
    EXPECT_EQ(rows, 2);
}

TEST_P(FileStore, TakesOnlyRealHashesForCarriedOverUsers) {
    // Plain text is refused, and so is text with the right prefix but no well-formed hash after
    // it: the prefix alone is not enough.
    EXPECT_EQ(s().add_user_with_hash("ANA", "ADM", "", "clave").error().kind, ErrorKind::Invalid);
    EXPECT_EQ(s().add_user_with_hash("ANA", "ADM", "", "$argon2id$nonsense").error().kind,
              ErrorKind::Invalid);
    ASSERT_TRUE(s().add_user("SRC", "ADM", "", "clave"));
    // Carry SRC's hash over by reading it from the file, as an import would.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dir.file("rights.db").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    // SRC is the only user at this point, as both earlier adds were refused, so the query needs no
    // WHERE.
    sqlite3_prepare_v2(db, "SELECT password_hash FROM users", -1, &st, nullptr);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    // The text is copied into a std::string before sqlite3_finalize, which ends the life of the
    // pointer from sqlite3_column_text.
    std::string hash = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    sqlite3_close(db);
    // The hash made for SRC also works under the name ANA: it depends on the password and not on
    // the user it was made for.
    ASSERT_TRUE(s().add_user_with_hash("ANA", "ADM", "", hash));
    EXPECT_TRUE(s().check_password("ANA", "clave"));

    // A hash of a higher cost than the store's own is damaged: refused when
    // carried over, and never run when found in the file.
    auto costlier = [&](const char* from, const char* to) {
        // Every case starts from a fresh copy of the real hash, so exactly one parameter differs
        // from a hash the store accepts.
        std::string h = hash;
        // The text in "from" must occur in the hash. If it did not, find would give npos and
        // replace would throw std::out_of_range.
        h.replace(h.find(from), std::strlen(from), to);
        return h;
    };
    // One Argon2 parameter is raised at a time: memory, given in KiB, from 64 MiB to 4 GiB, passes
    // from 2 to 4000, and lanes from 1 to 64.
    for (auto [from, to] : {std::pair{"m=65536", "m=4194304"}, std::pair{"t=2", "t=4000"},
                            std::pair{",p=1", ",p=64"}}) {
        SCOPED_TRACE(to);
        std::string h = costlier(from, to);
        EXPECT_EQ(s().add_user_with_hash("BEA", "ADM", "", h).error().kind, ErrorKind::Invalid);
        // The hash just refused for BEA is now put into ANA's row behind the store's back, so that
        // it is met when reading instead of when adding. s() stays open meanwhile and has to see
        // the changed row.
        ASSERT_EQ(sqlite3_open(dir.file("rights.db").c_str(), &db), SQLITE_OK);
        sqlite3_prepare_v2(db, "UPDATE users SET password_hash = ?1 WHERE name = 'ANA'", -1, &st,
                           nullptr);
        sqlite3_bind_text(st, 1, h.c_str(), -1, SQLITE_TRANSIENT);
        ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
        sqlite3_finalize(st);
        sqlite3_close(db);
        auto check = s().authenticate("ANA", "clave");
        // The password "clave" is the one the hash was made from, yet the answer is an error and
        // not WrongPassword: a damaged row must not look like a mistyped password.
        ASSERT_FALSE(check);
        EXPECT_EQ(check.error().kind, ErrorKind::Corrupt);
    }
}

// A name stored before the rule of names held (here written straight into the
// file) can never sign in, and the refusal tells the administrator to rename it.
TEST_P(FileStore, AStoredNameTheSuiteCannotHoldNeverSignsIn) {
    ASSERT_TRUE(s().add_user("BOB", "NOM", "", "Clave-Uno"));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dir.file("rights.db").c_str(), &db), SQLITE_OK);
    // name and name_key are changed together, the key being the upper-case form of the name, so
    // that the lookup below still finds the row. BOB is the only user, hence no WHERE.
    ASSERT_EQ(sqlite3_exec(db, "UPDATE users SET name = 'bob✓', name_key = 'BOB✓'", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    // The password is right, so only the name can be the cause of this answer.
    EXPECT_EQ(s().authenticate("bob✓", "Clave-Uno").value(), PasswordCheck::UnusableName);
    auto r = RightsStore::sign_in(dir.file("rights.db"), "bob✓", "Clave-Uno");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErrorKind::Denied);
    // Characters are counted from one: b, o, b, then ✓ as the fourth, whose code point is U+2713.
    EXPECT_NE(r.error().message.find("U+2713 at character 4"), std::string::npos)
        << r.error().message;
    EXPECT_NE(r.error().message.find("rename the user"), std::string::npos) << r.error().message;
    // Its rights are still there for the administrator to carry over.
    EXPECT_TRUE(s().user("bob✓"));
}

// --- Rules and verify ----------------------------------------------------------

class Rules : public Store {
  protected:
    // The base SetUp runs first because the next line already uses the store. The two procedures
    // mirror each other: for Kesto:TreeApp the group ADM is allowed and BEA refused, for GUA045
    // the group is refused and ANA allowed. CARLOS belongs to a group without rules. NOM is both
    // an application and a group here.
    void SetUp() override {
        Store::SetUp();
        ASSERT_TRUE(s().add_user("ANA", "ADM", "", "pw"));
        ASSERT_TRUE(s().add_user("BEA", "ADM", "", "pw"));
        ASSERT_TRUE(s().add_user("CARLOS", "NOM", "", "pw"));
        // The arguments are application, procedure, kind of subject, subject and rights. The
        // rights come in the order run, add, modify, remove, view only, so this rule allows
        // running, adding and modifying.
        ASSERT_TRUE(s().grant("NOM", "Kesto:TreeApp", SubjectKind::Group, "ADM",
                              {true, true, true, false, false}));
        // A rule whose run is false is a refusal. It is stored like any other rule and is not the
        // same as having no rule.
        ASSERT_TRUE(s().grant("NOM", "Kesto:TreeApp", SubjectKind::User, "BEA", {false}));
        ASSERT_TRUE(s().grant("NOM", "GUA045", SubjectKind::Group, "ADM", {false}));
        ASSERT_TRUE(s().grant("NOM", "GUA045", SubjectKind::User, "ANA",
                              {true, false, false, false, true}));
    }
};

// The user's own rule, if there is one, replaces the group's as a whole. BEA's refusal therefore
// leaves her neither add nor modify, although the rule of ADM grants both.
TEST_P(Rules, VerifyAppliesTheUsersRuleOverTheGroups) {
    // The second row is the first in other case and with padding, and must get the same answer.
    // CARLOS gets NoRule because the application and procedure are known from the rules of others,
    // whereas no rule mentions OTRA or Kesto:Nada, so those are reported as unknown.
    struct Case {
        const char* procedure;
        const char* application;
        const char* user;
        bool allowed;
        Rights flags; // run stands for "allowed"; the rest are the four flags
        Reason reason;
    } cases[] = {
        {"Kesto:TreeApp", "NOM", "ANA", true, {true, true, true, false, false}, Reason::GroupRule},
        {"kesto:treeapp   ",
         "nom         ",
         "ana",
         true,
         {true, true, true, false, false},
         Reason::GroupRule},
        {"Kesto:TreeApp", "NOM", "BEA", false, {}, Reason::UserRule}, // user refusal wins
        {"GUA045", "NOM", "ANA", true, {true, false, false, false, true}, Reason::UserRule},
        {"GUA045", "NOM", "BEA", false, {}, Reason::GroupRule}, // group refusal
        {"Kesto:TreeApp", "NOM", "CARLOS", false, {}, Reason::NoRule},
        {"Kesto:TreeApp", "NOM", "NADIE", false, {}, Reason::UnknownUser},
        {"Kesto:TreeApp", "OTRA", "ANA", false, {}, Reason::UnknownApplication},
        {"Kesto:Nada", "NOM", "ANA", false, {}, Reason::UnknownProcedure},
        {"", "NOM", "ANA", false, {}, Reason::UnknownProcedure},
        {"Kesto:TreeApp", "NOM", "", false, {}, Reason::UnknownUser},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.procedure) + " / " + c.application + " / " + c.user);
        auto v = s().verify(c.procedure, c.application, c.user);
        EXPECT_EQ(v.allowed, c.allowed);
        EXPECT_EQ(v.reason, c.reason);
        // The outer parentheses keep the preprocessor from taking the commas inside the braces as
        // separators of macro arguments.
        EXPECT_EQ((Rights{v.allowed, v.add, v.modify, v.remove, v.view_only}), c.flags);
        EXPECT_FALSE(v.explanation().empty());
        EXPECT_EQ(v.explanation().rfind(c.allowed ? "allowed" : "refused", 0), 0u)
            << v.explanation();
    }
}

TEST_P(Rules, ExplanationNamesTheRuleUsed) {
    // The list in parentheses holds only the granted flags beyond run, which "allowed" already
    // says. ANA has add and modify, so remove and view only are not mentioned. A refusal has no
    // list at all.
    auto v = s().verify("Kesto:TreeApp", "NOM", "ANA");
    EXPECT_EQ(v.explanation(), "allowed by the rule of group \"ADM\" for \"Kesto:TreeApp\" in "
                               "application \"NOM\" (add, modify)");
    v = s().verify("Kesto:TreeApp", "NOM", "BEA");
    EXPECT_EQ(v.explanation(),
              "refused by the rule of user \"BEA\" for \"Kesto:TreeApp\" in application \"NOM\"");
}

// An opening's checks asked together get what each gets asked on its own,
// and so they do inside a caller's transaction.
TEST_P(Rules, AnswerGivesWhatEachCheckGives) {
    using Kind = Question::Kind;
    // These two settings give one procedure question and one control question a value to find.
    // Their counterparts in the list below find none.
    ASSERT_TRUE(s().set_procedure_setting("Kesto:TreeApp", "NOM", "1"));
    ASSERT_TRUE(s().set_control_setting("ADM", "?Button1", "Kesto:TreeApp", "NOM", "1D"));
    // The fields are kind, procedure, application, user, group and control. Those that a kind does
    // not use stay empty: a Verify question has no group, a setting question no user.
    const std::vector<Question> questions = {
        {Kind::Verify, "Kesto:TreeApp", "NOM", "ANA", "", ""},    // the group's rule
        {Kind::Verify, "kesto:treeapp ", "nom", "bea", "", ""},   // the user's refusal
        {Kind::Verify, "GUA045", "NOM", "ANA", "", ""},           // the user's rule
        {Kind::Verify, "Kesto:TreeApp", "NOM", "CARLOS", "", ""}, // no rule
        {Kind::Verify, "Kesto:TreeApp", "NOM", "NADIE", "", ""},  // no such user
        {Kind::Verify, "Kesto:Nada", "NOM", "ANA", "", ""},       // no such procedure
        {Kind::ProcedureSetting, "Kesto:TreeApp", "NOM", "", "", ""},
        {Kind::ProcedureSetting, "GUA045", "NOM", "", "", ""}, // none
        {Kind::ControlSetting, "Kesto:TreeApp", "NOM", "", "adm", "?BUTTON1"},
        {Kind::ControlSetting, "Kesto:TreeApp", "NOM", "", "NOM", "?Button1"}, // none
    };
    auto check = [&](const std::vector<Answer>& answers) {
        // Answers are matched to questions by position, so the sizes must agree before indexing. A
        // failed ASSERT returns from this lambda only, and the test goes on.
        ASSERT_EQ(answers.size(), questions.size());
        for (std::size_t i = 0; i < questions.size(); ++i) {
            const Question& q = questions[i];
            SCOPED_TRACE(q.procedure + " / " + q.user + q.group + " " + q.control);
            const Answer& a = answers[i];
            if (q.kind == Kind::Verify) {
                auto v = s().verify(q.procedure, q.application, q.user);
                EXPECT_EQ(a.verify.reason, v.reason);
                EXPECT_EQ((Rights{a.verify.allowed, a.verify.add, a.verify.modify, a.verify.remove,
                                  a.verify.view_only}),
                          (Rights{v.allowed, v.add, v.modify, v.remove, v.view_only}));
                EXPECT_EQ(a.verify.explanation(), v.explanation());
            } else if (q.kind == Kind::ProcedureSetting) {
                // The star opens the result and leaves an optional, so a question without a
                // setting compares nullopt with nullopt.
                EXPECT_EQ(a.setting, *s().procedure_setting(q.procedure, q.application));
            } else {
                EXPECT_EQ(a.setting,
                          *s().control_setting(q.group, q.control, q.procedure, q.application));
            }
        }
    };
    auto alone = s().answer(questions);
    ASSERT_TRUE(alone) << alone.error().message;
    check(*alone);
    // Fixed values are checked too, because the comparison above would also pass if both ways of
    // asking were wrong alike. Counting from 0, 6 is the procedure setting and 8 the control
    // setting of "adm".
    EXPECT_EQ((*alone)[6].setting, "1");
    EXPECT_EQ((*alone)[8].setting, "1D");
    ASSERT_TRUE(s().transaction([&]() -> Status {
        // EXPECT with an if stands here because ASSERT expands to a plain return, which does not
        // compile in a lambda that returns a Status.
        auto inside = s().answer(questions);
        EXPECT_TRUE(inside);
        if (inside)
            check(*inside);
        return {};
    }));
    // No questions is a valid request and gives an empty list, not an error.
    auto none = s().answer({});
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

// A group's users by name, each with its own rules in the application only.
TEST_P(Rules, GroupMembersComeWithTheirOwnRulesInTheApplication) {
    // Written in lower case and padded, the group must still be ADM, or Alba would be missing from
    // the members below.
    ASSERT_TRUE(s().add_user("Alba", "adm  ", "", "pw"));
    // This rule belongs to another application, so it must not turn up among ANA's rules for NOM.
    ASSERT_TRUE(s().grant("OTRA", "Kesto:TreeApp", SubjectKind::User, "ANA", {true}));
    auto members = s().group_members("Adm", "nom");
    ASSERT_TRUE(members) << members.error().message;
    // Each own rule is flattened to "name:procedure=run". A member without rules, such as Alba,
    // shows up in names but adds nothing to own.
    std::vector<std::string> names, own;
    for (const auto& m : *members) {
        names.push_back(m.name);
        for (const auto& r : m.own_rules)
            own.push_back(m.name + ":" + r.procedure + "=" + (r.rights.run ? "1" : "0"));
    }
    // The order ignores case. Compared by bytes, "ANA" would come before "Alba", since a capital N
    // sorts before a small l.
    EXPECT_EQ(names, (std::vector<std::string>{"Alba", "ANA", "BEA"}));
    // BEA's refusal is listed with 0, and the group's rules are left out.
    EXPECT_EQ(own, (std::vector<std::string>{"ANA:GUA045=1", "BEA:Kesto:TreeApp=0"}));
    // A group that nobody belongs to gives an empty list and not NotFound.
    EXPECT_TRUE(s().group_members("NADIE", "NOM")->empty());
}

TEST_P(Rules, RevokingTheUsersRuleFallsBackToTheGroup) {
    ASSERT_TRUE(s().revoke("nom", "KESTO:TREEAPP", SubjectKind::User, "bea"));
    // With her own refusal gone, BEA gets what ADM has. The reason is checked as well as the
    // answer, to show which rule decided.
    EXPECT_EQ(s().verify("Kesto:TreeApp", "NOM", "BEA").reason, Reason::GroupRule);
    EXPECT_TRUE(s().verify("Kesto:TreeApp", "NOM", "BEA").allowed);
    // The group's rule for the same procedure still exists, but revoke looks only for the kind and
    // subject it was given.
    EXPECT_EQ(s().revoke("NOM", "Kesto:TreeApp", SubjectKind::User, "BEA").error().kind,
              ErrorKind::NotFound);
}

TEST_P(Rules, GrantReplacesTheRuleAndChecksItsInput) {
    // The old rule had add and modify, the new one has remove. Finding add false afterwards shows
    // that the rights are replaced and not merged.
    ASSERT_TRUE(s().grant("NOM", "KESTO:TREEAPP", SubjectKind::Group, "adm",
                          {true, false, false, true, false}));
    auto v = s().verify("Kesto:TreeApp", "NOM", "ANA");
    EXPECT_TRUE(v.remove);
    EXPECT_FALSE(v.add);
    // Still the four rules of SetUp: the other spelling of procedure and group hit the existing
    // rule instead of adding a fifth.
    EXPECT_EQ(s().rules("NOM")->size(), 4u);

    // A user must exist to be given a rule. A group need only be well formed, so ADMIN fails for
    // its five characters, as it does in add_user.
    EXPECT_EQ(s().grant("NOM", "P", SubjectKind::User, "NADIE", {true}).error().kind,
              ErrorKind::NotFound);
    EXPECT_EQ(s().grant("NOM", "P", SubjectKind::Group, "ADMIN", {true}).error().kind,
              ErrorKind::Invalid);
    EXPECT_EQ(s().grant("", "P", SubjectKind::Group, "ADM", {true}).error().kind,
              ErrorKind::Invalid);
    EXPECT_EQ(s().grant("NOM", "", SubjectKind::Group, "ADM", {true}).error().kind,
              ErrorKind::Invalid);
    // Add without run contradicts itself, so it is refused as input; a plain {false} is a valid
    // refusal.
    EXPECT_EQ(s().grant("NOM", "P", SubjectKind::Group, "ADM", {false, true}).error().kind,
              ErrorKind::Invalid);
}

TEST_P(Rules, RemovingAUserRemovesTheirRulesOnly) {
    ASSERT_TRUE(s().remove_user("BEA"));
    ASSERT_TRUE(s().add_user("BEA", "ADM", "", "pw"));
    // A new BEA does not inherit the old one's refusal.
    EXPECT_TRUE(s().verify("Kesto:TreeApp", "NOM", "BEA").allowed);
    // Four rules less BEA's one. Those of ADM and ANA stay, and adding BEA again creates none.
    EXPECT_EQ(s().rules("NOM")->size(), 3u);
}

TEST_P(Rules, EffectiveRulesListWhatAUserMayRun) {
    // For each procedure only the rule that decides is listed, so the four stored rules become two
    // for ANA: her own for GUA045 and the group's for Kesto:TreeApp.
    auto ana = s().effective_rules("ana", "NOM");
    ASSERT_TRUE(ana) << ana.error().message;
    ASSERT_EQ(ana->size(), 2u);
    EXPECT_EQ((*ana)[0].procedure, "GUA045");
    EXPECT_EQ((*ana)[0].kind, SubjectKind::User);
    EXPECT_TRUE((*ana)[0].rights.run);
    EXPECT_EQ((*ana)[1].procedure, "Kesto:TreeApp");
    EXPECT_EQ((*ana)[1].kind, SubjectKind::Group);

    // Refusals are listed as well. BEA has one from her group for GUA045 and one of her own for
    // Kesto:TreeApp.
    auto bea = s().effective_rules("BEA", "NOM");
    ASSERT_TRUE(bea);
    ASSERT_EQ(bea->size(), 2u);
    EXPECT_FALSE((*bea)[0].rights.run);
    EXPECT_FALSE((*bea)[1].rights.run);

    // An unknown user is an error, while a known user without rules in the application gets an
    // empty list.
    EXPECT_EQ(s().effective_rules("NADIE", "NOM").error().kind, ErrorKind::NotFound);
    EXPECT_TRUE(s().effective_rules("ANA", "OTRA")->empty());
}

TEST_P(Rules, ExplainGathersEverythingThatBears) {
    ASSERT_TRUE(s().set_procedure_setting("Kesto:TreeApp", "NOM", "1"));
    ASSERT_TRUE(s().set_control_setting("ADM", "?Button1", "Kesto:TreeApp", "NOM", "1D"));
    // The control's setting is looked up under the user's group, here ADM. The control name comes
    // back as it was asked, though the setting was stored under "?Button1".
    auto e = s().explain("Kesto:TreeApp", "NOM", "BEA", std::string_view("?BUTTON1"));
    ASSERT_TRUE(e) << e.error().message;
    ASSERT_TRUE(e->user);
    EXPECT_EQ(e->user->group, "ADM");
    // Both rules are returned although only the user's decides, so a caller can show what the
    // refusal overrides.
    ASSERT_TRUE(e->user_rule);
    EXPECT_FALSE(e->user_rule->rights.run);
    ASSERT_TRUE(e->group_rule);
    EXPECT_TRUE(e->group_rule->rights.run);
    EXPECT_EQ(e->verdict.reason, Reason::UserRule);
    EXPECT_EQ(e->procedure_setting, "1");
    EXPECT_EQ(e->control, "?BUTTON1");
    EXPECT_EQ(e->control_setting, "1D");

    // Unlike effective_rules, explain succeeds for an unknown user: the user stays empty and the
    // verdict carries the reason.
    auto unknown = s().explain("Kesto:TreeApp", "NOM", "NADIE");
    ASSERT_TRUE(unknown);
    EXPECT_FALSE(unknown->user);
    EXPECT_EQ(unknown->verdict.reason, Reason::UnknownUser);
}

TEST_P(Rules, ATransactionKeepsAllOrNothing) {
    // The first grant succeeds and the second fails, as there is no user NADIE. Returning that
    // failure from the callback is what undoes the first grant.
    auto failed = s().transaction([&]() -> Status {
        if (auto g = s().grant("NOM", "Nuevo", SubjectKind::Group, "ADM", {true}); !g)
            return g;
        return s().grant("NOM", "Nuevo", SubjectKind::User, "NADIE", {true});
    });
    EXPECT_FALSE(failed);
    EXPECT_EQ(s().rule("NOM", "Nuevo", SubjectKind::Group, "ADM").error().kind,
              ErrorKind::NotFound);

    // The same first grant on its own is kept, so its absence above came from the rollback and not
    // from the grant.
    ASSERT_TRUE(s().transaction(
        [&]() -> Status { return s().grant("NOM", "Nuevo", SubjectKind::Group, "ADM", {true}); }));
    EXPECT_TRUE(s().rule("NOM", "Nuevo", SubjectKind::Group, "ADM"));
}

// --- Names that look like SQL ------------------------------------------------------

TEST_P(Store, NamesThatLookLikeSqlAreJustText) {
    const std::string hostile[] = {
        "x'); DROP TABLE rules;--",
        "' OR '1'='1",
        "\"; DELETE FROM users; --",
        "a%_\\",
    };
    // Groups need strings of their own, as the ones above are longer than the four characters a
    // group can hold.
    const std::string groups[] = {"';--", "'OR'", "\"--", "%_"};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(hostile[i]);
        const std::string procedure = hostile[i].substr(0, 25);
        const std::string control = "?" + hostile[i];
        ASSERT_TRUE(s().add_user(hostile[i], groups[i], hostile[i], "pw"));
        // The application is cut to 12 characters, which turns the first string into "x'); DROP
        // TA". The quote that could end an SQL literal is still in it.
        ASSERT_TRUE(s().grant(hostile[i].substr(0, 12), procedure, SubjectKind::User, hostile[i],
                              {true, true}));
        ASSERT_TRUE(s().grant("NOM", procedure, SubjectKind::Group, groups[i], {true}));
        ASSERT_TRUE(s().set_procedure_setting(procedure, "NOM", "1"));
        ASSERT_TRUE(s().set_control_setting(groups[i], control, procedure, "NOM", "1D"));

        auto u = s().user(hostile[i]);
        ASSERT_TRUE(u);
        EXPECT_EQ(u->name, hostile[i]);
        EXPECT_EQ(u->group, groups[i]);
        EXPECT_EQ(u->company, hostile[i]);
        auto v = s().verify(procedure, hostile[i].substr(0, 12), hostile[i]);
        EXPECT_TRUE(v.allowed && v.add) << v.explanation();
        EXPECT_EQ(s().procedure_setting(procedure, "NOM").value(), "1");
        EXPECT_EQ(s().control_setting(groups[i], control, procedure, "NOM").value(), "1D");
        // Each round uses a different group, so filtering by group leaves exactly one setting, at
        // index 0.
        EXPECT_EQ(
            s().control_settings(procedure, "NOM", std::string_view(groups[i]))->at(0).control,
            control);
    }
    // Four rounds add one user and two rules each. Full counts at the end also show that neither
    // the DROP nor the DELETE was run as SQL.
    EXPECT_EQ(s().users()->size(), 4u);
    EXPECT_EQ(s().rules()->size(), 8u);
    // A name that would widen a query matches nothing but itself.
    EXPECT_EQ(s().verify("' OR '1'='1", "NOM", "' OR 1=1 --").reason, Reason::UnknownUser);
    // The user here is the second string and does exist, so the answer turns on the procedure: "%"
    // must not act as a LIKE wildcard and match every stored one.
    EXPECT_EQ(s().verify("%", "NOM", "' OR '1'='1").reason, Reason::UnknownProcedure);
    EXPECT_EQ(s().procedure_setting("%", "NOM").value(), std::nullopt);
}

// --- Settings ------------------------------------------------------------------

TEST_P(Store, ProcedureSettings) {
    // No setting is a success without a value; an error would mean that the question itself
    // failed.
    EXPECT_EQ(s().procedure_setting("Kesto:TreeApp", "NOM").value(), std::nullopt);
    ASSERT_TRUE(s().set_procedure_setting("Kesto:TreeApp", "NOM", "1"));
    EXPECT_EQ(s().procedure_setting("KESTO:TREEAPP  ", "nom         ").value(), "1");
    EXPECT_EQ(s().procedure_setting("Kesto:TreeApp", "OTRA").value(), std::nullopt);
    // Writing under another spelling replaces the value and the stored spelling alike, which is
    // why the list below has one entry, in lower case.
    ASSERT_TRUE(s().set_procedure_setting("kesto:treeapp", "NOM", "0"));
    EXPECT_EQ(s().procedure_setting("Kesto:TreeApp", "NOM").value(), "0");
    auto all = s().procedure_settings();
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 1u);
    EXPECT_EQ((*all)[0].procedure, "kesto:treeapp");

    // An empty value does not stand for removal; that is what clear_procedure_setting is for.
    // Control characters such as a line end are refused too.
    EXPECT_EQ(s().set_procedure_setting("Kesto:TreeApp", "NOM", "").error().kind,
              ErrorKind::Invalid);
    EXPECT_EQ(s().set_procedure_setting("Kesto:TreeApp", "NOM", "1\n").error().kind,
              ErrorKind::Invalid);
    ASSERT_TRUE(s().clear_procedure_setting("Kesto:TreeApp", "NOM"));
    EXPECT_EQ(s().procedure_setting("Kesto:TreeApp", "NOM").value(), std::nullopt);
    // Clearing what is already gone is NotFound, although reading it is no error.
    EXPECT_EQ(s().clear_procedure_setting("Kesto:TreeApp", "NOM").error().kind,
              ErrorKind::NotFound);
}

TEST_P(Store, ControlSettings) {
    const char* kProc = "Kesto:TreeApp";
    for (const char* control : {"?Button1", "?Button7", "?loc:find"})
        ASSERT_TRUE(s().set_control_setting("ADM", control, kProc, "NOM", "1D"));
    // The group is part of the key: the same control has one setting for ADM and another for NOM.
    ASSERT_TRUE(s().set_control_setting("NOM", "?Button1", kProc, "NOM", "2X"));
    // This names the same group and control as the "?Button7" written in the loop, so it changes
    // that setting from "1D" to "1" and adds none.
    ASSERT_TRUE(s().set_control_setting("adm ", "?BUTTON7", kProc, "NOM", "1"));

    EXPECT_EQ(s().control_setting("ADM", "?button1", "KESTO:TREEAPP", "NOM").value(), "1D");
    EXPECT_EQ(s().control_setting("ADM", "?Button7", kProc, "NOM").value(), "1");
    EXPECT_EQ(s().control_setting("NOM", "?Button1", kProc, "NOM").value(), "2X");
    EXPECT_EQ(s().control_setting("NOM", "?Button7", kProc, "NOM").value(), std::nullopt);
    EXPECT_EQ(s().control_setting("ADM", "?Button1", kProc, "OTRA").value(), std::nullopt);

    auto adm = s().control_settings(kProc, "NOM", std::string_view("ADM"));
    ASSERT_TRUE(adm);
    ASSERT_EQ(adm->size(), 3u);
    EXPECT_EQ((*adm)[0].control, "?Button1");
    EXPECT_EQ((*adm)[1].control, "?BUTTON7"); // the spelling last written
    EXPECT_EQ((*adm)[2].control, "?loc:find");
    // Without a group the list covers all of them: three settings of ADM and one of NOM.
    EXPECT_EQ(s().control_settings(kProc, "NOM")->size(), 4u);

    // Too short, too long, a control character and a letter outside ASCII. In UTF-8 "ñ" takes two
    // bytes, so a limit on the length in bytes alone would let it through.
    for (const char* bad : {"", "123", "\t", "ñ"})
        EXPECT_EQ(s().set_control_setting("ADM", "?Button1", kProc, "NOM", bad).error().kind,
                  ErrorKind::Invalid)
            << bad;
    ASSERT_TRUE(s().clear_control_setting("ADM", "?Button1", kProc, "NOM"));
    EXPECT_EQ(s().control_setting("ADM", "?Button1", kProc, "NOM").value(), std::nullopt);
    EXPECT_EQ(s().clear_control_setting("ADM", "?Button1", kProc, "NOM").error().kind,
              ErrorKind::NotFound);
}

// --- Support requests ----------------------------------------------------------------

TEST_P(Store, RecordsSupportRequestsInOrder) {
    // The second of slack allows for a stored time that is coarser than the clock; without it a
    // time cut to whole seconds could fall before this one.
    auto before = std::chrono::system_clock::now() - std::chrono::seconds(1);
    auto first =
        s().add_support_request("Kesto:TreeApp", "KESTO", "NOM         ", "ANA", "Kesto_TreeApp");
    ASSERT_TRUE(first) << first.error().message;
    ASSERT_TRUE(s().add_support_request("Brok:BrwPSAD", "VORAN", "NOM", "BEA"));
    auto list = s().support_requests();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    const auto& r = (*list)[0];
    // The id returned when adding is the one the list carries, which is how later calls name a
    // request.
    EXPECT_EQ(r.id, *first);
    EXPECT_EQ(r.procedure, "Kesto:TreeApp");
    EXPECT_EQ(r.module, "KESTO");
    // The application was given padded to 12 characters and is stored without the padding.
    EXPECT_EQ(r.application, "NOM");
    EXPECT_EQ(r.user, "ANA");
    EXPECT_EQ(r.topic, "Kesto_TreeApp");
    EXPECT_GE(r.time, before);
    EXPECT_LE(r.time, std::chrono::system_clock::now());
    EXPECT_EQ((*list)[1].user, "BEA");
    // A control character makes the request fail, but a topic of 100 characters does not.
    EXPECT_FALSE(s().add_support_request("P\n", "KESTO", "NOM", "ANA"));
    EXPECT_TRUE(s().add_support_request("P", "KESTO", "NOM", "ANA", std::string(100, 't')));
}

TEST_P(Store, SupportRequestsTakeACommentAndAreClosedOnce) {
    auto id = s().add_support_request("Kesto:TreeApp", "KESTO", "NOM", "ANA");
    ASSERT_TRUE(id);
    auto other = s().add_support_request("Kesto:TreeApp", "KESTO", "NOM", "BEA");
    ASSERT_TRUE(other);
    // The spaces at the end are dropped when stored, as the comparison further down shows.
    ASSERT_TRUE(s().set_support_comment(*id, "La búsqueda no encuentra Registro  "));
    EXPECT_EQ(s().set_support_comment(*id, "dos\nlíneas").error().kind, ErrorKind::Invalid);
    // 256 characters are too many for a comment, and a line break is refused as well: a comment is
    // one line.
    EXPECT_EQ(s().set_support_comment(*id, std::string(256, 'x')).error().kind, ErrorKind::Invalid);
    // The second request has the highest id so far, so the next number belongs to no request.
    EXPECT_EQ(s().set_support_comment(*other + 1, "x").error().kind, ErrorKind::NotFound);

    auto before = std::chrono::system_clock::now() - std::chrono::seconds(1);
    ASSERT_TRUE(s().close_support_request(*id));
    // The time is copied out of a temporary list, to be compared after the second close.
    auto first_close = (*s().support_requests())[0].closed;
    ASSERT_TRUE(first_close);
    EXPECT_GE(*first_close, before);
    ASSERT_TRUE(s().close_support_request(*id)) << "closing again is no failure";
    EXPECT_EQ(s().close_support_request(*other + 1).error().kind, ErrorKind::NotFound);

    auto list = s().support_requests();
    ASSERT_TRUE(list);
    EXPECT_EQ((*list)[0].comment, "La búsqueda no encuentra Registro");
    // Closing again succeeds but keeps the first closing time.
    EXPECT_EQ((*list)[0].closed, first_close);
    // The second request has neither comment nor closing time, so both calls touched only the id
    // they were given.
    EXPECT_EQ((*list)[1].comment, "");
    EXPECT_FALSE((*list)[1].closed);
}

TEST_P(Store, SupportRequestsKeepAScriptUpToItsLimit) {
    auto id = s().add_support_request("Kesto:TreeApp", "KESTO", "NOM", "ANA");
    ASSERT_TRUE(id);
    EXPECT_EQ(*s().support_script(*id), "") << "none until one is attached";
    // A script may hold several lines, quotes and letters outside ASCII, and must come back byte
    // for byte.
    const std::string script = "open\ntype LOC:FIND \"año\"\nkey Alt+F11\n";
    ASSERT_TRUE(s().set_support_script(*id, script));
    EXPECT_EQ(*s().support_script(*id), script);
    // Exactly the limit is accepted; one character more is refused in the cases below.
    const std::string full(rights::kSupportScriptLimit, 'x');
    ASSERT_TRUE(s().set_support_script(*id, full));
    EXPECT_EQ(s().support_script(*id)->size(), full.size());
    struct Case {
        const char* name;
        std::string script;
    };
    // The byte 0xFF occurs nowhere in valid UTF-8. The last case passes the length 3 explicitly,
    // because a std::string built from the literal alone would stop at the NUL and hold just "a".
    for (const auto& c : {Case{"over the limit", full + "x"}, Case{"not UTF-8", "a\xff"},
                          Case{"a NUL byte", std::string("a\0b", 3)}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(s().set_support_script(*id, c.script).error().kind, ErrorKind::Invalid);
    }
    EXPECT_EQ(s().support_script(*id)->size(), full.size()) << "a refused script changes nothing";
    // An empty script is valid and takes the attached one away, leaving the request as it was at
    // the start.
    ASSERT_TRUE(s().set_support_script(*id, ""));
    EXPECT_EQ(*s().support_script(*id), "");
    EXPECT_EQ(s().set_support_script(*id + 1, "x").error().kind, ErrorKind::NotFound);
    EXPECT_EQ(s().support_script(*id + 1).error().kind, ErrorKind::NotFound);
}

// --- Groups --------------------------------------------------------------------------

TEST_P(Store, GroupsAreThoseOfUsersRulesAndControlSettings) {
    // Groups are not created on their own: a new store has none, and they appear as users, rules
    // and control settings name them.
    EXPECT_TRUE(s().groups()->empty());
    ASSERT_TRUE(s().add_user("ana", "NOM", "", "x"));
    // "nom" and "NOM" are one group, so the list below has it once.
    ASSERT_TRUE(s().add_user("bea", "nom", "", "x"));
    ASSERT_TRUE(s().grant("KESTO", "Kesto:TreeApp", SubjectKind::Group, "ADM", {true}));
    // The subject of this rule is a user, so "ana" must not be taken for a group.
    ASSERT_TRUE(s().grant("KESTO", "Kesto:TreeApp", SubjectKind::User, "ana", {true}));
    ASSERT_TRUE(s().set_control_setting("CLK", "?Button1", "Kesto:TreeApp", "KESTO", "1"));
    auto groups = s().groups();
    ASSERT_TRUE(groups) << groups.error().message;
    // ADM comes from the rule, CLK from the control setting and NOM from the users. The
    // application KESTO is not among them.
    EXPECT_EQ(*groups, (std::vector<std::string>{"ADM", "CLK", "NOM"}));
}

// Turns the backend into a readable part of the test's name, where gtest would otherwise put a
// running number.
auto backend_name = [](const ::testing::TestParamInfo<Backend>& info) {
    return testing::backend_name(info.param);
};
// gtest runs a parameterized suite only where it is instantiated, and deriving from Store does not
// pass this on, so Rules and FileStore need lines of their own. A new suite needs the same.
INSTANTIATE_TEST_SUITE_P(File, Store, ::testing::Values(Backend::File), backend_name);
INSTANTIATE_TEST_SUITE_P(Server, Store, ::testing::Values(Backend::Server), backend_name);
INSTANTIATE_TEST_SUITE_P(File, Rules, ::testing::Values(Backend::File), backend_name);
INSTANTIATE_TEST_SUITE_P(Server, Rules, ::testing::Values(Backend::Server), backend_name);
// No Server line here: these tests open rights.db directly, which only the file backend has.
INSTANTIATE_TEST_SUITE_P(File, FileStore, ::testing::Values(Backend::File), backend_name);

} // namespace
} // namespace rights
