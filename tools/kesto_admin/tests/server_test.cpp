// kesto-admin on a store on the test server, and several host-like
// processes reading that store while kesto-admin changes it.

#include "suite/rights/rights_store.h"
#include "suite/rights/tests/server_fixture.h"
#include "suite/rights/tests/test_server.h"
#include "tests/support/temp_dir.h"
#include "tools/kesto_admin/tests/admin_runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

namespace {

using admin_test::describe;
using admin_test::Outcome;

class ServerAdmin : public rights::testing::ServerTest {
  protected:
    void SetUp() override {
        ServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The owner's password, and later a clerk's, from a password file
        // of libpq's: never on the command line nor in the URI.
        std::ifstream owner(std::string(std::getenv("KESTO_TEST_PG")) + "/pgpass");
        std::getline(owner, owner_lines, '\0');
        pgpass = dir.file("pgpass");
        write_pgpass("");
    }

    // Rewrites the file from the start: the owner's lines stay first and a later call replaces the
    // earlier extra lines. The mode matters because libpq ignores a password file that group or
    // others can read.
    void write_pgpass(const std::string& more) {
        test_support::write_file(pgpass, owner_lines + more);
        ::chmod(pgpass.c_str(), 0600);
    }

    // Puts --store ahead of the subcommand; an empty store means the owner's address. HOME and
    // PGPASSFILE point into the test's own folder, so the password files of whoever runs the tests
    // play no part.
    Outcome run(std::vector<std::string> args, const std::string& input = "",
                const std::string& store = "") {
        args.insert(args.begin(), {"--store", store.empty() ? uri : store});
        return admin_test::kesto_admin(args, input,
                                       {{"HOME", dir.path().string()}, {"PGPASSFILE", pgpass}});
    }

    test_support::TempDir dir;
    std::string pgpass, owner_lines;
};

// What the store holds reaches the administrator's terminal with its
// control characters escaped, whoever put them there.
TEST_F(ServerAdmin, ControlCharactersFromTheStoreArePrintedEscaped) {
    ASSERT_EQ(run({"init"}).code, 0);
    ASSERT_EQ(
        run({"user", "add", "ana", "--group", "NOM", "--password-stdin"}, "clave de ana\n").code,
        0);
    auto c = rights::testing::raw_connect(uri);
    ASSERT_EQ(rights::testing::sqlstate_of(
                  c.get(), "UPDATE kesto.users SET company = E'\\x1b[2J\\x07' WHERE name_key = 'ANA'"),
              "");
    auto listed = run({"user", "list"});
    ASSERT_EQ(listed.code, 0) << describe(listed);
    EXPECT_NE(listed.out.find("\\x1B[2J\\x07"), std::string::npos) << listed.out;
    EXPECT_EQ(listed.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(listed.out.find('\x07'), std::string::npos);
}

TEST_F(ServerAdmin, InitUsersRulesExplainAndSupportRequestsWorkOnTheServer) {
    auto made = run({"init"});
    ASSERT_EQ(made.code, 0) << describe(made);
    EXPECT_EQ(made.out, "created the rights store " + uri +
                            "\ngroup \"ADM\" may run the whole tree window and the "
                            "access-definition dialog of application \"KESTO\"\n");
    EXPECT_EQ(run({"init"}).out, "the rights store " + uri + " is ready\n");
    // The administrators have what a file store's first run gives them.
    ASSERT_EQ(
        run({"user", "add", "admin", "--group", "ADM", "--password-stdin"}, "clave del admin\n")
            .code,
        0);
    EXPECT_EQ(run({"can", "admin", "--app", "KESTO", "--tree"}).out,
              "the tree window of user \"admin\" in application \"KESTO\":\n"
              "Administracion\n"
              "  Modulo de Administracion\n"
              "Sistema de MultiImportacion\n"
              "  Transacciones\n"
              "    MultiImportacion\n"
              "  Registro\n"
              "    Tipos de MultiImportacion\n");
    EXPECT_EQ(run({"explain", "admin", "GUA045", "--app", "KESTO"}).code, 0);
    ASSERT_EQ(
        run({"user", "add", "ana", "--group", "NOM", "--password-stdin"}, "clave de ana\n").code,
        0);
    auto granted =
        run({"grant", "--group", "NOM", "--app", "KESTO", "Kesto:TreeApp", "--flags", "adi,mod"});
    ASSERT_EQ(granted.code, 0) << describe(granted);
    auto explained = run({"explain", "ana", "Kesto:TreeApp", "--app", "KESTO"});
    ASSERT_EQ(explained.code, 0) << describe(explained);
    EXPECT_NE(explained.out.find("allowed by the rule of group \"NOM\""), std::string::npos)
        << explained.out;
    EXPECT_EQ(run({"user", "check", "ana", "--password-stdin"}, "clave de ana\n").code, 0);
    EXPECT_EQ(run({"user", "check", "ana", "--password-stdin"}, "otra\n").code, 1);
    // The server counted the failure; the administrator sees it and sets it back.
    auto failed = run({"user", "list"});
    EXPECT_NE(failed.out.find("ana    NOM             1\n"), std::string::npos) << describe(failed);
    EXPECT_EQ(run({"user", "unlock", "ana"}).code, 0);
    EXPECT_NE(run({"user", "list"}).out.find("ana    NOM             0\n"), std::string::npos);
    // The clerk's tree from the server's answers, and the warning of a grant
    // whose branch is refused.
    ASSERT_EQ(run({"spr", "--app", "KESTO", "Kesto:TreeApp", "1"}).code, 0);
    auto warned = run({"grant", "--group", "NOM", "--app", "KESTO", "Brok:BrwPSAD"});
    EXPECT_NE(warned.out.find("at the top of the tree instead of under \"Registro\""),
              std::string::npos)
        << describe(warned);
    // Members whose own rules on the tree are alike are named together; one
    // whose own rule grants the branch sees the entry in place.
    for (const char* name : {"beto", "carla"})
        ASSERT_EQ(run({"user", "add", name, "--group", "nom", "--password-stdin"},
                      std::string("clave de ") + name + "\n")
                      .code,
                  0);
    ASSERT_EQ(run({"grant", "--user", "carla", "--app", "KESTO", "Multi:Registro"}).code, 0);
    auto named = run({"grant", "--group", "NOM", "--app", "KESTO", "Brok:BrwPSAD"});
    ASSERT_EQ(named.code, 0) << describe(named);
    // The same warning, now for both; carla's tree keeps the entry in place.
    auto said = warned.out.substr(0, warned.out.rfind(" (for user \"ana\")\n"));
    EXPECT_EQ(named.out, said + " (for user \"ana\", \"beto\")\n") << named.out;
    ASSERT_EQ(
        run({"grant", "--group", "NOM", "--app", "KESTO", "--with-branches", "Brok:BrwPSAD"}).code,
        0);
    EXPECT_EQ(run({"can", "ana", "--app", "KESTO", "--tree"}).out,
              "the tree window of user \"ana\" in application \"KESTO\":\n"
              "Sistema de MultiImportacion\n"
              "  Registro\n"
              "    Tipos de MultiImportacion\n");
    // The branches' rules name them as the menu does, one spelling for all.
    auto rules = run({"rules", "--app", "KESTO"}).out;
    EXPECT_NE(rules.find("Multi:Registro "), std::string::npos) << rules;
    EXPECT_EQ(rules.find("MULTI:"), std::string::npos) << rules;

    {
        auto ana = rights::RightsStore::sign_in(uri, "ana", "clave de ana");
        ASSERT_TRUE(ana) << ana.error().message;
        ASSERT_TRUE(ana->add_support_request("Kesto:TreeApp", "KESTO", "KESTO", "ana", "Ayuda"));
    }
    auto listed = run({"support", "list"});
    ASSERT_EQ(listed.code, 0) << describe(listed);
    EXPECT_NE(listed.out.find("Ayuda"), std::string::npos) << listed.out;

    // The clerk's own kesto-admin: the server refuses the change, in one line.
    write_pgpass("*:*:*:ANA:clave de ana\n");
    std::string as_ana = uri;
    as_ana.replace(as_ana.find("kesto_owner@"), 12, "ANA@");
    auto refused = run({"grant", "--user", "ana", "--app", "KESTO", "GUA045"}, "", as_ana);
    EXPECT_EQ(refused.code, 1) << describe(refused);
    EXPECT_TRUE(admin_test::one_error_line(refused)) << refused.err;
    EXPECT_EQ(run({"rules", "--app", "KESTO"}).out.find("user \"ana\""), std::string::npos);
    // Her own password she may check, counted as any sign-in.
    auto checked = run({"user", "check", "ana", "--password-stdin"}, "clave de ana\n", as_ana);
    EXPECT_EQ(checked.code, 0) << describe(checked);
}

// On the server the history names the administrator who made a change
// through kesto-admin, and only the database's owner removes old entries.
TEST_F(ServerAdmin, TheHistoryNamesTheAdministratorAndOnlyTheOwnerPurgesIt) {
    ASSERT_EQ(run({"init"}).code, 0);
    ASSERT_EQ(run({"user", "add", "jefa", "--group", "ADM", "--password-stdin"},
                  "clave de jefa\n")
                  .code,
              0);
    write_pgpass("*:*:*:JEFA:clave de jefa\n");
    std::string as_jefa = uri;
    as_jefa.replace(as_jefa.find("kesto_owner@"), 12, "JEFA@");
    ASSERT_EQ(run({"grant", "--group", "NOM", "--app", "KESTO", "GUA045"}, "", as_jefa).code, 0);
    auto listed = run({"history", "--procedure", "gua045"}, "", as_jefa);
    ASSERT_EQ(listed.code, 0) << describe(listed);
    // Beside init's rule for the administrators, by the owner.
    std::istringstream lines(listed.out);
    bool by_jefa = false;
    for (std::string line; std::getline(lines, line);)
        by_jefa = by_jefa || (line.find("  jefa  ") != std::string::npos &&
                              line.find("  rule added  group NOM: GUA045 (KESTO)  -       run") !=
                                  std::string::npos);
    EXPECT_TRUE(by_jefa) << listed.out;
    auto refused = run({"history", "--purge-before", "2199-01-01"}, "", as_jefa);
    EXPECT_EQ(refused.code, 1) << describe(refused);
    EXPECT_NE(refused.err.find("only the owner of the store's database may remove history"),
              std::string::npos)
        << refused.err;
    auto purged = run({"history", "--purge-before", "2199-01-01"});
    // init's eight rules and the tree window's setting, jefa, and her rule.
    EXPECT_EQ(purged.out, "removed 11 history entries recorded before 2199-01-01\n")
        << describe(purged);
}

TEST_F(ServerAdmin, ErrorLinesNameTheServerWithoutItsPassword) {
    // Every key that carries a secret, spelt as libpq reads it, and malformed
    // values whose echo would carry it.
    for (const char* uri : {
             "postgresql://kesto_owner:S3creto-Uno@/kesto?host=/nonexistent&"
             "password=S3creto-Dos&connect_timeout=2",
             "postgresql://kesto_owner@/kesto?host=/nonexistent&pass%77ord=S3creto&"
             "connect_timeout=2",
             "postgresql://kesto_owner@/kesto?host=/nonexistent&%70assword=S3creto&"
             "connect_timeout=2",
             "postgresql://kesto_owner@/kesto?host=/nonexistent&sslpassword=S3creto&"
             "connect_timeout=2",
             "postgresql://kesto_owner@/kesto?host=/nonexistent&password=S3creto%zz&"
             "connect_timeout=2",
             "postgresql://kesto_owner@/kesto?host=/nonexistent&pass%77ord=S3creto%zz",
             "postgresql://kesto_owner:S3creto%zz@/kesto?host=/nonexistent",
         }) {
        SCOPED_TRACE(uri);
        auto r = run({"user", "list"}, "", uri);
        EXPECT_EQ(r.code, 3) << describe(r);
        EXPECT_TRUE(admin_test::one_error_line(r)) << r.err;
        EXPECT_EQ(r.err.find("S3creto"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("postgresql://kesto_owner@/kesto?host=/nonexistent"),
                  std::string::npos)
            << r.err;
    }
}

// Eight processes, each a workstation's host opening and closing the tree
// window (its eight access checks) again and again, while kesto-admin
// grants and revokes one of those rights: every answer is the old right or
// the new one, never a failure.
TEST_F(ServerAdmin, EightHostsOpenTheTreeWhileKestoAdminGrantsAndRevokes) {
    ASSERT_EQ(run({"init"}).code, 0);
    ASSERT_EQ(
        run({"user", "add", "ana", "--group", "NOM", "--password-stdin"}, "clave de ana\n").code,
        0);
    const char* procedures[] = {"Kesto:TreeApp",       "TOVAK",        "Tilvex:TreeAPP",
                                "Multi:Transacciones", "Brok:TagPSAD", "Multi:Registro",
                                "Brok:BrwPSAD",        "GUA045"};
    for (const char* p : procedures) {
        // The group gets the other seven rights, which stay put for the whole test. This one is
        // left out so that its answer depends on ana's own rule alone, the one granted and revoked
        // below.
        if (std::string(p) != "Brok:TagPSAD") {
            ASSERT_EQ(run({"grant", "--group", "NOM", "--app", "KESTO", p}).code, 0);
        }
    }

    constexpr int kHosts = 8;
    constexpr auto kFor = std::chrono::seconds(3);
    std::vector<pid_t> hosts;
    for (int h = 0; h < kHosts; ++h) {
        // Each child signs in after the fork, so no server connection is shared between processes.
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Test assertions made in a child would not reach the parent, so the result travels as
            // the exit status: 1 for any failure, 2 when no opening was completed, 0 otherwise.
            // Leaving by _exit keeps the child from going on into the test runner.
            int failures = 0, openings = 0;
            auto end = std::chrono::steady_clock::now() + kFor;
            while (std::chrono::steady_clock::now() < end) {
                // One opening: the host's session signs in, checks, and goes.
                auto store = rights::RightsStore::sign_in(uri, "ana", "clave de ana");
                // A refused sign-in counts as a failure, and the loop tries again until its time
                // is up.
                if (!store) {
                    ++failures;
                    continue;
                }
                for (const char* p : procedures) {
                    auto v = store->verify(p, "KESTO", "ana");
                    bool toggled = std::string(p) == "Brok:TagPSAD";
                    // For the changing right the reason is checked, not the outcome: UserRule
                    // while granted, NoRule or UnknownProcedure while not. Any other reason counts
                    // as a failure. The seven fixed rights must simply be allowed every time.
                    bool expected = toggled ? (v.reason == rights::Reason::UserRule ||
                                               v.reason == rights::Reason::NoRule ||
                                               v.reason == rights::Reason::UnknownProcedure)
                                            : v.allowed;
                    if (!expected)
                        ++failures;
                }
                ++openings;
            }
            ::_exit(failures > 0 ? 1 : openings > 0 ? 0 : 2);
        }
        hosts.push_back(pid);
    }
    int changes = 0;
    auto end = std::chrono::steady_clock::now() + kFor;
    while (std::chrono::steady_clock::now() < end) {
        // Grant and revoke run in pairs, so every round ends with the right withdrawn and the next
        // grant is a real change.
        auto g =
            run({"grant", "--user", "ana", "--app", "KESTO", "Brok:TagPSAD", "--flags", "adi"});
        auto r = run({"revoke", "--user", "ana", "--app", "KESTO", "Brok:TagPSAD"});
        EXPECT_EQ(g.code, 0) << describe(g);
        EXPECT_EQ(r.code, 0) << describe(r);
        changes += 2;
    }
    for (pid_t pid : hosts) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // A child killed by a signal fails WIFEXITED, so a crash is not taken for success.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "a host saw a failure or never opened (status " << status << ")";
    }
    // Changes grow by two a round: two rounds give 4 and do not pass, three give 6. Fewer would
    // mean the hosts hardly met a change.
    EXPECT_GT(changes, 4);
}

} // namespace
