// The settings file: foreign content kept, bad files survived, failed writes
// harmless, paths checked, window placements saved and restored.

#include "platform/headless/headless_display.h"
#include "platform/ini_class.h"
#include "platform/process.h"
#include "platform/window.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace platform;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

namespace {

// Gives each test its own temporary folder and a settings object bound to kesto.ini in it. Members
// are destroyed in reverse order, so `ini` goes before the folder it writes to.
class Ini : public ::testing::Test {
  protected:
    void SetUp() override {
        path = dir.file("kesto.ini");
        ini.Init(path);
    }
    TempDir dir;
    std::string path;
    INIClass ini;
};

// Two objects write the same file in turn. Each save has to start from what the file holds at that
// moment: if the last save by `ini` started from what it knew after its first, the key "segunda"
// written in between would be lost.
TEST_F(Ini, WriteKeepsForeignSectionsKeysAndOtherWritersChanges) {
    write_file(path, "; puesto por otro programa\n"
                     "[Otro]\n"
                     "clave=valor\n"
                     "\n"
                     "[TreeApp]\n"
                     "Ajena=1\n"
                     "X=5\n");
    INIClass other;
    other.Init(path);

    ASSERT_TRUE(ini.Update("TreeApp", "X", "7"));
    ASSERT_TRUE(other.Update("Otro", "segunda", "2")); // another writer meanwhile
    ASSERT_TRUE(ini.Update("Nuevo", {{"a", "1"}, {"b", "dos"}}));

    EXPECT_EQ(ini.Fetch("TreeApp", "X"), "7");
    EXPECT_EQ(ini.Fetch("TreeApp", "Ajena"), "1");
    EXPECT_EQ(ini.Fetch("Otro", "clave"), "valor");
    EXPECT_EQ(ini.Fetch("Otro", "segunda"), "2");
    EXPECT_EQ(ini.Fetch("Nuevo", "b"), "dos");
    // A missing key and a missing section both read as no value, not as an empty one.
    EXPECT_FALSE(ini.Fetch("Nuevo", "c"));
    EXPECT_FALSE(ini.Fetch("Falta", "a"));
    EXPECT_NE(read_file(path).find("; puesto por otro programa"), std::string::npos);
    // Nothing is left behind but the file and its lock.
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        auto name = e.path().filename().string();
        EXPECT_TRUE(name == "kesto.ini" || name == "kesto.ini.lock") << name;
        ++files;
    }
    // At most two, because the lock file may be there or not.
    EXPECT_LE(files, 2);
}

// Takes each kind of unusable file through the same steps: a read finds nothing, a first save
// works and can be read back, and a second save keeps the first key. Content moved aside must be
// preserved byte for byte.
TEST_F(Ini, MissingEmptyAndCorruptFilesReadAsEmptyAndCanBeWritten) {
    std::string garbage;
    // 7919 is odd, so 256 steps in a row go through all 256 byte values once each; 4096 bytes make
    // sixteen such rounds.
    for (int i = 0; i < 4096; ++i)
        garbage += static_cast<char>((i * 7919 + 13) % 256); // every byte value, NULs included
    struct Case {
        const char* name;
        std::optional<std::string> content; // nullopt: no file
        bool kept_aside;                    // unreadable content moved beside the file
    };
    const Case cases[] = {
        {"missing", std::nullopt, false},
        {"empty", std::string{}, false},
        {"binary garbage", garbage, true},
        // Its odd section names would be written back as other names.
        {"text garbage", std::string("[\xFF\xFE\n=\n[[[\n]]]=]\nX\n\x01\x02=\x03\n", 22), true},
    };
    const std::string aside = path + ".corrupt";
    for (const auto& c : cases) {
        // Both files go before each case, so that a copy set aside by an earlier case cannot be
        // mistaken for this one's.
        std::filesystem::remove(path);
        std::filesystem::remove(aside);
        if (c.content)
            write_file(path, *c.content);
        EXPECT_FALSE(ini.Fetch("TreeApp", "X")) << c.name;
        ASSERT_TRUE(ini.Update("TreeApp", "X", "12")) << c.name;
        EXPECT_EQ(ini.Fetch("TreeApp", "X"), "12") << c.name;
        ASSERT_TRUE(ini.Update("TreeApp", "Y", "3")) << c.name;
        EXPECT_EQ(ini.Fetch("TreeApp", "X"), "12") << c.name;
        EXPECT_EQ(std::filesystem::exists(aside), c.kept_aside) << c.name;
        if (c.kept_aside) {
            EXPECT_EQ(read_file(aside), *c.content) << c.name;
        }
    }

    // Something that is not a file at all is neither read nor replaced.
    std::filesystem::remove(path);
    // A folder now stands under the settings file's own name.
    std::filesystem::create_directory(path);
    EXPECT_FALSE(ini.Fetch("TreeApp", "X"));
    EXPECT_FALSE(ini.Update("TreeApp", "X", "1"));
    EXPECT_TRUE(std::filesystem::is_directory(path));
}

bool running_as_root() {
    return geteuid() == 0;
}

TEST_F(Ini, ReadOnlyFolderFailsCleanly) {
    if (running_as_root())
        GTEST_SKIP() << "permission bits do not stop root; see FailedWriteLeavesTheOldFile";
    ASSERT_TRUE(ini.Update("TreeApp", "X", "1"));
    std::string before = read_file(path);
    // Mode 0500 forbids creating or renaming entries in the folder, although the settings file
    // itself keeps its own permissions.
    ASSERT_EQ(chmod(dir.path().c_str(), 0500), 0);
    EXPECT_FALSE(ini.Update("TreeApp", "X", "2"));
    // Write permission comes back before the last check, since without it the folder's contents
    // could not be deleted afterwards either.
    chmod(dir.path().c_str(), 0700);
    EXPECT_EQ(read_file(path), before);
}

TEST_F(Ini, FailedWriteLeavesTheOldFileAsItWas) {
    // A folder that cannot exist (its parent is a regular file) fails for
    // every user, root included.
    write_file(dir.file("plain"), "not a folder");
    INIClass under_file;
    under_file.Init(dir.file("plain") + "/sub/kesto.ini");
    EXPECT_FALSE(under_file.Update("TreeApp", "X", "1"));
    EXPECT_EQ(read_file(dir.file("plain")), "not a folder");

    // A write the system refuses half-way (a file size limit stops root too)
    // leaves a good file, and a corrupt one, exactly as they were.
    for (std::string old :
         {std::string("[TreeApp]\nX = 1\n"), std::string("\0\1\2\3garbage", 11)}) {
        // The corrupt text is built with its length, 11, because it starts with a NUL that would
        // otherwise end the string at once.
        write_file(path, old);
        // By default this signal ends the process when a write passes the limit. The test starts
        // from that default, so it is the call on the next line that lets the write fail with an
        // error instead.
        auto saved_handler = std::signal(SIGXFSZ, SIG_DFL);
        platform::ignore_file_size_signal(); // as each of our programs does at its start
        rlimit saved{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        rlimit small = saved;
        // Eight bytes cannot hold the new content, which has a value of 200 characters alone. Only
        // the soft limit is lowered, so it can be raised again without privileges.
        small.rlim_cur = 8;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        bool written = ini.Update("TreeApp", {{"X", "2"}, {"Largo", std::string(200, 'z')}});
        // The limit and the handler are restored before anything is checked, so that no other
        // output of the test process is held to eight bytes.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, saved_handler);

        EXPECT_FALSE(written);
        EXPECT_EQ(read_file(path), old);
        // A save that broke off must not leave a temporary file behind; "plain" comes from the
        // first half of the test.
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
            auto name = e.path().filename().string();
            EXPECT_TRUE(name == "kesto.ini" || name == "kesto.ini.lock" || name == "plain") << name;
        }
    }
}

// Saves from many threads at once, through one object and through objects
// of their own, are gathered into fewer writes: each thread's values are in
// the file when its save returns, and later saves of a key win.
TEST_F(Ini, SavesAtOnceFromManyThreadsAllReachTheFile) {
    constexpr int kThreads = 32;
    std::atomic<int> ready{0}, failed{0};
    std::vector<std::thread> threads;
    // t is captured by value because the loop changes it while threads run. The rest is shared by
    // reference and stays alive until the joins below.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            INIClass own;
            own.Init(path);
            // Even threads share the fixture's object and odd ones use their own, sixteen of each,
            // so saves compete both within one object and between objects.
            INIClass& settings = t % 2 == 0 ? ini : own;
            const std::string section = "Ventana" + std::to_string(t);
            ++ready;
            // Waits until all 32 threads have arrived, so that their saves overlap instead of
            // running one after another.
            while (ready < kThreads)
                std::this_thread::yield();
            for (int round = 1; round <= 3; ++round) {
                // No other thread writes this section, so the value read back must be the one from
                // this round. Failures are only counted here and judged after the joins.
                if (!settings.Update(section, {{"X", std::to_string(round)}, {"Y", "9"}}) ||
                    settings.Fetch(section, "X") != std::to_string(round))
                    ++failed;
                if (!settings.Update("Comun", "Ultimo", section))
                    ++failed;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failed, 0);
    for (int t = 0; t < kThreads; ++t) {
        const std::string section = "Ventana" + std::to_string(t);
        EXPECT_EQ(ini.Fetch(section, "X"), "3") << section;
        EXPECT_EQ(ini.Fetch(section, "Y"), "9") << section;
    }
    // Which thread saves this key last is not predictable, so only the start of the value is
    // checked; rfind with position 0 is a prefix test.
    auto last = ini.Fetch("Comun", "Ultimo");
    ASSERT_TRUE(last);
    EXPECT_EQ(last->rfind("Ventana", 0), 0u) << *last;
}

// A relative name resolves below the config folder and an absolute one stays as it is. What is
// refused is a component that is exactly "..", wherever it stands: "x..ini" and "/var/tmp/a/..."
// merely contain dots and pass. An empty name is refused as well.
TEST(IniPath, ClimbingOutWithDotDotIsRefused) {
    TempDir config;
    ASSERT_EQ(setenv("XDG_CONFIG_HOME", config.path().c_str(), 1), 0);
    struct Case {
        const char* file;
        std::optional<std::string> resolved;
    };
    const std::string home = config.path().string() + "/kesto/";
    const Case cases[] = {
        {"kesto.ini", home + "kesto.ini"},
        {"x..ini", home + "x..ini"},
        {"/var/tmp/a/...", "/var/tmp/a/..."},
        {"", std::nullopt},
        {"..", std::nullopt},
        {"../kesto.ini", std::nullopt},
        {"a/../../b.ini", std::nullopt},
        {"/tmp/../etc/passwd", std::nullopt},
        {"/tmp/x/..", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(settings_path(c.file), c.resolved) << c.file;

    INIClass climbing;
    climbing.Init("../kesto.ini");
    // With a refused path, saving and reading both fail.
    EXPECT_FALSE(climbing.Update("TreeApp", "X", "1"));
    EXPECT_FALSE(climbing.Fetch("TreeApp", "X"));

    // A bare name goes under the config folder, which is made on first write.
    INIClass bare;
    bare.Init("kesto.ini");
    ASSERT_TRUE(bare.Update("TreeApp", "X", "1"));
    EXPECT_NE(read_file(home + "kesto.ini").find("X"), std::string::npos);
    // The environment belongs to the whole process, so the setting is taken out again for the
    // tests that follow.
    unsetenv("XDG_CONFIG_HOME");
}

// Adds a display of known size and a registered window of 200 x 120, the size a window keeps when
// no placement is accepted.
class Placement : public Ini {
  protected:
    void SetUp() override {
        // This override hides the base version, so it has to be called here or `ini` would have no
        // file.
        Ini::SetUp();
        display = install_headless();
        display->set_screen({0, 0, 1920, 1080}); // 1280 x 664 dialog units
        WindowDef def;
        def.resource = "PLATFORM_TEST_PLACEMENT";
        def.width = 200;
        def.height = 120;
        ASSERT_TRUE(register_window_resource(def));
        window = Window::create(def.resource);
        ASSERT_TRUE(window);
    }
    std::shared_ptr<HeadlessDisplay> display;
    std::unique_ptr<Window> window;
};

// Saves from one window and loads into a second one of the same resource, so the numbers can only
// have come through the file. placed() must change from false to true with the fetch, not with the
// creation.
TEST_F(Placement, SavedPlacementIsRestored) {
    window->set_x(0, 140);
    window->set_y(0, 60);
    window->set_width(0, 320);
    window->set_height(0, 210);
    ASSERT_TRUE(ini.Update("TreeApp", *window));

    auto restored = Window::create("PLATFORM_TEST_PLACEMENT");
    EXPECT_FALSE(restored->placed());
    ASSERT_TRUE(ini.Fetch("TreeApp", *restored));
    EXPECT_TRUE(restored->placed());
    EXPECT_EQ(restored->x(), 140);
    EXPECT_EQ(restored->y(), 60);
    EXPECT_EQ(restored->width(), 320);
    EXPECT_EQ(restored->height(), 210);
}

TEST_F(Placement, OffScreenPlacementIsCorrectedOntoTheScreen) {
    struct Case {
        const char* name;
        const char *x, *y, *w, *h;
        bool fetched;
        int ex, ey, ew, eh;
    };
    const Case cases[] = {
        {"on screen", "100", "50", "300", "200", true, 100, 50, 300, 200},
        {"title bar on the screen, the rest below and right", "1200", "600", "300", "200", true,
         980, 464, 300, 200},
        {"far right", "5000", "50", "300", "200", true, 980, 50, 300, 200},
        {"far below", "100", "4000", "300", "200", true, 100, 464, 300, 200},
        {"above and left", "-2000", "-500", "300", "200", true, 0, 0, 300, 200},
        {"title bar above the top", "100", "-30", "300", "200", true, 100, 0, 300, 200},
        {"bigger than the screen, off it", "3000", "0", "3000", "900", true, 0, 0, 1280, 664},
        {"bigger than the screen, on it", "100", "50", "3000", "900", true, 0, 0, 1280, 664},
        {"the largest size kept", "0", "0", "20000", "20000", true, 0, 0, 1280, 664},
        {"at the int minimum", "-2147483648", "0", "300", "200", false, 0, 0, 200, 120},
        {"at the 64-bit limit", "0", "9223372036854775807", "300", "200", false, 0, 0, 200, 120},
        {"a size past 64 bits", "0", "0", "99999999999999999999", "200", false, 0, 0, 200, 120},
        {"size that cannot be right", "100", "50", "0", "-4", true, 100, 50, 200, 120},
        {"not numbers", "abc", "50", "300", "200", false, 0, 0, 200, 120},
        {"partly numbers", "10px", "50", "300", "200", false, 0, 0, 200, 120},
        {"out of int range", "99999999999", "50", "300", "200", false, 0, 0, 200, 120},
        {"near the int limit", "2147483600", "50", "300", "200", false, 0, 0, 200, 120},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(
            ini.Update("TreeApp", {{"X", c.x}, {"Y", c.y}, {"Width", c.w}, {"Height", c.h}}));
        auto w = Window::create("PLATFORM_TEST_PLACEMENT");
        EXPECT_EQ(ini.Fetch("TreeApp", *w), c.fetched) << c.name;
        EXPECT_EQ(w->placed(), c.fetched) << c.name;
        EXPECT_EQ(w->x(), c.ex) << c.name;
        EXPECT_EQ(w->y(), c.ey) << c.name;
        EXPECT_EQ(w->width(), c.ew) << c.name;
        EXPECT_EQ(w->height(), c.eh) << c.name;
    }
}

// Two screens side by side, 1280 x 664 dialog units each.
class TwoScreens : public HeadlessDisplay {
  public:
    // The second screen begins at x 1280, exactly where the first ends, so there is no gap between
    // them.
    std::vector<Area> screens(const WindowDef&) const override {
        return {Area{0, 0, 1280, 664}, Area{1280, 0, 1280, 664}};
    }
};

// A position on either screen is kept, and one outside both moves to the nearer. With a width of
// 300, x 9000 becomes 1280 + 1280 - 300 = 2260, the last place where the window fits whole on the
// second screen.
TEST_F(Placement, OffScreenPlacementGoesToTheNearestScreen) {
    // Takes the place of the fixture's single screen for the windows created below.
    install_display(std::make_shared<TwoScreens>());
    struct Case {
        const char* x;
        int expected_x;
    };
    const Case cases[] = {
        {"1500", 1500}, // on the second screen: kept
        {"9000", 2260}, // beyond the second: its right edge
        {"-3000", 0},   // before the first: its left edge
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(
            ini.Update("TreeApp", {{"X", c.x}, {"Y", "40"}, {"Width", "300"}, {"Height", "200"}}));
        auto w = Window::create("PLATFORM_TEST_PLACEMENT");
        ASSERT_TRUE(ini.Fetch("TreeApp", *w)) << c.x;
        EXPECT_EQ(w->x(), c.expected_x) << c.x;
        EXPECT_EQ(w->y(), 40) << c.x;
    }
}

TEST_F(Placement, TheSizeIsHeldToTheScreenTheWindowLandsOn) {
    // A large screen and a small one to its right.
    class Screens : public HeadlessDisplay {
      public:
        std::vector<Area> screens(const WindowDef&) const override {
            return {Area{0, 0, 1280, 664}, Area{1280, 0, 400, 300}};
        }
    };
    install_display(std::make_shared<Screens>());
    struct Case {
        const char *x, *y;
        Area expected;
    };
    const Case cases[] = {
        {"1300", "10", {1280, 0, 400, 300}},  // on the small screen: held inside it
        {"5000", "10", {1280, 0, 400, 300}},  // beyond it: brought onto it
        {"100", "10", {100, 10, 600, 500}},   // on the large one: fits as it is
        {"900", "400", {680, 164, 600, 500}}, // saved on a larger screen: moved in whole
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(
            ini.Update("TreeApp", {{"X", c.x}, {"Y", c.y}, {"Width", "600"}, {"Height", "500"}}));
        auto w = Window::create("PLATFORM_TEST_PLACEMENT");
        ASSERT_TRUE(ini.Fetch("TreeApp", *w)) << c.x;
        EXPECT_EQ(
            (std::vector<int>{w->x(), w->y(), w->width(), w->height()}),
            (std::vector<int>{c.expected.x, c.expected.y, c.expected.width, c.expected.height}))
            << c.x;
    }
}

// Windows of one kind restored to one place while the first is open (two
// tree windows from one saved placement) open cascaded from it, each a step
// further, and never past the screen.
TEST_F(Placement, WindowsRestoredToTheSamePlaceOpenCascaded) {
    struct Case {
        const char *x, *y;
        std::vector<std::pair<int, int>> opened; // where each window opens
    };
    const Case cases[] = {
        {"100", "50", {{100, 50}, {112, 62}, {124, 74}}},
        {"980", "464", {{980, 464}, {980, 464}}}, // at the screen's corner: nowhere to go
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        ASSERT_TRUE(
            ini.Update("TreeApp", {{"X", c.x}, {"Y", c.y}, {"Width", "300"}, {"Height", "200"}}));
        std::vector<std::unique_ptr<Window>> open;
        for (const auto& [x, y] : c.opened) {
            auto w = Window::create("PLATFORM_TEST_PLACEMENT");
            ASSERT_TRUE(ini.Fetch("TreeApp", *w));
            w->open();
            EXPECT_EQ((std::pair{w->x(), w->y()}), (std::pair{x, y}));
            open.push_back(std::move(w));
        }
        for (auto& w : open)
            w->close();
        // Once they are closed the next opens where the placement says.
        auto w = Window::create("PLATFORM_TEST_PLACEMENT");
        ASSERT_TRUE(ini.Fetch("TreeApp", *w));
        w->open();
        EXPECT_EQ((std::pair{w->x(), w->y()}), c.opened.front());
        w->close();
    }
}

} // namespace
