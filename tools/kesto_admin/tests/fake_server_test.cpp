// kesto-admin against a server on 127.0.0.1 that speaks PostgreSQL's
// protocol but answers oddly (tests/pg/fake_server): every odd answer is one
// line and exit 3, never a crash.

#include "tests/support/eventually.h"
#include "tests/support/temp_dir.h"
#include "tools/kesto_admin/tests/admin_runner.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using admin_test::describe;

// The fake server of one case, stopped with the test.
class FakeServer {
  public:
    // The server gets its case name and the folder STATE as arguments, and its port is read from
    // the file STATE/port. Nothing is thrown or asserted here: if the pipe, the spawn or the port
    // file fails, port() stays 0, which is why both tests assert on the port before they build a
    // URI.
    FakeServer(const std::string& which, const std::filesystem::path& state) {
        int in[2];
        if (::pipe(in) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        // The child must not hold the write end of its own input: with a copy open it would see no
        // end of file when the destructor closes stdin_.
        posix_spawn_file_actions_addclose(&actions, in[1]);
        std::string program = KESTO_FAKE_SERVER, state_dir = state.string();
        std::string case_name = which;
        char* argv[] = {program.data(), case_name.data(), state_dir.data(), nullptr};
        setenv("KESTO_FAKE_VERSION", KESTO_PG_SCHEMA_VERSION, 1);
        // A failed spawn may leave any value in pid_. It goes back to 0, which the destructor
        // skips: kill() with 0 would signal the test's whole process group.
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv, environ) != 0)
            pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        stdin_ = in[1];
        std::ifstream port_file;
        // The file is opened anew on every try, as a stream that failed to open stays failed. The
        // last one opened is read below.
        test_support::eventually([&] {
            port_file = std::ifstream(state / "port");
            return port_file.good();
        });
        port_file >> port_;
    }
    ~FakeServer() {
        if (stdin_ >= 0)
            ::close(stdin_);
        // Waiting after the signal leaves no zombie. The tests declare the folder before the
        // server, so the server is gone before its folder is removed.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    int port() const { return port_; }

  private:
    pid_t pid_ = 0;
    int stdin_ = -1;
    int port_ = 0;
};

TEST(FakeServer, EveryOddAnswerIsOneLineAndExit3) {
    const std::vector<std::string> check{"user", "check", "ana", "--password-stdin"},
        list{"user", "list"};
    struct Case {
        const char* name;
        std::vector<std::string> command;
        const char* doing; // what the line says it was doing
    } const cases[] = {
        {"claim_no_row", check, "counting a sign-in"},
        {"claim_null", check, "counting a sign-in"},
        {"claim_odd_state", check, "counting a sign-in"},
        {"version_one_column", list, "reading its version"},
        {"version_not_a_number", list, "reading its version"},
        {"user_too_few_columns", list, "listing users"},
        {"user_null_name", list, "listing users"},
        {"user_64_mib_name", list, "listing users"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::TempDir dir;
        FakeServer server(c.name, dir.path());
        ASSERT_GT(server.port(), 0);
        // Without sslmode=disable the connection would end at the missing certificate, and the odd
        // answers would not be reached.
        const std::string uri = "postgresql://kesto_owner@127.0.0.1:" +
                                std::to_string(server.port()) + "/kesto?sslmode=disable";
        std::vector<std::string> args{"--store", uri};
        args.insert(args.end(), c.command.begin(), c.command.end());
        // PGPASSFILE names a file that does not exist, so that no password file of whoever runs
        // the tests is used.
        auto r = admin_test::kesto_admin(
            args, "clave de ana\n",
            {{"HOME", dir.path().string()}, {"PGPASSFILE", (dir.path() / "none").string()}});
        EXPECT_EQ(r.code, 3) << describe(r);
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << describe(r);
        EXPECT_NE(r.err.find("unexpected answer from the rights store"), std::string::npos)
            << describe(r);
        EXPECT_NE(r.err.find(std::string("while ") + c.doing), std::string::npos) << describe(r);
        // A name of 64 MiB must not be echoed into the error line.
        EXPECT_LT(r.err.size(), 1000u);
    }
}

// A server that cannot show the office's certificate and asks for passwords
// in clear: with the default URI it receives none, where a URI that asks
// for less (sslmode=disable) would hand it the owner's and the clerk's.
TEST(FakeServer, AServerThatCannotProveItselfReceivesNoPassword) {
    // The second URI is the control: it shows that this server does record what it is sent, so
    // that an empty record under the first one means something.
    for (const char* options : {"", "?sslmode=disable"}) {
        SCOPED_TRACE(options);
        test_support::TempDir dir;
        FakeServer server("password_from_everyone", dir.path());
        ASSERT_GT(server.port(), 0);
        const std::string port = std::to_string(server.port());
        const auto pgpass = dir.path() / "pgpass";
        {
            std::ofstream out(pgpass);
            out << "*:*:*:kesto_owner:the owner's password\n"
                << "*:*:*:kesto_sign_in:the sign-in role's password\n";
        }
        // libpq ignores a password file that group or others can access; then no password from it
        // could be sent under either URI.
        std::filesystem::permissions(pgpass, std::filesystem::perms::owner_read |
                                                 std::filesystem::perms::owner_write);
        const std::string uri = "postgresql://kesto_owner@127.0.0.1:" + port + "/kesto" + options;
        auto r = admin_test::kesto_admin({"--store", uri, "user", "check", "ana", "--password-stdin"},
                                         "clave de ana\n",
                                         {{"HOME", dir.path().string()},
                                          {"PGPASSFILE", pgpass.string()}});
        // A file that was never written also reads as an empty string here.
        std::ifstream in(dir.path() / "passwords");
        std::string received((std::istreambuf_iterator<char>(in)), {});
        if (*options) {
            EXPECT_EQ(r.code, 0) << describe(r);
            EXPECT_NE(received.find("clave de ana"), std::string::npos) << received;
        } else {
            EXPECT_EQ(r.code, 3) << describe(r);
            EXPECT_EQ(received, "");
        }
    }
}

} // namespace
