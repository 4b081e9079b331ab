// Starting programs: argument vectors without a shell, closed descriptors,
// reaped children.

#include "platform/process.h"

#include "tests/support/eventually.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

using platform::run_program;
using platform::unreaped_children;
using test_support::eventually;
using test_support::read_file;
using test_support::TempDir;

namespace {

TEST(Process, ArgumentsArriveUnchangedAndDescriptorsAreClosed) {
    TempDir dir;
    const std::string out = dir.file("args.txt");
    const std::string victim = dir.file("x");
    test_support::write_file(victim, "still here");
    // A descriptor the child must not inherit, deliberately without close-on-exec.
    int leak = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leak, 3);

    const std::vector<std::string> args = {
        out,
        "; $(rm -rf " + victim + ") \"quotes\" and spaces",
        "`rm -rf " + victim + "` | > " + victim,
        "",
        "ñandú ü €",
        "--not-an-option=*",
    };
    auto r = run_program(ECHO_ARGS, args);
    ::close(leak);
    ASSERT_TRUE(r.started) << r.error;
    EXPECT_GT(r.pid, 0);
    ASSERT_TRUE(eventually([] { return unreaped_children() == 0; }));

    std::string expected;
    for (std::size_t i = 1; i < args.size(); ++i)
        expected += args[i] + "\n";
    expected += "open_fds_above_2=0\n";
    EXPECT_EQ(read_file(out), expected);
    EXPECT_EQ(read_file(victim), "still here");
    // Reaped by its own pid: nothing is left to wait for.
    EXPECT_EQ(::kill(r.pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

TEST(Process, MissingProgramIsReportedAsNotStarted) {
    for (const std::string file : {"kesto-no-such-program-here", "/nonexistent/kesto/prog", ""}) {
        auto r = run_program(file, {"a"});
        EXPECT_FALSE(r.started) << file;
        EXPECT_EQ(r.pid, 0) << file;
        EXPECT_NE(r.error, 0) << file; // ENOENT, or EACCES from a PATH folder we may not search
    }
    EXPECT_EQ(unreaped_children(), 0);
}

TEST(Process, NoZombieRemainsAfterManyChildren) {
    TempDir dir;
    std::vector<int> pids;
    for (int i = 0; i < 20; ++i) {
        auto r = run_program(ECHO_ARGS, {dir.file("out" + std::to_string(i))});
        ASSERT_TRUE(r.started);
        pids.push_back(r.pid);
    }
    ASSERT_TRUE(eventually([] { return unreaped_children() == 0; }));
    for (int pid : pids) {
        // A zombie would still answer kill(pid, 0) and show in /proc.
        EXPECT_EQ(::kill(pid, 0), -1) << pid;
        EXPECT_NE(::access(("/proc/" + std::to_string(pid)).c_str(), F_OK), 0) << pid;
    }
}

} // namespace
