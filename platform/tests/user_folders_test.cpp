/*
 * Checks where the per-user folders are placed and which existing folders are accepted. The tests
 * steer the lookup through environment variables and a temporary folder, then ask user_folder_path
 * for the path or user_folder for a folder that is ready to use. settings_path and INIClass run on
 * the same set-up, to show that a refused folder stops the settings file as well. The variables
 * have to be set before these calls.
 */
#include "platform/ini_class.h"
#include "platform/user_folders.h"

#include "tests/support/environment.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

using test_support::Environment;
using test_support::read_file;
using test_support::TempDir;

// Asks the password database for the effective user's home, so the expected paths do not depend on
// HOME, which the cases change. Empty when the user has no entry or no home there.
std::string database_home() {
    const passwd* pw = ::getpwuid(::geteuid());
    return pw && pw->pw_dir ? pw->pw_dir : "";
}

TEST(UserFolders, XdgOnlyWhenAbsoluteElseTheHomeOfTheUserDatabaseNeverATemporaryFolder) {
    TempDir dir;
    const std::string home = dir.path().string(), xdg = dir.file("xdg");
    const std::string db = database_home();
    ASSERT_FALSE(db.empty());
    struct Case {
        const char* what;
        std::optional<std::string> home, xdg;
        std::string config, data, state; // expected, below "/kesto"
    };
    // An absolute XDG value is used as it stands, even beside a relative HOME. Otherwise an
    // absolute HOME is the base, and one that is unset, empty or relative gives way to the user
    // database.
    const Case cases[] = {
        {"HOME unset", std::nullopt, std::nullopt, db + "/.config", db + "/.local/share",
         db + "/.local/state"},
        {"HOME empty", "", std::nullopt, db + "/.config", db + "/.local/share",
         db + "/.local/state"},
        {"HOME relative", "somewhere", std::nullopt, db + "/.config", db + "/.local/share",
         db + "/.local/state"},
        {"HOME absolute", home, std::nullopt, home + "/.config", home + "/.local/share",
         home + "/.local/state"},
        {"XDG relative", home, "rel", home + "/.config", home + "/.local/share",
         home + "/.local/state"},
        {"XDG absolute", "somewhere", xdg, xdg, xdg, xdg},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Environment env;
        env.set("HOME", c.home);
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
            env.set(name, c.xdg);
        EXPECT_EQ(user_folder_path(UserFolder::Config).value(), c.config + "/kesto");
        EXPECT_EQ(user_folder_path(UserFolder::Data).value(), c.data + "/kesto");
        EXPECT_EQ(user_folder_path(UserFolder::State).value(), c.state + "/kesto");
        // Only where the test may create the folder: the settings file lands there.
        if (c.xdg || (c.home && c.home->rfind('/', 0) == 0)) {
            // Searching backwards from position 0 tests for a leading slash. The rows left out
            // resolve to the user's real home, where a test must not create anything.
            EXPECT_EQ(settings_path("kesto.ini"), c.config + "/kesto/kesto.ini");
        }
    }
}

TEST(UserFolders, AFolderSomeoneElseOwnsOrMayWriteIsRefused) {
    struct Case {
        const char* what;
        mode_t mode;
        bool foreign_owner, refused;
        mode_t mode_after; // when accepted
    };
    // Mode 0 marks the row whose folder is not made beforehand, so that user_folder has to create
    // it.
    const Case cases[] = {
        {"created here", 0, false, false, 0700},
        {"private", 0700, false, false, 0700},
        {"readable by others: narrowed", 0755, false, false, 0700},
        {"writable by everyone", 0777, false, true, 0},
        {"writable by the group", 0770, false, true, 0},
        {"sticky and writable by everyone", 01777, false, true, 0},
        {"owned by someone else", 0700, true, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.foreign_owner && ::geteuid() != 0)
            continue; // only root can give a folder to another user (CI runs as root)
        TempDir dir;
        Environment env;
        env.set("HOME", dir.file("home"));
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
            env.set(name, dir.file("xdg"));
        const std::string folder = dir.file("xdg/kesto");
        if (c.mode != 0) {
            ASSERT_TRUE(std::filesystem::create_directories(folder));
            // chmod sets the exact mode, sticky bit included, which creation under the process's
            // umask would not guarantee.
            ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
            if (c.foreign_owner) {
                ASSERT_EQ(::chown(folder.c_str(), 4242, 4242), 0);
            }
        }
        // The three variables name one folder, so accepting it for the first kind must not spoil
        // the answer for the next two.
        for (auto kind : {UserFolder::Config, UserFolder::Data, UserFolder::State}) {
            auto got = user_folder(kind);
            EXPECT_EQ(got.ok(), !c.refused) << (got ? *got : got.error().message);
        }
        EXPECT_EQ(settings_path("kesto.ini").has_value(), !c.refused);
        INIClass ini;
        ini.Init("kesto.ini");
        EXPECT_EQ(ini.Update("TreeApp", "X", "1"), !c.refused);
        EXPECT_EQ(std::filesystem::exists(folder + "/kesto.ini"), !c.refused);
        // The mask used below drops the file type but keeps the special bits, so 01777 is compared
        // whole. An accepted 0755 must have become 0700 by now.
        struct stat st {};
        ASSERT_EQ(::stat(folder.c_str(), &st), 0);
        // Left as it was when refused.
        EXPECT_EQ(st.st_mode & 07777, c.refused ? c.mode : c.mode_after);
    }
}

// The file in the way is neither replaced nor altered: both calls fail and its text reads back
// unchanged.
TEST(UserFolders, AFileWhereTheFolderShouldBeIsRefused) {
    TempDir dir;
    Environment env;
    env.set("XDG_CONFIG_HOME", dir.path().string());
    test_support::write_file(dir.file("kesto"), "not a folder\n");
    EXPECT_FALSE(user_folder(UserFolder::Config));
    EXPECT_FALSE(settings_path("kesto.ini"));
    EXPECT_EQ(read_file(dir.file("kesto")), "not a folder\n");
}

} // namespace
} // namespace platform
