// Starting programs: argument vectors without a shell, closed descriptors,
// reaped children.

#include "platform/process.h"

#include "tests/support/eventually.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

using platform::run_program;
using platform::unreaped_children;
using test_support::eventually;
using test_support::read_file;
using test_support::TempDir;

namespace {

// Runs a small helper program through run_program and checks what reaches it, what is refused, and
// what is left once it has exited. The helper writes the arguments after its first to the file
// that the first one names, so a test learns about a child by reading that file or by finding it
// absent. A child finishes on its own time, so tests that start one wait until unreaped_children()
// is 0 before they look at files or pids. The program folder, PATH, the current folder and the
// started switch belong to the whole process, so a test that changes one sets it back.
TEST(Process, ArgumentsArriveUnchangedAndDescriptorsAreClosed) {
    TempDir dir;
    const std::string out = dir.file("args.txt");
    const std::string victim = dir.file("x");
    test_support::write_file(victim, "still here");
    // A descriptor the child must not inherit, deliberately without close-on-exec.
    int leak = ::open("/dev/null", O_RDONLY);
    // Descriptors 0 to 2 are the standard streams and the helper counts those above 2, so a lower
    // number here would go uncounted.
    ASSERT_GE(leak, 3);

    // The first argument is the helper's output file. The others would delete or overwrite the
    // victim, vanish, be expanded or be split if a shell read them.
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
    // The output file is complete only after the child has exited, so it is read after this wait.
    ASSERT_TRUE(eventually([] { return unreaped_children() == 0; }));

    std::string expected;
    // Counting starts at 1 because args[0] is the output path, which the helper does not write
    // back.
    for (std::size_t i = 1; i < args.size(); ++i)
        expected += args[i] + "\n";
    expected += "open_fds_above_2=0\n";
    EXPECT_EQ(read_file(out), expected);
    EXPECT_EQ(read_file(victim), "still here");
    // Reaped by its own pid: nothing is left to wait for.
    EXPECT_EQ(::kill(r.pid, 0), -1);
    // ESRCH says that no process has this pid. EPERM would also make kill return -1, but for a
    // process that exists.
    EXPECT_EQ(errno, ESRCH);
}

TEST(Process, MissingProgramIsReportedAsNotStarted) {
    // A bare name goes through the folder search, an absolute path does not, and an empty name has
    // nothing to look for.
    for (const std::string file : {"kesto-no-such-program-here", "/nonexistent/kesto/prog", ""}) {
        auto r = run_program(file, {"a"});
        EXPECT_FALSE(r.started) << file;
        EXPECT_EQ(r.pid, 0) << file;
        EXPECT_NE(r.error, 0) << file; // ENOENT, or EACCES from a PATH folder we may not search
    }
    EXPECT_EQ(unreaped_children(), 0);
}

// A bare name is looked for only in absolute folders: the program folder,
// then PATH's absolute entries; a program file others could have planted or
// changed is refused, and nothing is started.
TEST(Process, ABareNameIsFoundOnlyInAbsoluteFoldersAndOnlyIfNobodyElseCouldWriteIt) {
    TempDir dir;
    namespace fs = std::filesystem;
    // Puts a runnable copy of the helper into a folder under the temporary one. The permissions
    // are set after the copy, so the umask has no say in them.
    auto plant = [&](const std::string& folder, fs::perms perms) {
        fs::create_directories(dir.file(folder));
        std::string file = dir.file(folder + "/kesto-planted");
        fs::copy_file(ECHO_ARGS, file, fs::copy_options::overwrite_existing);
        fs::permissions(file, perms);
        return file;
    };
    const auto normal = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec;
    plant("cwd", normal);
    plant("own", normal);
    plant("colon:folder", normal);
    plant("writable", normal | fs::perms::others_write);
    std::string foreign = plant("foreign", normal);
    // Only root can give a file away. Without root the file stays our own, so the "another owner"
    // case expects it to be found.
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(foreign.c_str(), 12345, 12345), 0);
    }

    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    const std::string old_cwd = fs::current_path();
    // This folder holds a planted copy, so a search that took an empty or "." entry as the current
    // folder would find it and fail the first two cases.
    fs::current_path(dir.file("cwd"));
    // In the refused cases a good copy in "own" follows the bad one in PATH, so EACCES also shows
    // that the search stops at a refused file instead of going on.
    struct Case {
        const char* name;
        std::string folder; // the program folder
        std::string path;   // PATH
        int error;          // 0: found there
        std::string found;
    } cases[] = {
        {"empty entries are not the current folder", "", ":" + dir.file("none") + "::", ENOENT, ""},
        {"nor are relative ones", "", ".:cwd:../cwd", ENOENT, ""},
        {"an absolute entry", "", "rel:" + dir.file("own"), 0, dir.file("own/kesto-planted")},
        {"the program folder first, whole", dir.file("colon:folder"), dir.file("own"), 0,
         dir.file("colon:folder/kesto-planted")},
        {"a relative program folder is not searched", "cwd", "", ENOENT, ""},
        {"writable by others", "", dir.file("writable") + ":" + dir.file("own"), EACCES, ""},
        {"another owner", "", dir.file("foreign") + ":" + dir.file("own"), root ? EACCES : 0,
         root ? "" : dir.file("foreign/kesto-planted")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::set_program_folder(c.folder);
        ::setenv("PATH", c.path.c_str(), 1);
        auto found = platform::find_program("kesto-planted");
        if (c.error == 0) {
            ASSERT_TRUE(found) << found.error().message;
            EXPECT_EQ(*found, c.found);
        } else {
            ASSERT_FALSE(found);
            EXPECT_EQ(found.error().kind, c.error == ENOENT ? platform::ErrorKind::NotFound
                                                            : platform::ErrorKind::Denied);
        }
        // Only refused names are run, so no case should create "out", which is checked after the
        // loop.
        if (c.error) {
            auto r = run_program("kesto-planted", {dir.file("out")});
            EXPECT_FALSE(r.started);
            EXPECT_EQ(r.error, c.error);
        }
    }
    platform::set_program_folder("");
    ::setenv("PATH", old_path.c_str(), 1);
    fs::current_path(old_cwd);
    EXPECT_FALSE(fs::exists(dir.file("out")));
    EXPECT_EQ(unreaped_children(), 0);
}

// A tool that only records what would run starts nothing.
TEST(Process, ProgramsCanBeRecordedWithoutStartingThem) {
    TempDir dir;
    platform::set_programs_started(false);
    auto r = run_program(ECHO_ARGS, {dir.file("out")});
    platform::set_programs_started(true);
    EXPECT_FALSE(r.started);
    // Error 0 with started false tells a recorded program from one that failed to start.
    EXPECT_EQ(r.error, 0);
    EXPECT_FALSE(std::filesystem::exists(dir.file("out")));
}

TEST(Process, NoZombieRemainsAfterManyChildren) {
    TempDir dir;
    std::vector<int> pids;
    for (int i = 0; i < 20; ++i) {
        // Children may run at the same time, so each gets an output file of its own.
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
