// Where the programs find the rights store: $KESTO_RIGHTS_DB, else the office's
// store named by the workstation's settings file, else the user's own file;
// and the settings file's lines, and a file others could change refused.

#include "suite/rights/store_path.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

namespace {

using test_support::TempDir;

// The settings file at $KESTO_CONF and $KESTO_RIGHTS_DB unset for the test.
class StorePath : public ::testing::Test {
  protected:
    // Only the path of the settings file is set; the file exists once a test calls write.
    // XDG_DATA_HOME points into the temporary folder, so the user's own store is
    // data/kesto/rights.db there and not in a real home.
    void SetUp() override {
        conf_ = dir_.file("kesto.conf");
        ::setenv("KESTO_CONF", conf_.c_str(), 1);
        ::unsetenv("KESTO_RIGHTS_DB");
        ::setenv("XDG_DATA_HOME", dir_.file("data").c_str(), 1);
    }
    void TearDown() override { ::unsetenv("KESTO_CONF"); }
    // The mode is set by chmod after writing, because the umask would take bits such as group
    // write from a newly made file.
    void write(const std::string& text, mode_t mode = 0644) {
        test_support::write_file(conf_, text);
        ::chmod(conf_.c_str(), mode);
    }
    TempDir dir_;
    std::string conf_;
};

TEST_F(StorePath, TheSettingsFileNamesTheOfficesStore) {
    // Blanks around key and value are dropped, and comments, section lines and other keys are
    // passed over. An empty value or a line without = counts as no store named, not as an error.
    const struct {
        const char* name;
        const char* text;
        const char* store; // nullptr: none named
    } cases[] = {
        {"one line", "Almacen = postgresql://db/kesto\n", "postgresql://db/kesto"},
        {"comments, a section, other keys, no final newline",
         "# la oficina\n; otra nota\n[General]\nOtra = x\n  Almacen=postgres://db:5433/kesto  ",
         "postgres://db:5433/kesto"},
        {"the template, all commented", "# Almacen = postgresql://servidor/kesto\n", nullptr},
        {"an empty value", "Almacen =\n", nullptr},
        {"the last one counts", "Almacen = a\nAlmacen = /srv/kesto/rights.db\n",
         "/srv/kesto/rights.db"},
        {"a line without =", "Almacen\n", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write(c.text);
        auto office = rights::office_store();
        ASSERT_TRUE(office) << office.error().message;
        // The outer result says whether the file could be used, the inner optional whether it
        // names a store.
        EXPECT_EQ(office->has_value(), c.store != nullptr);
        if (c.store && *office) {
            EXPECT_EQ(**office, c.store);
        }
        EXPECT_EQ(rights::default_store_path(),
                  c.store ? std::string(c.store) : dir_.file("data/kesto/rights.db"));
    }
}

TEST_F(StorePath, TheEnvironmentWinsAndNoFileNamesNone) {
    // Nothing has been written yet, so a missing file is a normal answer without a store.
    auto none = rights::office_store();
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->has_value());
    EXPECT_EQ(rights::default_store_path(), dir_.file("data/kesto/rights.db"));
    write("Almacen = postgresql://db/kesto\n");
    ::setenv("KESTO_RIGHTS_DB", "/elsewhere/rights.db", 1);
    EXPECT_EQ(rights::default_store_path(), "/elsewhere/rights.db");
    ::unsetenv("KESTO_RIGHTS_DB");
}

// A settings file someone else could change would let them choose the store.
TEST_F(StorePath, ASettingsFileOthersMayChangeIsRefused) {
    // 0664 lets the group write, 0646 everyone else; either alone is enough for a refusal.
    for (mode_t mode : {0664, 0646}) {
        SCOPED_TRACE(mode);
        write("Almacen = postgresql://db/kesto\n", mode);
        auto office = rights::office_store();
        ASSERT_FALSE(office);
        EXPECT_NE(office.error().message.find("chmod 644"), std::string::npos)
            << office.error().message;
        // The empty path keeps a refused file apart from a missing one, which does lead to the
        // user's own store.
        EXPECT_EQ(rights::default_store_path(), "") << "never the user's own file instead";
    }
    // The old file must go first, as a link cannot be made over an existing name.
    std::filesystem::remove(conf_);
    test_support::write_file(dir_.file("real.conf"), "Almacen = postgresql://db/kesto\n");
    std::filesystem::create_symlink(dir_.file("real.conf"), conf_);
    EXPECT_FALSE(rights::office_store()) << "a link is not followed";
}

} // namespace
