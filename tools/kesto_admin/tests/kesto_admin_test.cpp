// kesto-admin as an administrator uses it: the real binary, run in its own
// session (no controlling terminal) on a store in a fresh folder.

#include "suite/rights/rights_store.h"
#include "tests/support/temp_dir.h"
#include "tools/kesto_admin/tests/admin_runner.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sqlite3.h>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Each test runs the program one or more times and judges it by its exit code, its two outputs and
// what is left on disk. In these tests 0 means done or yes, 1 a refusal or something that is not
// there, 2 a bad command line or input, and 3 a store that cannot be used. Commands share nothing
// but the store file, so the order of the calls in a test is its state. Situations that commands
// cannot make are set up through SQLite or rights::RightsStore directly, at times with that second
// connection held open to play another program. The language test replays one long session under
// several locales.
extern char** environ;

namespace {

using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

using admin_test::describe;
using admin_test::kesto_admin;
using admin_test::one_error_line;
using admin_test::Outcome;

// Gives every test its own store with one user, ANA of group ADM at Empresa Uno, whose password is
// Clave-De-Ana-77. Many expected texts and counts below rest on exactly this start, down to the
// single history entry that adding her leaves.
class Admin : public ::testing::Test {
  protected:
    // A fatal failure here makes GoogleTest skip the test's body, so no test runs on a store that
    // was only half prepared.
    void SetUp() override {
        store = dir.file("rights.db");
        ASSERT_EQ(run({"init"}).code, 0);
        ASSERT_EQ(run({"user", "add", "ANA", "--group", "ADM", "--company", "Empresa Uno",
                       "--password-stdin"},
                      "Clave-De-Ana-77\n")
                      .code,
                  0);
    }

    // The store option goes in front of the command, so a test's words follow it unchanged; with
    // no words at all the program sees just the option and answers "no command given". HOME points
    // into the fresh folder to keep the home of whoever runs the tests out of it. LANGUAGE is not
    // set, so the runner's English applies.
    Outcome run(std::vector<std::string> args, const std::string& input = "") {
        args.insert(args.begin(), {"--store", store});
        return kesto_admin(args, input, {{"HOME", dir.path().string()}});
    }

    TempDir dir;
    std::string store;
};

// One long scenario in which every step builds on the store left by the steps before it. Moving or
// removing a command changes the tables expected further down.
TEST_F(Admin, ASessionOfAnAdministrator) {
    auto r =
        run({"grant", "--group", "ADM", "--app", "NOM", "Kesto:TreeApp", "--flags", "adi,mod"});
    ASSERT_EQ(r.code, 0) << describe(r);
    EXPECT_EQ(r.out, "group \"ADM\", \"Kesto:TreeApp\" in application \"NOM\": run, adi, mod\n");
    // The user is written "ana" here and "ANA" in the next command, and both rules reach the same
    // user: user names match whatever their case. The flag is also given in the --flags=VALUE
    // form, where the first grant used two words.
    ASSERT_EQ(run({"grant", "--user", "ana", "--app", "NOM", "GUA045", "--flags=veronly"}).code, 0);
    // The user is refused a procedure that her group is granted in the next command. This pair is
    // what explain has to untangle below, and it shows that a user's own rule wins over the
    // group's, whichever was written first.
    ASSERT_EQ(run({"grant", "--user", "ANA", "--app", "NOM", "Brok:BrwPSAD", "--deny"}).code, 0);
    ASSERT_EQ(run({"grant", "--group", "ADM", "--app", "NOM", "Brok:BrwPSAD"}).code, 0);
    // One spelling per procedure: the first one written.
    r = run({"grant", "--group", "NOM", "--app", "NOM", "BROK:brwpsad"});
    EXPECT_EQ(r.out, "group \"NOM\", \"Brok:BrwPSAD\" in application \"NOM\": run\n");

    r = run({"can", "ANA", "--app", "NOM"});
    ASSERT_EQ(r.code, 0) << describe(r);
    // Brok:BrwPSAD is absent although group ADM may run it, because ANA's own refusal comes first.
    // "run" is listed beside adi and mod although the grant named just those two flags: a rule
    // that allows anything allows running.
    EXPECT_EQ(r.out, "GUA045         run, veronly   (rule of user \"ANA\")\n"
                     "Kesto:TreeApp  run, adi, mod  (rule of group \"ADM\")\n");

    r = run({"explain", "ANA", "Brok:BrwPSAD", "--app", "NOM"});
    // The exit code carries the answer, so a script can ask without reading the text: 1 is
    // "refused" here, and the explanation still goes to standard output.
    EXPECT_EQ(r.code, 1) << describe(r);
    EXPECT_NE(r.out.find("rule of the user: refused"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("the user's own rule overrides it"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("refused by the rule of user \"ANA\""), std::string::npos) << r.out;

    ASSERT_EQ(run({"spr", "--app", "NOM", "Kesto:TreeApp", "1"}).code, 0);
    // With a value spr stores the setting, without one it prints it. Application and procedure are
    // typed in another case than when they were stored and still find it.
    r = run({"spr", "--app", "nom", "KESTO:TREEAPP"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "1\n");
    ASSERT_EQ(
        run({"scc", "--app", "NOM", "--group", "ADM", "Kesto:TreeApp", "?Button1", "1D"}).code, 0);
    ASSERT_EQ(
        run({"scc", "--app", "NOM", "--group", "ADM", "Kesto:TreeApp", "?loc:find", "1"}).code, 0);
    // The long name of a setting is accepted in place of its code, also in capitals. It is stored
    // as the code, so the listing of all procedures below shows "2D" followed by the name.
    ASSERT_EQ(
        run({"scc", "--app", "NOM", "--group", "NOM", "P", "?B", "Disabled-With-Request-2"}).code,
        0);
    r = run({"scc", "--app", "NOM", "Kesto:TreeApp"});
    // The setting of procedure P, made for group NOM, must not appear when one procedure is named.
    // The column widths follow the contents, so a longer control name in the setup would change
    // this text.
    EXPECT_EQ(r.out, "GROUP  CONTROL    SETTING\n"
                     "ADM    ?Button1   \"1D\" (disabled)\n"
                     "ADM    ?loc:find  \"1\" (hidden)\n");
    // Without a procedure: every procedure's control settings.
    r = run({"scc", "--app", "NOM"});
    EXPECT_EQ(r.code, 0) << describe(r);
    EXPECT_EQ(r.out, "PROCEDURE      GROUP  CONTROL    SETTING\n"
                     "Kesto:TreeApp  ADM    ?Button1   \"1D\" (disabled)\n"
                     "Kesto:TreeApp  ADM    ?loc:find  \"1\" (hidden)\n"
                     "P              NOM    ?B         \"2D\" (disabled-with-request-2)\n");

    // The control is typed as ?BUTTON1 but was stored as ?Button1. It is found all the same, and
    // the answer repeats it as typed, while the procedure is shown with its stored spelling.
    r = run({"explain", "ANA", "Kesto:TreeApp", "?BUTTON1", "--app", "NOM"});
    EXPECT_EQ(r.code, 0) << describe(r);
    EXPECT_EQ(r.out, "user \"ANA\" is in group \"ADM\"\n"
                     "rule of the user: none\n"
                     "rule of group \"ADM\": run, adi, mod\n"
                     "allowed by the rule of group \"ADM\" for \"Kesto:TreeApp\" in application "
                     "\"NOM\" (add, modify)\n"
                     "procedure setting: \"1\" (rights apply to its entries and controls)\n"
                     "control \"?BUTTON1\": setting \"1D\" for group \"ADM\"; the control is "
                     "disabled\n");

    // This was the one rule that Kesto:TreeApp had. With none left the procedure is refused, and
    // the reason given is that it has no rules, not that some rule refuses it; the procedure and
    // control settings stored above grant nothing by themselves.
    ASSERT_EQ(run({"revoke", "--group", "ADM", "--app", "NOM", "Kesto:TreeApp"}).code, 0);
    r = run({"explain", "ANA", "Kesto:TreeApp", "--app", "NOM"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find("refused: procedure \"Kesto:TreeApp\" has no rules"), std::string::npos)
        << r.out;

    r = run({"user", "list"});
    EXPECT_EQ(r.out, "USER  GROUP  COMPANY      FAILED SIGN-INS\nANA   ADM    Empresa Uno  0\n");
    // Moving ANA to NOM takes the rules of ADM away from her at once. NOM may run Brok:BrwPSAD,
    // but her own refusal still overrides that, so GUA045, a rule of her own, is all that remains.
    ASSERT_EQ(run({"user", "set", "ANA", "--group", "NOM"}).code, 0);
    r = run({"can", "ANA", "--app", "NOM"});
    EXPECT_EQ(r.out, "GUA045  run, veronly  (rule of user \"ANA\")\n");
    // Removing a user removes the user's rules with it: ANA's GUA045 and her refusal of
    // Brok:BrwPSAD are gone from the list, and the rules of the two groups stay. A user added
    // later under the same name therefore inherits nothing.
    ASSERT_EQ(run({"user", "remove", "ANA"}).code, 0);
    EXPECT_EQ(run({"rules"}).out, "APPLICATION  PROCEDURE     RULE OF      RIGHTS\n"
                                  "NOM          Brok:BrwPSAD  group \"ADM\"  run\n"
                                  "NOM          Brok:BrwPSAD  group \"NOM\"  run\n");
}

// The newline that ends the input is not part of the password: the fixture and these checks all
// send one, and they agree.
TEST_F(Admin, PasswordsComeFromStandardInputAndStayOutOfTheStore) {
    auto r = run({"user", "check", "ANA", "--password-stdin"}, "Clave-De-Ana-77\n");
    EXPECT_EQ(r.code, 0) << describe(r);
    // Differs from the right password in case alone. User names are matched without regard to
    // case, passwords are not.
    r = run({"user", "check", "ANA", "--password-stdin"}, "clave-de-ana-77\n");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "kesto-admin: wrong password for user \"ANA\"\n");
    r = run({"user", "check", "NADIE", "--password-stdin"}, "x\n");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "kesto-admin: there is no user \"NADIE\"\n");

    // Setting a password needs no proof of the old one: the single input line is the new password.
    // The two checks after it show that the new one works and the old one stopped working.
    ASSERT_EQ(run({"user", "passwd", "ANA", "--password-stdin"}, "Otra-Clave-99\n").code, 0);
    EXPECT_EQ(run({"user", "check", "ANA", "--password-stdin"}, "Otra-Clave-99\n").code, 0);
    EXPECT_EQ(run({"user", "check", "ANA", "--password-stdin"}, "Clave-De-Ana-77\n").code, 1);

    // The write-ahead file is searched as well, because in SQLite's WAL mode recent changes can
    // sit there before they reach the main file. The digits are left off the searched text, so a
    // password cut short would be found too.
    for (const auto& file : {store, store + "-wal"}) {
        auto bytes = read_file(file);
        EXPECT_EQ(bytes.find("Clave-De-Ana"), std::string::npos);
        EXPECT_EQ(bytes.find("Otra-Clave"), std::string::npos);
    }
}

// Failed checks count like failed sign-ins: shown in the list, a locked
// user refused until unlocked.
TEST_F(Admin, FailedSignInsAreListedAndALockedUserIsUnlocked) {
    // One wrong password counts as one failed sign-in, which the list shows in its last column.
    EXPECT_EQ(run({"user", "check", "ANA", "--password-stdin"}, "mala\n").code, 1);
    EXPECT_EQ(run({"user", "list"}).out,
              "USER  GROUP  COMPANY      FAILED SIGN-INS\nANA   ADM    Empresa Uno  1\n");
    // The count is written straight into the table, which saves a hundred failing runs of the
    // program. The connection is closed before the next command, so it cannot stand in that
    // command's way.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(store.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "UPDATE users SET failed_sign_ins = 100, last_failed_sign_in = 0",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    EXPECT_NE(run({"user", "list"}).out.find("ANA   ADM    Empresa Uno  100 (locked)"),
              std::string::npos);
    // The right password is sent on purpose: a locked user is refused even so, and the message
    // names the command that ends the lock.
    auto r = run({"user", "check", "ANA", "--password-stdin"}, "Clave-De-Ana-77\n");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "kesto-admin: user \"ANA\" is locked after 100 failed sign-ins in a row; "
                     "kesto-admin user unlock \"ANA\" lets the user sign in again\n");
    // Unlocking must clear what locked the user, as the right password is accepted straight after.
    // The name is again matched without regard to case, and a name that no user has gives 1.
    r = run({"user", "unlock", "ana"});
    EXPECT_EQ(r.code, 0) << describe(r);
    EXPECT_EQ(run({"user", "check", "ANA", "--password-stdin"}, "Clave-De-Ana-77\n").code, 0);
    EXPECT_EQ(run({"user", "unlock", "NADIE"}).code, 1);
}

// Every bad input: its exit code and one clear line on standard error.
TEST_F(Admin, BadInputIsRefusedWithOneClearLine) {
    // SAYS is a part of the error line, not all of it. CODE separates two kinds of refusal: 2 when
    // the command line or the input is wrong in itself, such as a group of five letters, and 1
    // when it is well formed but the store says no, such as an unknown user or a rule that is not
    // there.
    struct Case {
        std::vector<std::string> args;
        std::string input;
        int code;
        const char* says;
    } cases[] = {
        {{}, "", 2, "no command given"},
        {{"frobnicate"}, "", 2, "unknown command \"frobnicate\""},
        {{"grant", "--app", "NOM", "P"}, "", 2, "needs either --user or --group"},
        {{"grant", "--user", "ANA", "--group", "ADM", "--app", "NOM", "P"},
         "",
         2,
         "--user excludes --group"},
        {{"grant", "--group", "ADM", "P"}, "", 2, "needs --app"},
        // A missing word is named.
        {{"grant", "--group", "ADM", "--app", "NOM"}, "", 2, "PROCEDURE is required"},
        {{"user", "add", "--group", "NOM"}, "", 2, "NAME is required"},
        {{"explain", "ANA", "--app", "NOM"}, "", 2, "PROCEDURE is required"},
        {{"support", "close"}, "", 2, "N is required"},
        {{"grant", "--group", "ADM", "--app", "NOM", "P", "Q"}, "", 2, "unexpected argument \"Q\""},
        {{"grant", "--group", "ADM", "--app", "NOM", "P", "--flags", "adi,xyz"},
         "",
         2,
         "unknown flag \"xyz\""},
        {{"grant", "--group", "ADM", "--app", "NOM", "P", "--deny", "--flags", "adi"},
         "",
         2,
         "--flags excludes --deny"},
        {{"grant", "--group", "ADMIN", "--app", "NOM", "P"}, "", 2, "longer than 4 characters"},
        {{"grant", "--user", "NADIE", "--app", "NOM", "P"}, "", 1, "there is no user \"NADIE\""},
        {{"grant", "--group", "ADM", "--group", "NOM", "--app", "NOM", "P"},
         "",
         2,
         "--group: At Most 1 required but received 2"},
        {{"revoke", "--group", "ADM", "--app", "NOM", "P"}, "", 1, "has no rule"},
        {{"user", "add", "BEA", "--group", "ADM", "--password", "secreta"},
         "",
         2,
         "unknown option --password"},
        {{"user", "add", "BEA", "--group", "ADM", "--password=secreta"},
         "",
         2,
         "unknown option --password (see"},
        {{"user", "add", "BEA", "--password-stdin"}, "x\n", 2, "needs --group"},
        {{"user", "add", "ANA", "--group", "ADM", "--password-stdin"}, "x\n", 1, "already exists"},
        {{"user", "add", "BEA", "--group", "ADM", "--password-stdin"},
         "",
         2,
         "no password on standard input"},
        {{"user", "add", "BEA", "--group", "ADM", "--password-stdin"},
         "\n",
         2,
         "the password is too short"},
        {{"user", "add", "BEA", "--group", "ADM"}, "", 2, "no terminal"},
        {{"user", "passwd", "NADIE", "--password-stdin"}, "x\n", 1, "there is no user"},
        {{"user", "remove", "NADIE"}, "", 1, "there is no user"},
        {{"user", "set", "ANA"}, "", 2, "needs --group or --company"},
        {{"user", "frob"}, "", 2, "unknown user subcommand"},
        {{"can", "NADIE", "--app", "NOM"}, "", 1, "there is no user"},
        {{"can", "ANA"}, "", 2, "needs --app"},
        {{"explain", "NADIE", "P", "--app", "NOM"}, "", 1, "there is no user \"NADIE\""},
        {{"spr", "--app", "NOM", "P"}, "", 1, "has no procedure setting"},
        // Values are what the tree window understands.
        {{"spr", "--app", "NOM", "P", "1\t"}, "", 2, "\"1\\x09\" is not a procedure setting"},
        {{"spr", "--app", "NOM", "P", "yes"}, "", 2, "is not a procedure setting: 1 (rights"},
        {{"scc", "--app", "NOM", "--group", "ADM", "P", "?B", "123"},
         "",
         2,
         "\"123\" is not a control setting: hidden (1), disabled (1D)"},
        {{"scc", "--app", "NOM", "--group", "ADM", "P", "?B", "X"}, "", 2, "not a control setting"},
        {{"scc", "--app", "NOM", "--group", "ADM", "P", "?B", "0X"},
         "",
         2,
         "not a control setting"},
        {{"scc", "--app", "NOM", "P", "?B", "1D"}, "", 2, "needs --group"},
        {{"support"}, "", 2, "subcommand: list, show, replay or close"},
        {{"user"}, "", 2, "subcommand: add, passwd, set, remove, check, unlock or list"},
        {{"support", "close", "x1"}, "", 2, "is not a request number"},
        {{"support", "close", "99"}, "", 1, "99"},
        {{"support", "show", "x1"}, "", 2, "is not a request number"},
        {{"support", "show", "99"}, "", 1, "there is no support request 99"},
        {{"support", "replay", "99"}, "", 1, "there is no support request 99"},
        {{"--wait", "soon", "user", "list"}, "", 2, "--wait: Value soon not in range 0 to 600000"},
        // Names the suite cannot hold, wherever they enter; the input echoed escaped.
        {{"user", "add", "bob✓", "--group", "NOM", "--password-stdin"},
         "",
         2,
         "user name \"bob✓\" holds U+2713 at character 4, which the suite cannot hold"},
        {{"user", "add", "ana,x", "--group", "NOM"}, "", 2, "holds a comma at character 4"},
        {{"user", "add", "BEA", "--group", "✓", "--password-stdin"},
         "",
         2,
         "U+2713 at character 1"},
        {{"user", "add", "BEA", "--group", "NOM", "--company",
          "0\xc2\xa0"
          "1"},
         "",
         2,
         "invisible or look-alike character U+00A0 at character 2"},
        {{"grant", "--group", "ADM", "--app", "N\xe2\x80\x8bOM", "P"},
         "",
         2,
         "U+200B at character 2"},
        {{"grant", "--group", "ADM", "--app", "NOM", "P\x1b[2J"},
         "",
         2,
         "\"P\\x1B[2J\" holds the control character U+001B at character 2"},
        {{"scc", "--app", "NOM", "--group", "ADM", "P", "?Be\xcc\x81", "1D"},
         "",
         2,
         "combining mark U+0301 at character 4"},
        {{"user", "passwd", "ANA", "--password-stdin"},
         "clave✓segura\n",
         2,
         "the password's character 6 is one the suite cannot hold"},
    };
    // All cases run on the one store of the fixture, and each is meant to leave it as it was. A
    // grant on P accepted by mistake would show twice: in its own case, and in the later revoke
    // that expects P to have no rule.
    for (const auto& c : cases) {
        // The words of the command label the failures of this round, since the cases have no names
        // of their own.
        std::string line;
        for (const auto& a : c.args)
            line += a + " ";
        SCOPED_TRACE(line);
        auto r = run(c.args, c.input);
        EXPECT_EQ(r.code, c.code) << describe(r);
        // The line must begin with the program's name, and its first newline must be its last
        // character. Input that is echoed back must therefore have its line breaks escaped, or one
        // message would turn into several lines.
        EXPECT_TRUE(one_error_line(r)) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}

// The help of the program and of each command is the parser's, from the
// command table; it needs no store.
TEST(AdminHelp, ComesFromTheCommandTable) {
    // No store is named or made here, so the exit code 0 also shows that help is answered without
    // opening one.
    auto top = kesto_admin({"--help"});
    EXPECT_EQ(top.code, 0) << describe(top);
    for (const char* command : {"init", "check", "user", "grant", "revoke", "rules", "spr", "scc",
                                "can", "explain", "support", "Exit codes:"})
        EXPECT_NE(top.out.find(command), std::string::npos) << command;
    EXPECT_EQ(kesto_admin({"help"}).out, top.out);
    // Where the store is looked for, the workstation's settings file included.
    EXPECT_NE(top.out.find("Almacen = ... of /etc/kesto/kesto.conf"), std::string::npos) << top.out;
    // The path names no store that this test makes. Options of the program come before the command
    // and --help after it, and the help is that of the command.
    auto grant = kesto_admin({"--store=unused.db", "grant", "--help"});
    EXPECT_EQ(grant.code, 0) << describe(grant);
    // The word named in the usage line and beside its help; each constraint
    // on a line of its own.
    EXPECT_NE(grant.out.find("Usage: kesto-admin grant [OPTIONS] PROCEDURE\n"), std::string::npos)
        << grant.out;
    EXPECT_NE(grant.out.find("\n  PROCEDURE   "), std::string::npos) << grant.out;
    // The run of spaces is part of the check: the constraint has to start a new line, aligned with
    // the column of the help texts. A change of the column width breaks this on purpose.
    EXPECT_NE(
        grant.out.find("refuse the procedure\n                              Excludes: --flags"),
        std::string::npos)
        << grant.out;
    EXPECT_EQ(grant.out.find("WORDS"), std::string::npos) << grant.out;
    // Brackets mark words that may be left out. scc takes up to three, as it lists with few words
    // and stores with all of them, whereas the usage line of grant shows PROCEDURE without
    // brackets.
    auto scc = kesto_admin({"scc", "--help"});
    EXPECT_NE(scc.out.find("scc [OPTIONS] [PROCEDURE] [CONTROL] [VALUE]"), std::string::npos)
        << scc.out;
    auto user = kesto_admin({"user", "--help"});
    EXPECT_NE(user.out.find("passwd"), std::string::npos) << user.out;
}

// check reads the whole store; a damaged page that no command has read yet is
// found there.
TEST_F(Admin, CheckFindsADamagedPage) {
    // The undamaged store is checked first, so that the failure below can come from nothing but
    // the bytes changed in between. A surplus word gives 2, the code of a bad command line, not
    // the 3 of a bad store.
    auto sound = run({"check"});
    EXPECT_EQ(sound.code, 0) << describe(sound);
    EXPECT_EQ(sound.out, "the rights store " + store + " is sound\n");
    EXPECT_EQ(run({"check", "extra"}).code, 2);

    auto bytes = read_file(store);
    // Guards the loop: it writes the bytes 4096 to 8191, so a shorter file would be written past
    // its end.
    ASSERT_GT(bytes.size(), 2 * 4096u);
    // With pages of 4096 bytes this is the second page. The first, with SQLite's header and the
    // schema, stays whole, so the file still opens as a database and only reading on finds the
    // damage.
    for (std::size_t i = 4096; i < 2 * 4096; ++i) // the users table's first page
        bytes[i] = '\x7f';
    write_file(store, bytes);
    auto damaged = run({"check"});
    EXPECT_EQ(damaged.code, 3) << describe(damaged);
    EXPECT_TRUE(one_error_line(damaged)) << damaged.err;
    EXPECT_NE(damaged.err.find(store + " is damaged"), std::string::npos) << damaged.err;
    // check reports and repairs nothing: the file must hold the same bytes, damaged page included.
    EXPECT_EQ(read_file(store), bytes);
}

// Sound pages holding a schema that is not the program's: check names each
// difference, where the host would meet it only as a failing statement.
TEST_F(Admin, CheckComparesTheSchemaWithTheOneTheProgramMakes) {
    // CHANGE is SQL run on a fresh copy of the store, and SAYS lists what the error line must
    // contain. A renamed column counts as two differences, one name missing and one unexpected.
    // The last case keeps the index's name and makes it on fewer columns, so comparing names alone
    // would not notice it.
    struct Case {
        const char* change;
        std::vector<const char*> says;
    } cases[] = {
        {"ALTER TABLE users RENAME COLUMN company TO compania",
         {"column users.company is missing", "column users.compania is there"}},
        {"PRAGMA writable_schema = ON; UPDATE sqlite_schema SET sql = replace(sql, 'group_name ', "
         "'group_namf ') WHERE name = 'users'",
         {"column users.group_name is missing"}},
        {"DROP INDEX rules_by_subject", {"index rules_by_subject is missing"}},
        {"CREATE TABLE notas (x)", {"table notas is there"}},
        {"DROP INDEX rules_by_subject; CREATE INDEX rules_by_subject ON rules (subject_key)",
         {"index rules_by_subject is \"ON rules (subject_key)\""}},
    };
    // Each case starts from these bytes in a file of its own, so the changes do not add up and a
    // case can be added or removed without touching the others.
    const std::string pristine = read_file(store);
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        std::string file = dir.file("case" + std::to_string(++n) + ".db");
        write_file(file, pristine);
        ::chmod(file.c_str(), 0600);
        sqlite3* db = nullptr;
        // The change is made through a plain SQLite connection, which knows nothing of the
        // program's schema. It is closed before check runs, so that the change is complete in the
        // store and no lock is left.
        ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, c.change, nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db);
        sqlite3_close(db);
        // The fixture's run() would name the fixture's own store, which stays unchanged here, so
        // the runner is called directly.
        auto r = kesto_admin({"--store", file, "check"}, "", {{"HOME", dir.path().string()}});
        // These files are valid databases, yet a wrong schema gives 3 like a damaged page does.
        // Several differences still share one error line.
        EXPECT_EQ(r.code, 3) << describe(r);
        EXPECT_TRUE(one_error_line(r)) << r.err;
        for (const char* said : c.says)
            EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
    }
}

TEST_F(Admin, StoreFailuresExitWith3AndLeaveTheFile) {
    // A command other than init must not create the store it does not find. A mistyped path would
    // otherwise leave an empty store behind and look like one without users.
    auto missing = kesto_admin({"--store", dir.file("none.db"), "user", "list"});
    EXPECT_EQ(missing.code, 3);
    EXPECT_TRUE(one_error_line(missing)) << missing.err;
    EXPECT_NE(missing.err.find("create it with init"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir.file("none.db")));

    auto garbage = dir.file("garbage.db");
    write_file(garbage, "not a database at all, just text\n");
    // init is tried beside a reading command because it is the one allowed to create a store: it
    // must refuse a file that is something else, not overwrite it. The file's text is compared
    // afterwards for that reason.
    for (const auto& args :
         {std::vector<std::string>{"--store", garbage, "init"},
          std::vector<std::string>{"--store", garbage, "can", "ANA", "--app", "NOM"}}) {
        auto r = kesto_admin(args);
        EXPECT_EQ(r.code, 3) << describe(r);
        EXPECT_TRUE(one_error_line(r)) << r.err;
        EXPECT_NE(r.err.find("not a SQLite database or is damaged"), std::string::npos) << r.err;
    }
    EXPECT_EQ(read_file(garbage), "not a database at all, just text\n");

    // Another program is in the middle of a change.
    sqlite3* other = nullptr;
    // BEGIN IMMEDIATE takes SQLite's write lock at once, and it is held as long as this
    // transaction is open. The --wait of the next command keeps the test short, as the lock would
    // not go away however long it waited.
    ASSERT_EQ(sqlite3_open(store.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; UPDATE users SET company = 'x'", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    auto locked = run({"--wait", "100", "grant", "--group", "ADM", "--app", "NOM", "P"});
    EXPECT_EQ(locked.code, 3) << describe(locked);
    EXPECT_TRUE(one_error_line(locked)) << locked.err;
    EXPECT_NE(locked.err.find("is locked by another program"), std::string::npos) << locked.err;
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    // The same grant succeeds once the other transaction is rolled back, so the lock alone was in
    // the way and the refused attempt left nothing that blocks a second one.
    EXPECT_EQ(run({"grant", "--group", "ADM", "--app", "NOM", "P"}).code, 0);

    // user_version is a number SQLite keeps for the application, and the program reads it as the
    // version of the store. One above what it knows is refused even for a mere listing, since the
    // tables may mean something else by then.
    sqlite3_exec(other, "PRAGMA user_version = 7", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    auto newer = run({"user", "list"});
    EXPECT_EQ(newer.code, 3);
    EXPECT_NE(newer.err.find("newer than this program knows"), std::string::npos) << newer.err;
}

// The entry and the branches above it are one change: when the entry's rule
// cannot be written, no branch's rule is kept either.
TEST_F(Admin, AGrantWithBranchesIsKeptWholeOrNotAtAll) {
    // The trigger makes SQLite refuse the entry's own rule and lets those of its branches pass. It
    // compares procedure_key, which holds the name in capitals, so Brok:BrwPSAD has to be written
    // as BROK:BRWPSAD here. The connection stays open between the commands but has no transaction
    // open, so it blocks none of them.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(store.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TRIGGER refuse_entry BEFORE INSERT ON rules "
                           "WHEN NEW.procedure_key = 'BROK:BRWPSAD' "
                           "BEGIN SELECT RAISE(ABORT, 'refused for the test'); END",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    auto r = run({"grant", "--group", "NOM", "--app", "KESTO", "--with-branches", "Brok:BrwPSAD"});
    EXPECT_NE(r.code, 0) << describe(r);
    EXPECT_EQ(r.out, "") << "nothing is reported granted";
    // A branch rule that had been kept would be listed here. The application KESTO is used by no
    // other command of this test or the fixture, so the empty text means that nothing at all was
    // written.
    EXPECT_EQ(run({"rules", "--app", "KESTO"}).out, "");

    // With the trigger gone the very same command works. The failure above thus came from the
    // refused insert and not from the words of the command.
    ASSERT_EQ(sqlite3_exec(db, "DROP TRIGGER refuse_entry", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    r = run({"grant", "--group", "NOM", "--app", "KESTO", "--with-branches", "Brok:BrwPSAD"});
    ASSERT_EQ(r.code, 0) << describe(r);
    EXPECT_NE(run({"rules", "--app", "KESTO"}).out.find("Brok:BrwPSAD"), std::string::npos);
}

// A backup made while another program is writing holds what was committed;
// a restore is refused while a program has the store open, checks the
// backup first, keeps the current store aside and puts the backup's state
// back; a server's store is sent to its own tools.
TEST_F(Admin, ABackupIsMadeWhileInUseAndRestoredOnlyWhenNobodyHasTheStoreOpen) {
    // This rule marks the states of the store: it is in the backup, it is revoked from the store
    // afterwards, and it has to come back with the restore.
    ASSERT_EQ(run({"grant", "--group", "ADM", "--app", "KESTO", "GUA045"}).code, 0);
    const std::string copy = dir.file("copia.db");
    {
        // The other connection has deleted all rules but not committed. The backup must neither
        // wait for it nor fail, and must still hold GUA045, which the restore at the end proves.
        // The rollback then undoes the deletion in the store itself.
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open(store.c_str(), &other), SQLITE_OK);
        ASSERT_EQ(
            sqlite3_exec(other, "BEGIN IMMEDIATE; DELETE FROM rules", nullptr, nullptr, nullptr),
            SQLITE_OK);
        auto r = run({"backup", copy});
        EXPECT_EQ(r.code, 0) << describe(r);
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(other);
    }
    struct stat st {};
    ASSERT_EQ(::stat(copy.c_str(), &st), 0);
    // The copy holds the same data as the store, so it gets the same protection: its owner may
    // read and write it, and nobody else may do either.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Makes the store differ from its backup. Without this a restore that did nothing would pass
    // the checks below.
    ASSERT_EQ(run({"revoke", "--group", "ADM", "--app", "KESTO", "GUA045"}).code, 0);

    auto rules = [&] { return run({"rules"}).out; };
    const std::string revoked = rules();
    {
        // The test's own process plays the program that has the store open, and reads a user
        // through it. The handle is released at the end of the block; held any longer, it would
        // make the later restores fail for the wrong reason.
        auto open = rights::RightsStore::open_store(store, rights::Mode::MustExist);
        ASSERT_TRUE(open);
        ASSERT_TRUE(open->user("ANA"));
        auto r = run({"restore", copy});
        EXPECT_EQ(r.code, 3) << describe(r);
        EXPECT_NE(r.err.find("a program has the rights store"), std::string::npos) << r.err;
    }
    EXPECT_EQ(rules(), revoked) << "a refused restore changes nothing";

    std::string damaged = dir.file("damaged.db");
    auto bytes = read_file(copy);
    // Overwrites the second page of 4096 bytes in a copy of the backup. Its first page stays
    // intact, so a look at the file's header is not enough to find it unusable; the store must be
    // untouched after the refusal.
    for (std::size_t i = 4096; i < 2 * 4096; ++i)
        bytes[i] = '\x5a';
    write_file(damaged, bytes);
    ::chmod(damaged.c_str(), 0600);
    auto r = run({"restore", damaged});
    EXPECT_NE(r.code, 0) << describe(r);
    EXPECT_NE(r.err.find("the backup is not usable"), std::string::npos) << r.err;
    EXPECT_EQ(rules(), revoked);

    r = run({"restore", copy});
    ASSERT_EQ(r.code, 0) << describe(r);
    EXPECT_NE(rules().find("GUA045"), std::string::npos) << "the backup's rule is back";
    // The path of the store put aside is the last word that restore prints: the text after the
    // last space, less the final newline. This holds as long as the path has no space in it.
    auto aside = r.out.substr(r.out.rfind(' ') + 1);
    aside.pop_back();
    auto kept = rights::RightsStore::open_store(aside, rights::Mode::MustExist);
    ASSERT_TRUE(kept) << aside;
    // The revoke came after the backup and before the restore, so the store put aside must lack
    // the rule. Finding it there would mean that the wrong file was kept.
    EXPECT_FALSE(kept->rule("KESTO", "GUA045", rights::SubjectKind::Group, "ADM"))
        << "the store as it was before the restore";

    // No server can be reached through that host, so both commands have to recognise the kind of
    // store from its URI and refuse before they need an answer. The refusal is exit 1 with a
    // pointer to the server's own tool, not the 3 of a store that fails.
    for (const char* command : {"backup", "restore"}) {
        auto on_server =
            kesto_admin({"--store", "postgresql:///kesto?host=/nowhere", command, copy}, "",
                        {{"HOME", dir.path().string()}});
        EXPECT_EQ(on_server.code, 1) << describe(on_server);
        EXPECT_NE(on_server.err.find("pg_dump"), std::string::npos) << on_server.err;
    }
}

// Goes up the order of precedence from the weakest source. The runner drops KESTO_RIGHTS_DB and
// XDG_DATA_HOME from the inherited environment, so a source counts only where a call names it. The
// store made first, under HOME, is needed again further down.
TEST(AdminStorePath, FollowsOptionThenEnvironmentThenXdgThenHome) {
    TempDir dir;
    auto home = dir.path().string();
    auto r = kesto_admin({"init"}, "", {{"HOME", home}});
    ASSERT_EQ(r.code, 0) << describe(r);
    auto in_home = dir.file(".local/share/kesto/rights.db");
    EXPECT_TRUE(std::filesystem::exists(in_home));
    struct stat st {};
    ASSERT_EQ(::stat(dir.file(".local/share/kesto").c_str(), &st), 0);
    // init makes the missing folders itself and keeps them and the store to their owner. The mask
    // 0777 leaves just the permission bits of the mode, without the bits that tell the file's
    // type.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(in_home.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    ASSERT_EQ(kesto_admin({"init"}, "", {{"HOME", home}, {"XDG_DATA_HOME", dir.file("xdg")}}).code,
              0);
    // The store lies directly in kesto under the folder named: .local/share is added when HOME is
    // what decides, not here.
    EXPECT_TRUE(std::filesystem::exists(dir.file("xdg/kesto/rights.db")));
    // A relative XDG_DATA_HOME is ignored, as the XDG rules say.
    ASSERT_EQ(kesto_admin({"user", "list"}, "", {{"HOME", home}, {"XDG_DATA_HOME", "rel"}}).code,
              0);

    ASSERT_EQ(
        kesto_admin({"init"}, "", {{"HOME", home}, {"KESTO_RIGHTS_DB", dir.file("env.db")}}).code,
        0);
    EXPECT_TRUE(std::filesystem::exists(dir.file("env.db")));
    // Both sources are given, with different paths, so the file that appears tells which one won,
    // and the file that must not appear tells that the other was not used as well.
    ASSERT_EQ(kesto_admin({"--store", dir.file("opt.db"), "init"}, "",
                          {{"HOME", home}, {"KESTO_RIGHTS_DB", dir.file("env2.db")}})
                  .code,
              0);
    EXPECT_TRUE(std::filesystem::exists(dir.file("opt.db")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("env2.db")));

    // The data folder must be private: one that others may write is refused.
    std::filesystem::create_directories(dir.file("shared/kesto"));
    ::chmod(dir.file("shared/kesto").c_str(), 0777);
    // The folder exists already with mode 0777. init neither uses it nor tightens it silently; it
    // stops before a store is created there, where others could replace the file whatever its own
    // mode.
    auto shared =
        kesto_admin({"init"}, "", {{"HOME", home}, {"XDG_DATA_HOME", dir.file("shared")}});
    EXPECT_NE(shared.code, 0) << describe(shared);
    EXPECT_NE(shared.err.find("may be written by others"), std::string::npos) << shared.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("shared/kesto/rights.db")));

    // A settings file that others may change is not used, and said so, not
    // taken for a store that nobody named.
    std::string conf = dir.file("kesto.conf");
    {
        std::ofstream(conf) << "Almacen = " << dir.file("office.db") << "\n";
    }
    ::chmod(conf.c_str(), 0666);
    // HOME still holds the store made at the start of this test, with which the command would
    // succeed. Exit 3 therefore shows that the refused settings file ends the search and that no
    // weaker source quietly takes its place.
    auto open_conf = kesto_admin({"user", "list"}, "", {{"HOME", home}, {"KESTO_CONF", conf}});
    EXPECT_EQ(open_conf.code, 3) << describe(open_conf);
    EXPECT_NE(open_conf.err.find("may be changed by others than its owner"), std::string::npos)
        << open_conf.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("office.db")));
}

// Quotes, semicolons and comment marks in names must reach the store as plain data. Were they
// pasted into a statement, the first name would end it and drop the users table, and the
// application's name would make a condition true for every row.
TEST_F(Admin, NamesThatLookLikeSqlAreStoredAsWritten) {
    const std::string user = "x'); DROP TABLE users;--";
    // The group's name uses all four characters that a group may have, so it is odd without being
    // refused for its length.
    ASSERT_EQ(
        run({"user", "add", user, "--group", "';--", "--password-stdin"}, "Clave-Rara-338\n").code,
        0);
    // The lone "--" ends the options, so the word after it is taken as the procedure whatever it
    // starts with.
    ASSERT_EQ(run({"grant", "--user", user, "--app", "' OR 1=1", "--", "' OR '1'='1"}).code, 0);
    auto r = run({"can", user, "--app", "' OR 1=1"});
    EXPECT_EQ(r.out, "' OR '1'='1  run  (rule of user \"x'); DROP TABLE users;--\")\n");
    r = run({"user", "list"});
    EXPECT_NE(r.out.find(user), std::string::npos);
    // The earlier user is still listed, so the table survived and the new name is merely one more
    // row.
    EXPECT_NE(r.out.find("ANA"), std::string::npos);
    // ANA has no rule in that application, whatever its name looks like.
    EXPECT_EQ(run({"can", "ANA", "--app", "' OR 1=1"}).out,
              "user \"ANA\" may run nothing in application \"' OR 1=1\"\n");
}

TEST_F(Admin, ListsSupportRequestsWithTheirCommentAndClosesThem) {
    // With no requests even the heading is left out, so a script may take empty output as "none".
    EXPECT_EQ(run({"support", "list"}).out, "");
    {
        // Requests are filed by the suite, not by this program, so the test writes one through the
        // store's library. It is the first of a fresh store and so has the number 1 used below.
        // The block closes the store before the program opens it.
        auto s = rights::RightsStore::open_store(store, rights::Mode::MustExist);
        ASSERT_TRUE(s);
        auto id = s->add_support_request("Kesto:TreeApp", "KESTO", "NOM", "ANA", "Kesto_TreeApp");
        ASSERT_TRUE(id);
        ASSERT_TRUE(s->set_support_comment(*id, "No veo Registro"));
    }
    auto r = run({"support", "list"});
    ASSERT_EQ(r.code, 0);
    auto lines = r.out;
    EXPECT_EQ(lines.rfind("ID  TIME (UTC)", 0), 0u) << lines;
    // The "-" stands where the time of closing will be: the request is still open. The widths of
    // the columns follow the contents, so the spaces are part of what is compared.
    EXPECT_NE(lines.find("ANA   NOM          KESTO   Kesto:TreeApp  Kesto_TreeApp  -           "
                         "No veo Registro"),
              std::string::npos)
        << lines;

    r = run({"support", "close", "1"});
    EXPECT_EQ(r.code, 0) << describe(r);
    EXPECT_EQ(r.out, "support request 1 is done\n");
    lines = run({"support", "list"}).out;
    // Closing a request keeps it in the list with its comment; only the mark of an open request is
    // replaced.
    EXPECT_EQ(lines.find("  -  "), std::string::npos) << lines; // a time where "-" stood
    EXPECT_NE(lines.find("No veo Registro"), std::string::npos) << lines;

    // Without a script of its window: shown as such, and nothing to replay.
    r = run({"support", "show", "1"});
    EXPECT_EQ(r.code, 0) << describe(r);
    EXPECT_NE(r.out.find("Comment:      No veo Registro\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Nothing of what was done in its window was attached.\n"),
              std::string::npos)
        << r.out;
    r = run({"support", "replay", "1"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("there is nothing to replay"), std::string::npos) << r.err;
    // With one: shown after the request.
    {
        auto s = rights::RightsStore::open_store(store, rights::Mode::MustExist);
        ASSERT_TRUE(s);
        // The script is added to a request that is already closed, and show then prints it after
        // the request's own fields.
        ASSERT_TRUE(s->set_support_script(1, "open\nkey Alt+F11\n"));
    }
    r = run({"support", "show", "1"});
    // The size counts the line ends: "open" with its newline is 5 bytes and "key Alt+F11" with its
    // newline is 12, which makes 17.
    EXPECT_NE(r.out.find("(17 bytes; kesto-admin support replay 1 replays it):\nopen\nkey "
                         "Alt+F11\n"),
              std::string::npos)
        << r.out;
}

// A new password that breaks the rule is refused with the rule it broke, and
// nothing is stored: no user added, the old password still the one.
TEST_F(Admin, NewPasswordsKeepThePasswordRule) {
    struct Case {
        const char* password;
        const char* says;
    };
    // The rules are tried on two paths, a new user and a new password for ANA, and both must give
    // the same reason. "bea" is also the name of the user being added, but with three characters
    // it is reported as too short. Ten times "z" is long enough and fails for the repetition.
    const Case cases[] = {
        {"abc12", "too short: it needs at least 8 characters"},
        {"bea", "too short"},
        {"zzzzzzzzzz", "one character repeated"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password);
        auto r = run({"user", "add", "BEA", "--group", "ADM", "--password-stdin"},
                     std::string(c.password) + "\n");
        EXPECT_EQ(r.code, 2) << describe(r);
        EXPECT_TRUE(one_error_line(r)) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        r = run({"user", "passwd", "ANA", "--password-stdin"}, std::string(c.password) + "\n");
        EXPECT_EQ(r.code, 2) << describe(r);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    // The name has exactly the 8 characters required, so the length cannot be what refuses this
    // password. It differs from the name in case alone, which shows that the two are compared
    // without regard to case.
    auto r = run({"user", "add", "beatriz1", "--group", "ADM", "--password-stdin"}, "BEATRIZ1\n");
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("may not be the user's name"), std::string::npos) << r.err;
    EXPECT_EQ(run({"user", "list"}).out.find("BEA"), std::string::npos);
    // ANA's password was refused three times in the loop above; the old one must still be
    // accepted, so none of those attempts stored anything.
    EXPECT_EQ(run({"user", "check", "ANA", "--password-stdin"}, "Clave-De-Ana-77\n").code, 0);
}

} // namespace

namespace {

// The main paths of an administrator's session in one locale: what each
// command printed, standard output and error together.
std::vector<std::string> session_texts(const std::map<std::string, std::string>& locale) {
    // The folder is new for every locale, so the sessions do not see each other's stores and go
    // through the same states in the same order.
    TempDir dir;
    std::string store = dir.file("rights.db");
    std::vector<std::string> texts;
    // Every command passes through here, which is how its text gets into the result whether it
    // succeeded or not. Exit codes are not checked: this session is about the words, and many of
    // its commands are meant to fail. The locale's variables are copied, so adding HOME leaves the
    // caller's map alone.
    auto run_on = [&](const std::string& on, std::vector<std::string> args,
                      const std::string& input = "") {
        args.insert(args.begin(), {"--store", on});
        auto env = locale;
        env["HOME"] = dir.path().string();
        auto r = kesto_admin(args, input, env);
        texts.push_back(r.out + r.err);
        return r;
    };
    auto run = [&](std::vector<std::string> args, const std::string& input = "") {
        return run_on(store, std::move(args), input);
    };
    // Has to come before init, as it is there for the text about a store that does not exist.
    run({"user", "list"}); // before the store exists
    run({"init"});
    run({"user", "add", "ana", "--group", "NOM"}); // no terminal to ask at
    run({"user", "add", "ana", "--group", "NOM", "--password-stdin"}, "corta\n");
    run({"user", "add", "ana", "--group", "NOM", "--company", "01", "--password-stdin"},
        "Ana-Clave-2024\n");
    run({"user", "list"});
    // An empty value takes the company away, which brings out the text for a user without one.
    run({"user", "set", "ana", "--company", ""});
    // Asked before any rule exists, so the answer is that the tree window cannot be opened. The
    // same question after the grants below gives the tree with its warning.
    run({"can", "ana", "--app", "KESTO", "--tree"});
    run({"grant", "--group", "NOM", "--app", "KESTO", "Kesto:TreeApp", "--flags", "veronly"});
    run({"spr", "--app", "KESTO", "Kesto:TreeApp", "1"});
    // Granted without its branches on purpose: the entry then hangs at the root of the tree
    // instead of under its branch, which is what the warning reports. The grant with
    // --with-branches comes later, after the rule has been revoked.
    run({"grant", "--group", "NOM", "--app", "KESTO", "Brok:BrwPSAD"});
    run({"can", "ana", "--app", "KESTO", "--tree"});
    run({"explain", "ana", "Brok:BrwPSAD", "--app", "KESTO"});
    run({"explain", "ana", "Kesto:TreeApp", "?Button1", "--app", "KESTO"});
    run({"rules"});
    run({"can", "ana", "--app", "KESTO"});
    {
        auto s = rights::RightsStore::open_store(store, rights::Mode::MustExist);
        // An expectation that goes on after a failure is used because the fatal ones of GoogleTest
        // return without a value and so do not compile in a function that returns a vector.
        EXPECT_TRUE(s && s->add_support_request("Kesto:TreeApp", "KESTO", "KESTO", "ana"));
    }
    run({"support", "list"});
    run({"support", "close", "1"});
    run({"revoke", "--group", "NOM", "--app", "KESTO", "Brok:BrwPSAD"});
    run({"grant", "--group", "NOM", "--app", "KESTO", "--with-branches", "Brok:BrwPSAD"});
    run({"user", "remove", "nadie"});
    run({"frob"});
    run({"user", "add", "ana", "--nada"});
    run({"user", "add"});
    // The parser's own refusals.
    run({"grant", "--user", "ana", "--group", "NOM", "--app", "KESTO", "P"});
    run({"grant", "--group", "NOM", "--group", "ADM", "--app", "KESTO", "P"});
    run({"--wait", "soon", "user", "list"});
    // The rights store's own texts: a name it refuses, a store another
    // program holds, a file that is no store.
    run({"user", "add", "ana,x", "--group", "NOM", "--password-stdin"}, "Ana-Clave-2024\n");
    {
        // Holds the write lock so that the next grant runs into it and prints the text for a
        // locked store, then gives it back. Nothing is committed, so the session's data stays as
        // it was.
        sqlite3* other = nullptr;
        EXPECT_EQ(sqlite3_open(store.c_str(), &other), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; UPDATE users SET company = 'x'", nullptr,
                               nullptr, nullptr),
                  SQLITE_OK);
        run({"--wait", "100", "grant", "--group", "NOM", "--app", "KESTO", "Kesto:TreeApp"});
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(other);
    }
    std::string garbage = dir.file("garbage.db");
    write_file(garbage, "not a database at all, just text\n");
    ::chmod(garbage.c_str(), 0600);
    // The one file in the session that is no database, for the message about that; the session's
    // own store is not involved.
    run_on(garbage, {"user", "list"});
    // libpq's own words, in UTF-8 whatever the locale's character set.
    run_on("postgresql://kesto@/kesto?host=/nonexistent", {"user", "list"});
    run({"--help"});
    run({"grant", "--help"});
    run({"user", "--help"});
    return texts;
}

// The store's history: who changed what, as a Spanish table or as CSV,
// filtered, and its old entries removed.
TEST_F(Admin, HistoryTellsWhoChangedWhatAndOldEntriesGo) {
    // Together with the user added by the fixture, these two changes make three history entries,
    // the number that the purge at the end has to report.
    ASSERT_EQ(run({"grant", "--group", "NOM", "--app", "KESTO", "Kesto:TreeApp"}).code, 0);
    ASSERT_EQ(run({"user", "set", "ana", "--group", "NOM"}).code, 0);
    // Called without run(), which leaves the language to the runner: LANGUAGE is named here, so
    // the runner's default of English does not apply.
    auto spanish = kesto_admin({"--store", store, "history"}, "",
                               {{"HOME", dir.path().string()}, {"LANGUAGE", "es"}});
    ASSERT_EQ(spanish.code, 0) << describe(spanish);
    for (const char* text :
         {"FECHA", "QUIÉN", "CAMBIO", "ANTES", "DESPUÉS", "(cuenta del sistema)", "regla añadida",
          "el grupo NOM: Kesto:TreeApp (KESTO)", "ejecutar", "usuario cambiado",
          "grupo ADM, empresa Empresa Uno", "usuario añadido"})
        EXPECT_NE(spanish.out.find(text), std::string::npos) << text << " in:\n" << spanish.out;
    // Newest first: the change of ana, the rule, ana added.
    EXPECT_LT(spanish.out.find("usuario cambiado"), spanish.out.find("regla añadida"));
    // With the comparison before it this fixes the whole order, newest first: user changed, rule
    // added, user added.
    EXPECT_LT(spanish.out.find("regla añadida"), spanish.out.find("usuario añadido"));

    // The filter finds the change that moved ANA into NOM, though she was in ADM before it. Her
    // own addition names ADM alone and is left out.
    auto csv = run({"history", "--csv", "--group", "NOM"});
    ASSERT_EQ(csv.code, 0) << describe(csv);
    // CSV lines end in CR and LF. The heading is compared up to the first of these, so a further
    // column would be noticed.
    EXPECT_EQ(csv.out.substr(0, csv.out.find("\r\n")), "number,time,who,change,of,before,after");
    // The fields before and after are in quotes because they contain a comma; "user ANA" has none
    // and stands bare. The search starts at the comma after the third field, since number, time
    // and account differ from run to run.
    EXPECT_NE(csv.out.find(",user changed,user ANA,\"group ADM, company Empresa Uno\","
                           "\"group NOM, company Empresa Uno\"\r\n"),
              std::string::npos)
        << csv.out;
    EXPECT_EQ(csv.out.find("user added"), std::string::npos) << "ANA was added to ADM";

    EXPECT_EQ(run({"history", "--procedure", "GUA045"}).out, "");
    EXPECT_NE(run({"history", "--since", "2000-01-01", "--user", "ana"}).out.find("user changed"),
              std::string::npos);
    // "2027-02-30" has the right form but names a day that February does not have, so checking the
    // digits alone would let it pass. Removing entries cannot be combined with a filter by user:
    // that case must be refused, not purge more than was asked.
    struct Case {
        std::vector<std::string> args;
        const char* error;
    } refused[] = {
        {{"history", "--since", "2027-02-30"}, "--since: \"2027-02-30\" is not a date"},
        {{"history", "--purge-before", "ayer"}, "--purge-before: \"ayer\" is not a date"},
        {{"history", "--purge-before", "2000-01-01", "--user", "ana"}, "excludes"},
        {{"history", "extra"}, "unexpected argument \"extra\""},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.error);
        auto r = run(c.args);
        EXPECT_EQ(r.code, 2) << describe(r);
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        EXPECT_TRUE(one_error_line(r)) << r.err;
    }

    // The date lies far ahead, so all three entries are older than it. The empty list afterwards
    // also shows that the purge adds no entry about itself.
    auto purged = run({"history", "--purge-before", "2199-01-01"});
    ASSERT_EQ(purged.code, 0) << describe(purged);
    EXPECT_EQ(purged.out, "removed 3 history entries recorded before 2199-01-01\n");
    EXPECT_EQ(run({"history"}).out, "");
}

} // namespace

// Spanish unless the locale asks for English: with no locale, "C", a Spanish
// one or one of a language without a catalogue (Spain's others, French)
// every text of the main paths is Spanish and none of them carries an English
// word; a locale naming English gives English.
TEST(AdminLanguage, SpanishUnlessTheLocaleAsksForEnglish) {
    // An empty value makes the runner remove the variable, so the locale of whoever runs the tests
    // has no effect. LANGUAGE must be in the map even so: the runner adds "en" when the name is
    // absent, and every case would then be English.
    const std::map<std::string, std::string> none = {
        {"LANGUAGE", ""}, {"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANG", ""}};
    // Starts from the emptied variables and sets the ones given, so that a case states just what
    // matters to it and nothing is inherited.
    auto with = [&](std::map<std::string, std::string> set) {
        auto env = none;
        for (auto& [k, v] : set)
            env[k] = v;
        return env;
    };
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        bool spanish;
    };
    // The pairs differ in which variable decides. LANGUAGE=en gives English even beside LANG=C,
    // which alone means Spanish here. Catalan, Basque, Galician and French have no catalogue and
    // must fall back to Spanish, not to English.
    const Case cases[] = {
        {"no locale", none, true},
        {"LANG=C", with({{"LANG", "C"}}), true},
        {"LC_ALL=POSIX", with({{"LC_ALL", "POSIX"}}), true},
        {"LANG=es_ES.UTF-8", with({{"LANG", "es_ES.UTF-8"}}), true},
        {"LANGUAGE=en", with({{"LANGUAGE", "en"}, {"LANG", "C"}}), false},
        {"LC_MESSAGES=en_GB.UTF-8", with({{"LC_MESSAGES", "en_GB.UTF-8"}}), false},
        {"LANG=en_US.UTF-8", with({{"LANG", "en_US.UTF-8"}}), false},
        {"LANG=ca_ES.UTF-8", with({{"LANG", "ca_ES.UTF-8"}}), true},
        {"LANG=eu_ES.UTF-8", with({{"LANG", "eu_ES.UTF-8"}}), true},
        {"LC_ALL=gl_ES.UTF-8", with({{"LC_ALL", "gl_ES.UTF-8"}}), true},
        {"LANGUAGE=fr", with({{"LANGUAGE", "fr"}, {"LANG", "fr_FR.UTF-8"}}), true},
    };
    // Words of the English texts that no Spanish one has.
    const char* english[] = {"the ",   "user \"",   "group \"",    "warning", "refused", "allowed",
                             "needed", "Usage",     "Options",     " run",    "added",   " is ",
                             "TIME",   "PROCEDURE", "application", "nothing", "there is"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto texts = session_texts(c.env);
        // All texts are joined because it does not matter which command printed a phrase, only
        // that it appears somewhere in the session, or nowhere.
        std::string all;
        for (const auto& t : texts)
            all += t;
        if (c.spanish) {
            // One untranslated message anywhere in the session is enough to fail. The spaces and
            // quotes in the words keep them from matching inside Spanish words, so a new entry
            // must not occur in any name or option that the session uses.
            for (const char* word : english)
                EXPECT_EQ(all.find(word), std::string::npos) << word << " in:\n" << all;
            // Every error line is a sentence: it ends with its full stop.
            std::istringstream lines(all);
            for (std::string line; std::getline(lines, line);)
                if (line.rfind("kesto-admin: ", 0) == 0) {
                    // A question mark is allowed as well, since the connection error ends with
                    // libpq's question whether the server is running. The line cannot be empty
                    // here, as it has just matched the prefix.
                    EXPECT_TRUE(line.back() == '.' || line.back() == '?') << line;
                }
            for (const char* spanish :
                 {"Se creó el almacén de derechos",
                  "kesto-admin: La contraseña es demasiado corta",
                  "Se añadió el usuario \"ana\" al grupo \"NOM\".",
                  "USUARIO  GRUPO  EMPRESA",
                  "Usuario \"ana\": grupo \"NOM\", sin empresa.",
                  "El usuario \"ana\" no puede abrir la ventana del árbol",
                  "Aviso: \"Tipos de MultiImportacion\" (BROK:BRWPSAD) aparece en la raíz del "
                  "árbol en lugar de bajo \"Registro\"",
                  "Permitido por la regla del grupo \"NOM\"",
                  "Hace falta: kesto-admin grant",
                  "La solicitud de soporte 1 está resuelta.",
                  "kesto-admin: No existe el usuario \"nadie\".",
                  "kesto-admin: No hay ningún almacén de derechos en",
                  "kesto-admin: No hay terminal donde pedir la contraseña",
                  "kesto-admin: Orden desconocida \"frob\" (véase kesto-admin help).",
                  "kesto-admin: user add: opción desconocida --nada",
                  "kesto-admin: Falta NOMBRE",
                  "¿Está el servidor en ejecución localmente",
                  "Uso: kesto-admin [OPCIONES] [ORDEN]",
                  "Excluye: --flags",
                  "COMENTARIO",
                  "--user no puede ir con --group",
                  "--group: admite como mucho 1 y recibió 2",
                  "--wait: el valor soon no está entre 0 y 600000",
                  "kesto-admin: El nombre de usuario \"ana,x\" contiene una coma en el carácter 4.",
                  "está bloqueado por otro programa (la base de datos está bloqueada)",
                  "no es una base de datos SQLite o está dañado; se ha dejado como estaba"})
                EXPECT_NE(all.find(spanish), std::string::npos) << spanish << " in:\n" << all;
        } else {
            // The counterpart for the locales that ask for English: the same session must give the
            // English texts, including those of the option parser and of the rights store. Without
            // it a program that always answered in Spanish would pass.
            for (const char* text :
                 {"created the rights store", "the password is too short",
                  "user \"ana\": group \"NOM\", no company",
                  "warning: \"Tipos de MultiImportacion\"", "Usage: kesto-admin [OPTIONS]",
                  "there is no user \"nadie\"", "--user excludes --group", "NAME is required",
                  "--group: At Most 1 required but received 2",
                  "--wait: Value soon not in range 0 to 600000",
                  "user name \"ana,x\" holds a comma at character 4",
                  "is locked by another program (database is locked)",
                  "is not a SQLite database or is damaged; it was left"})
                EXPECT_NE(all.find(text), std::string::npos) << text << " in:\n" << all;
        }
    }
}
