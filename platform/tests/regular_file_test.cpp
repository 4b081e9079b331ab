/*
 * Checks which files the platform agrees to read, and what the settings class does when something
 * other than a plain settings file stands in its place. The first test calls the opening functions
 * directly on a folder of planted entries. The others go through INIClass, with XDG_CONFIG_HOME
 * pointing into a temporary folder, so that the bare name "kesto.ini" leads to a file each test
 * prepares before Init. Checks that need a file of another user run only as root.
 */
#include "platform/ini_class.h"
#include "platform/regular_file.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// What a planted file can be, and how the opening treats it.
TEST(RegularFile, OnlyTheUsersOwnRegularFileUpToItsCapIsRead) {
    TempDir dir;
    write_file(dir.file("plain"), "text\n");
    // Twice the cap of 1000 bytes that the loop passes, while "plain" has 5.
    write_file(dir.file("big"), std::string(2000, 'x'));
    fs::create_symlink(dir.file("plain"), dir.file("link"));
    // The target belongs to root and never ends. The case allows root as owner, so it shows that a
    // link is refused whoever owns what it points to.
    fs::create_symlink("/dev/zero", dir.file("zero"));
    fs::create_symlink(dir.file("missing"), dir.file("dangling"));
    // Opening a FIFO for reading normally waits for a writer. None ever comes here, so a blocking
    // open would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    fs::create_directory(dir.file("folder"));
    const bool root = ::geteuid() == 0;
    if (root) {
        write_file(dir.file("foreign"), "text\n");
        ASSERT_EQ(::chown(dir.file("foreign").c_str(), 4242, 4242), 0);
    }
    // An empty error means that the read succeeds. Otherwise the kind tells the reasons apart:
    // NotFound for nothing there, Corrupt for too large, Invalid for the wrong type or owner.
    struct Case {
        const char* name;
        FileOwner owner;
        std::optional<ErrorKind> error;
    };
    const Case cases[] = {
        {"plain", FileOwner::User, std::nullopt},
        {"missing", FileOwner::User, ErrorKind::NotFound},
        {"big", FileOwner::User, ErrorKind::Corrupt},
        {"link", FileOwner::User, ErrorKind::Invalid},
        {"zero", FileOwner::UserOrRoot, ErrorKind::Invalid},
        {"dangling", FileOwner::User, ErrorKind::Invalid},
        {"fifo", FileOwner::User, ErrorKind::Invalid}, // and it does not block
        {"folder", FileOwner::User, ErrorKind::Invalid},
        {"foreign", FileOwner::User, ErrorKind::Invalid},
        {"foreign", FileOwner::UserOrRoot, ErrorKind::Invalid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name) == "foreign" && !root)
            continue; // only root can give a file to another user (CI runs as root)
        auto r = read_regular_file(dir.file(c.name), {1000, c.owner});
        ASSERT_EQ(r.ok(), !c.error) << (r ? *r : r.error().message);
        if (c.error) {
            EXPECT_EQ(r.error().kind, *c.error) << r.error().message;
        } else {
            EXPECT_EQ(*r, "text\n");
        }
    }
    // Creating through a link makes nothing where it points.
    EXPECT_FALSE(open_regular_file(dir.file("dangling"), O_RDWR | O_CREAT, {1000}));
    // A plain open with O_CREAT follows a dangling link and creates its target, so the absence of
    // "missing" shows that the link was not followed.
    EXPECT_FALSE(fs::exists(dir.file("missing")));
}

class SettingsFiles : public ::testing::Test {
  protected:
    // Runs before each test body, so the variable is set before any Init. The folder is made here
    // because the tests write into it directly, before INIClass has had a chance to.
    void SetUp() override {
        ::setenv("XDG_CONFIG_HOME", dir_.path().c_str(), 1);
        fs::create_directories(folder());
    }
    void TearDown() override { ::unsetenv("XDG_CONFIG_HOME"); }
    std::string folder() const { return dir_.file("kesto"); }
    std::string file() const { return folder() + "/kesto.ini"; }
    // GoogleTest builds a new fixture for each test, so no lock, damaged copy or FIFO is carried
    // from one to the next.
    TempDir dir_;
};

TEST_F(SettingsFiles, ALockFileThatIsALinkIsNeitherFollowedNorCreated) {
    write_file(file(), "[TreeApp]\nX=1\n");
    fs::create_symlink(dir_.file("target"), file() + ".lock");
    INIClass ini;
    ini.Init("kesto.ini");
    EXPECT_FALSE(ini.Update("TreeApp", "X", "2"));
    EXPECT_FALSE(fs::exists(dir_.file("target")));
    EXPECT_EQ(ini.Fetch("TreeApp", "X"), "1");

    // Pointing at a file that is there, it is left as it was.
    fs::remove(file() + ".lock");
    write_file(dir_.file("target"), "someone's file\n");
    fs::create_symlink(dir_.file("target"), file() + ".lock");
    EXPECT_FALSE(ini.Update("TreeApp", "X", "2"));
    EXPECT_EQ(read_file(dir_.file("target")), "someone's file\n");
}

TEST_F(SettingsFiles, AFileOverTheSizeCapIsDamagedAndKeptAside) {
    std::string big = "[TreeApp]\nX=1\n[Otro]\n";
    // Stops at the first line that passes the cap. The size so far is part of each key, so no key
    // repeats.
    while (big.size() <= kMaxSettingsBytes)
        big += "Clave" + std::to_string(big.size()) + "=valor\n";
    write_file(file(), big);
    INIClass ini;
    ini.Init("kesto.ini");
    // X stands at the very start, well within the cap, but nothing is taken from an oversized
    // file. The update then begins a new file, and the old one is kept byte for byte under
    // ".corrupt".
    EXPECT_FALSE(ini.Fetch("TreeApp", "X"));
    ASSERT_TRUE(ini.Update("TreeApp", "X", "2"));
    EXPECT_EQ(ini.Fetch("TreeApp", "X"), "2");
    EXPECT_EQ(read_file(file() + ".corrupt"), big);
}

TEST_F(SettingsFiles, AFifoInPlaceOfTheFileNeitherBlocksNorIsReplaced) {
    ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
    INIClass ini;
    ini.Init("kesto.ini");
    EXPECT_FALSE(ini.Fetch("TreeApp", "X"));
    // Unlike an oversized file, a FIFO is not set aside to make room for a new one: the update
    // fails and the entry stays.
    EXPECT_FALSE(ini.Update("TreeApp", "X", "2"));
    struct stat st {};
    ASSERT_EQ(::lstat(file().c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(SettingsFiles, AFileOfAnotherUserIsNotRead) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another user";
    write_file(file(), "[TreeApp]\nX=1\n");
    // Root may read any file whatever its mode, so a refusal here can come only from the check of
    // the owner.
    ASSERT_EQ(::chown(file().c_str(), 4242, 4242), 0);
    INIClass ini;
    ini.Init("kesto.ini");
    EXPECT_FALSE(ini.Fetch("TreeApp", "X"));
    EXPECT_FALSE(ini.Update("TreeApp", "X", "2"));
    EXPECT_EQ(read_file(file()), "[TreeApp]\nX=1\n");
}

} // namespace
} // namespace platform
