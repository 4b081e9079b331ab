// Stale temporaries of a write killed midway: only ours, only abandoned.

#include "platform/ini_class.h"
#include "platform/temporaries.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using test_support::TempDir;
using test_support::write_file;
namespace fs = std::filesystem;

// Sets both times two minutes back, enough to count as abandoned. With link set, the times of the
// link itself change; otherwise utimensat would follow it and age the target.
void make_old(const std::string& file, bool link = false) {
    const timespec old[2] = {{std::time(nullptr) - 120, 0}, {std::time(nullptr) - 120, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), old, link ? AT_SYMLINK_NOFOLLOW : 0), 0);
}

TEST(Temporaries, OnlyOurOwnAbandonedOnesAreRemoved) {
    TempDir dir;
    struct Case {
        const char* name;
        bool old;
        bool removed;
    };
    // A name matches as the prefix "rights.db.new-", exactly six letters or digits, and one of the
    // listed endings. So "a1B2c" is one short, "a1-2c3" has a dash among its six, and ".bak" is
    // not an ending in the list.
    const Case cases[] = {
        {"rights.db.new-a1B2c3", true, true},
        {"rights.db.new-a1B2c3-wal", true, true},
        {"rights.db.new-a1B2c3-shm", true, true},
        {"rights.db.new-a1B2c3", false, false}, // being written now
        {"rights.db.new-a1B2c", true, false},   // not our pattern
        {"rights.db.new-a1B2c3.bak", true, false},
        {"rights.db.new-a1-2c3", true, false},
        {"rights.db", true, false},
        {"other.db.new-a1B2c3", true, false},
    };
    // Each file is created, checked and deleted within its pass, since the same name appears once
    // old and once new.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.old ? " old" : " new"));
        std::string file = dir.file(c.name);
        write_file(file, "x");
        if (c.old)
            make_old(file);
        platform::remove_stale_temporaries(dir.path(),
                                           {"rights.db.new-", 6, {"", "-wal", "-shm", "-journal"}});
        EXPECT_EQ(!fs::exists(file), c.removed);
        fs::remove(file);
    }
    // A link of our name is never followed nor removed; nor is another's file.
    write_file(dir.file("target"), "keep");
    fs::create_symlink(dir.file("target"), dir.file("rights.db.new-zzzzzz"));
    // The link itself is aged, so that it stays because it is a link and not because it looks
    // recent.
    make_old(dir.file("rights.db.new-zzzzzz"), true);
    write_file(dir.file("rights.db.new-yyyyyy"), "theirs");
    make_old(dir.file("rights.db.new-yyyyyy"));
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(dir.file("rights.db.new-yyyyyy").c_str(), 12345, 12345), 0);
    }
    platform::remove_stale_temporaries(dir.path(), {"rights.db.new-", 6, {""}});
    EXPECT_TRUE(fs::is_symlink(dir.file("rights.db.new-zzzzzz")));
    EXPECT_TRUE(fs::exists(dir.file("target")));
    // As root the file now belongs to another user and must stay. Without root it is still ours,
    // old and matching, so it must be gone.
    EXPECT_EQ(fs::exists(dir.file("rights.db.new-yyyyyy")), root);
}

// A settings write killed midway leaves "<file>.XXXXXX": the next start of
// the settings file removes it, and nothing else beside the file.
TEST(Temporaries, TheSettingsFileRemovesItsStaleTemporariesWhenItStarts) {
    TempDir dir;
    const std::string file = dir.file("kesto.ini");
    write_file(file, "[A]\nX=1\n");
    // All three are made old, so only the names decide: "Ab12Cd" has the six characters of a
    // temporary, while "corrupt" has seven and "lock" four.
    for (const char* name : {"kesto.ini.Ab12Cd", "kesto.ini.corrupt", "kesto.ini.lock"}) {
        write_file(dir.file(name), "x");
        make_old(dir.file(name));
    }
    platform::INIClass ini;
    // Init does the removal, so the files are checked before anything is fetched or updated. The
    // last check shows that the settings file itself is still read.
    ini.Init(file);
    EXPECT_FALSE(fs::exists(dir.file("kesto.ini.Ab12Cd")));
    EXPECT_TRUE(fs::exists(dir.file("kesto.ini.corrupt")));
    EXPECT_TRUE(fs::exists(dir.file("kesto.ini.lock")));
    EXPECT_EQ(ini.Fetch("A", "X"), "1");
}

} // namespace
