// kesto-host and Tovak.exe run as programs, as the user and the tree window
// start them: exit codes, what they write, and that the password shows up
// nowhere.

#include "platform/tests/test_support.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QSet>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using platform_test::read_file;
using platform_test::TempDir;

namespace {

constexpr const char* kPassword = "Cl4ve-de-prueba";

struct Run {
    int status = -1; // exit code; -1: did not end in time or was killed
    std::string out, err;
};

// Runs `program` with exactly `env`, stdout and stderr to files in `dir`;
// with `password`, descriptor 3 reads it as one line.
Run run(const std::string& program, const std::vector<std::string>& args,
        const std::vector<std::string>& env, const TempDir& dir,
        const std::string* password = nullptr) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    std::string out = dir.file("stdout.txt"), err = dir.file("stderr.txt");
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int pipefd[2] = {-1, -1};
    if (password) {
        EXPECT_EQ(::pipe(pipefd), 0);
        std::string line = *password + "\n";
        EXPECT_EQ(::write(pipefd[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));
        ::close(pipefd[1]);
        posix_spawn_file_actions_adddup2(&fa, pipefd[0], 3);
    }
    pid_t pid = 0;
    int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (pipefd[0] >= 0)
        ::close(pipefd[0]);
    Run r;
    EXPECT_EQ(rc, 0) << program;
    if (rc != 0)
        return r;
    int status = 0;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ADD_FAILURE() << program << " did not end";
            return r;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = read_file(out);
    r.err = read_file(err);
    return r;
}

std::vector<std::string> base_env(const TempDir& dir) {
    std::vector<std::string> env{"HOME=" + dir.file("home"),
                                 "XDG_CONFIG_HOME=" + dir.file("config"),
                                 "XDG_STATE_HOME=" + dir.file("state"), "PATH=/usr/bin:/bin"};
    // The sanitizers' settings (their suppressions) hold for the programs too.
    for (const char* name :
         {"TMPDIR", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"})
        if (const char* v = std::getenv(name))
            env.push_back(std::string(name) + "=" + v);
    return env;
}

TEST(TovakProgram, RecordsItsStartWithoutThePasswordAndExitsWithoutADisplay) {
    TempDir dir;
    const std::string pw = kPassword;
    // As --offscreen; with no display at all; and on Qt's offscreen platform
    // (what a host without a display passes on): each only records the start.
    auto offscreen_env = base_env(dir);
    offscreen_env.push_back("DISPLAY=:99");
    offscreen_env.push_back("QT_QPA_PLATFORM=offscreen");
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> env;
    } starts[] = {
        {{"--offscreen", "ana," + pw + ",1,ADM,01"}, base_env(dir)},
        {{"luis," + pw + ", ,VEN,02"}, base_env(dir)},
        {{"eva," + pw + ",3,NOM,03"}, offscreen_env},
    };
    for (const auto& s : starts) {
        auto r = run(TOVAK_EXE, s.args, s.env, dir);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find(kPassword), std::string::npos);
    }
    std::string log = read_file(dir.file("state/kesto/tovak.log"));
    for (const char* line : {"\tusuario=ana\tpaso=1\tgrupo=ADM\tcompania=01\n",
                             "\tusuario=luis\tpaso= \tgrupo=VEN\tcompania=02\n",
                             "\tusuario=eva\tpaso=3\tgrupo=NOM\tcompania=03\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << log;
    EXPECT_EQ(log.find(kPassword), std::string::npos);
}

TEST(TovakProgram, AnArgumentOfAnotherShapeIsRefusedWithoutEchoingIt) {
    TempDir dir;
    auto r = run(TOVAK_EXE, {"--offscreen", std::string("ana,") + kPassword}, base_env(dir), dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.find(kPassword), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir.file("state/kesto/tovak.log")));
}

TEST(HostProgram, WithoutADisplayItSaysHowToRunItAndExits2) {
    TempDir dir;
    auto r = run(KESTO_HOST_EXE, {}, base_env(dir), dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("xvfb-run -a scripts/run"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--offscreen --screenshot FILE"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

TEST(HostProgram, APasswordOnTheCommandLineIsRefused) {
    TempDir dir;
    auto r = run(KESTO_HOST_EXE, {"--offscreen", "--password", kPassword}, base_env(dir), dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.find(kPassword), std::string::npos);
    EXPECT_EQ(r.out.find(kPassword), std::string::npos);
}

// The number of distinct colours, counted on a grid (enough to tell a
// rendered window from a blank picture).
int colours(const QImage& image) {
    QSet<QRgb> seen;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            seen.insert(image.pixel(x, y));
    return static_cast<int>(seen.size());
}

TEST(HostProgram, ScreenshotRendersTheHostAndTheTreeWindowAndEndsTheSessionCleanly) {
    TempDir dir;
    std::string png = dir.file("shot.png"), journal = dir.file("journal.txt");
    auto env = base_env(dir);
    env.push_back("QT_QPA_PLATFORM=offscreen");
    std::string password = kPassword;
    auto r = run(KESTO_HOST_EXE,
                 {"--offscreen", "--password-fd", "3", "--screenshot", png, "--journal", journal},
                 env, dir, &password);
    ASSERT_EQ(r.status, 0) << r.err;

    QImage image(QString::fromStdString(png));
    ASSERT_FALSE(image.isNull());
    EXPECT_GT(image.width(), 400);
    EXPECT_GT(image.height(), 300);
    EXPECT_GT(colours(image), 16);

    // The host's own objects went to the module, which opened the tree for the
    // demo user and was shut down and unloaded.
    std::string j = read_file(journal);
    for (const char* want : {"call KD71:INIT errors=host settings=host",
                             "call GUA71:O_VERIFI \"Kesto:TreeApp\" \"KESTO       \" \"admin\" -> 1",
                             "call DUNEK:KILL", "lifecycle KESTO destroy ModuleTranslator"})
        EXPECT_NE(j.find(want), std::string::npos) << want << "\n" << j;
    EXPECT_EQ(j.find(kPassword), std::string::npos);
    EXPECT_EQ(r.out.find(kPassword), std::string::npos);
    EXPECT_EQ(r.err.find(kPassword), std::string::npos);

    // The tree window kept its placement in the host's settings file.
    std::string ini = read_file(dir.file("config/kesto/kesto-host.ini"));
    EXPECT_NE(ini.find("[Kesto:TreeApp]"), std::string::npos) << ini;
    EXPECT_EQ(ini.find(kPassword), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(journal.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
}

} // namespace
