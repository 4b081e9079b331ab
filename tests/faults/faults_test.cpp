// What the tree window does when the world around it fails: the settings file
// missing, empty, garbage, read-only, on a full disk or changed meanwhile;
// the icon files missing; the administration program missing or not
// executable; a thread that cannot be started; a rights store that is locked,
// corrupt or missing; a procedure that throws on its own thread. The window
// neither crashes nor reports anything to its user, and no failure is taken
// for success.

#include "platform/ini_class.h"
#include "platform/process.h"
#include "platform/resources.h"
#include "tests/support/eventually.h"
#include "tests/support/module_session.h"

#include "suite/gua71/store_provider.h"
#include "suite/rights/rights_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace kesto::testing {
namespace {

using platform::UserAction;

constexpr std::int32_t kAdministrationProgramRow = 2;
constexpr std::int32_t kTagPsadRow = 5;

// What one run of the window looked like while it was open.
struct Seen {
    bool opened = false;
    bool placed = false;
    int x = 0, y = 0, width = 0, height = 0;
    bool visible = false;
    std::int32_t rows = 0;
};

UserAction look(Seen& seen) {
    return UserAction::run([&seen](platform::Window& w) {
        seen.opened = true;
        seen.placed = w.placed();
        seen.x = w.x();
        seen.y = w.y();
        seen.width = w.width();
        seen.height = w.height();
        seen.visible = w.visible();
        seen.rows = 0;
        for (const auto& c : w.view().controls)
            if (c.id == LIST1 && c.rows)
                seen.rows = static_cast<std::int32_t>(c.rows->size());
    });
}

// Runs `body` in a child process and returns its exit status (-1 for a signal).
template <class F> int in_child(F body) {
    pid_t pid = fork();
    if (pid == 0)
        _exit(body());
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class Faults : public ModuleSession {};

// ---------------------------------------------------------------------------
// The settings file

TEST_F(Faults, SettingsFileMissingEmptyOrGarbageOpensAtTheDefaultPlacementAndKeepsTheRest) {
    std::string garbage;
    for (int i = 0; i < 2048; ++i)
        garbage += static_cast<char>((i * 7919 + 13) % 256);
    struct Case {
        const char* name;
        std::optional<std::string> content; // nullopt: no file
        bool placed;                        // the saved placement is used
        const char* kept;                   // a line the file still holds after the run
        bool aside;                         // the old bytes are kept beside the file
    };
    const Case cases[] = {
        {"missing", std::nullopt, false, nullptr, false},
        {"empty", std::string(), false, nullptr, false},
        {"binary garbage", garbage, false, nullptr, true},
        {"not numbers", "[Kesto:TreeApp]\nX=diez\nY=1\nWidth=300\nHeight=200\n", false, nullptr,
         false},
        {"far off screen", "[Kesto:TreeApp]\nX=-90000\nY=99999\nWidth=300\nHeight=200\n", true,
         nullptr, false},
        {"another section",
         "[Otro:Proceso]\nClave = valor\n[Kesto:TreeApp]\nX=10\nY=20\nWidth=300\nHeight=200\n",
         true, "Clave = valor", false},
    };
    const auto* def = platform::find_window_resource(TreeWindowResource);
    ASSERT_NE(def, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        fs::remove_all(dir_->file("config"), ec);
        if (c.content) {
            fs::create_directories(dir_->file("config/kesto"));
            write_file(settings_file(), *c.content);
        }
        Seen seen;
        EXPECT_EQ(run_tree({look(seen), UserAction::close()}), platform::Request::RequestCancelled);
        ASSERT_TRUE(seen.opened);
        EXPECT_EQ(seen.placed, c.placed);
        EXPECT_EQ(seen.rows, 7);
        if (!c.placed) {
            EXPECT_EQ(seen.width, def->width);
            EXPECT_EQ(seen.height, def->height);
        } else {
            // On the (1920 x 1080 pixel) screen, whatever was saved.
            EXPECT_GE(seen.x, 0);
            EXPECT_GE(seen.y, 0);
            EXPECT_LE(seen.x + seen.width, 1920 * 4 / 6);
            EXPECT_LE(seen.y + seen.height, 1080 * 8 / 13);
        }
        const std::string after = read_file(settings_file());
        EXPECT_NE(after.find("[Kesto:TreeApp]"), std::string::npos)
            << "the placement was not saved";
        if (c.kept) {
            EXPECT_NE(after.find(c.kept), std::string::npos) << after;
        }
        EXPECT_EQ(fs::exists(settings_file() + ".corrupt"), c.aside);
        if (c.aside) {
            EXPECT_EQ(read_file(settings_file() + ".corrupt"), *c.content);
        }
    }
}

TEST_F(Faults, SettingsFileThatCannotBeWrittenIsReportedToTheCallerAndTheWindowGoesOn) {
    // A settings path whose folder is a regular file: nothing can be created.
    write_file(dir_->file("not_a_folder"), "x");
    platform::INIClass& settings = DefaultSettings();
    settings.Init(dir_->file("not_a_folder/KESTO.INI"));
    Seen seen;
    EXPECT_EQ(run_tree({look(seen), UserAction::resize(300, 200), UserAction::close()}),
              platform::Request::RequestCancelled);
    EXPECT_TRUE(seen.opened);
    EXPECT_FALSE(settings.Update(TreeProcedure, "X", "1"));
    EXPECT_EQ(read_file(dir_->file("not_a_folder")), "x");
    settings.Init("KESTO.INI");
}

TEST_F(Faults, ReadOnlySettingsFileIsNotReplacedAndTheWriteIsNotReportedAsDone) {
    const std::string before = "[Otro:Proceso]\nClave = valor\n[Kesto:TreeApp]\nX = 1\n";
    fs::create_directories(dir_->file("config/kesto"));
    write_file(settings_file(), before);
    chmod(settings_file().c_str(), 0444);
    // Root writes whatever the mode says, so the writer is an ordinary user,
    // one who may create files in the folder (and so could rename over it).
    for (const auto& d : {dir_->path().string(), dir_->file("config")})
        chmod(d.c_str(), 0755);
    chmod(dir_->file("config/kesto").c_str(), 0777);
    // The file is the writer's own (settings of another user are not read).
    if (geteuid() == 0) {
        ASSERT_EQ(chown(settings_file().c_str(), 65534, 65534), 0);
    }
    const std::string path = settings_file();
    int status = in_child([&] {
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
                               setresuid(65534, 65534, 65534) != 0))
            return 3;
        platform::INIClass ini;
        ini.Init(path);
        if (ini.Fetch("Otro:Proceso", "Clave") != "valor")
            return 4; // it can still be read
        return ini.Update(TreeProcedure, "X", "2") ? 1 : 0;
    });
    EXPECT_EQ(status, 0)
        << "1: reported as written, 3: could not become an ordinary user, 4: unreadable";
    EXPECT_EQ(read_file(settings_file()), before);
}

TEST_F(Faults, FullDiskFailsTheWriteAndLeavesTheFileAsItWas) {
    // A file size limit makes every write past it fail as a full disk does.
    std::string before = "[Otro:Proceso]\n";
    for (int i = 0; i < 2000; ++i)
        before += "Clave" + std::to_string(i) + " = valor que ocupa sitio\n";
    fs::create_directories(dir_->file("config/kesto"));
    write_file(settings_file(), before);
    const std::string path = settings_file();
    int status = in_child([&] {
        platform::ignore_file_size_signal(); // as each of our programs does at its start
        rlimit limit{4096, 4096};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 3;
        platform::INIClass ini;
        ini.Init(path);
        return ini.Update(TreeProcedure, {{"X", "1"}, {"Y", "2"}}) ? 1 : 0;
    });
    EXPECT_EQ(status, 0) << "1: a write on a full disk was reported as done";
    EXPECT_EQ(read_file(settings_file()), before);
    int left = 0;
    for (const auto& e : fs::directory_iterator(dir_->file("config/kesto")))
        left += e.path().filename().string().rfind("KESTO.INI.", 0) == 0 &&
                e.path().extension() != ".lock";
    EXPECT_EQ(left, 0) << "a temporary file was left behind";
}

// Under a file size limit a program of ours is not killed by SIGXFSZ: the
// failed write is reported as what it is, in one line, with its exit code.
TEST_F(Faults, AFileSizeLimitIsReportedNotDiedOf) {
    const std::string store = dir_->file("rights.db"), err = dir_->file("err.txt");
    int status = in_child([&] {
        std::signal(SIGXFSZ, SIG_DFL);
        rlimit limit{4096, 4096};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 90;
        int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 2);
        ::setenv("LANGUAGE", "en", 1); // the English text
        ::execl(KESTO_ADMIN_BINARY, "kesto-admin", "--store", store.c_str(), "init",
                static_cast<char*>(nullptr));
        return 91;
    });
    EXPECT_EQ(status, 3) << "-1: killed by a signal";
    auto said = read_file(err);
    EXPECT_NE(said.find("kesto-admin: the rights store " + store + " failed"), std::string::npos)
        << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
}

TEST_F(Faults, SettingsChangedByAnotherProcessWhileTheWindowIsOpenAreKept) {
    fs::create_directories(dir_->file("config/kesto"));
    write_file(settings_file(), "[Kesto:TreeApp]\nX=10\nY=20\nWidth=300\nHeight=200\n");
    const std::string path = settings_file();
    Seen seen;
    EXPECT_EQ(run_tree({look(seen), UserAction::run([&](platform::Window&) {
                            auto r = platform::run_program(
                                "sh",
                                {"-c", "printf '[Otro:Proceso]\\nClave=nueva\\n' >> \"$0\"", path});
                            ASSERT_TRUE(r.started);
                            ASSERT_TRUE(test_support::eventually(
                                [] { return platform::unreaped_children() == 0; }, 10s))
                                << "the other process did not end";
                        }),
                        UserAction::move(40, 50), UserAction::close()}),
              platform::Request::RequestCancelled);
    EXPECT_TRUE(seen.placed);
    EXPECT_EQ(seen.x, 10);
    platform::INIClass ini;
    ini.Init(path);
    EXPECT_EQ(ini.Fetch("Otro:Proceso", "Clave"), "nueva");
    EXPECT_EQ(ini.Fetch(TreeProcedure, "X"), "40");
    EXPECT_EQ(ini.Fetch(TreeProcedure, "Y"), "50");
}

// ---------------------------------------------------------------------------
// Icons, programs, threads

TEST_F(Faults, IconFilesMissingStillShowTheTree) {
    fs::create_directories(dir_->file("no_icons"));
    setenv("KESTO_ICON_DIR", dir_->file("no_icons").c_str(), 1);
    EXPECT_EQ(platform::icon_folder(), dir_->file("no_icons"));
    Seen seen;
    EXPECT_EQ(
        run_tree({look(seen), UserAction::type(LOC_FIND, "regis"), UserAction::accept(LOC_FIND),
                  UserAction::run([](platform::Window& w) { EXPECT_EQ(w.selected(LIST1), 6); }),
                  UserAction::close()}),
        platform::Request::RequestCancelled);
    EXPECT_EQ(seen.rows, 7);
    EXPECT_TRUE(seen.visible);
}

TEST_F(Faults, AdministrationProgramMissingOrNotExecutableStartsNothing) {
    struct Case {
        const char* name;
        std::function<void(const std::string& bin)> make;
    };
    const Case cases[] = {
        {"missing", [](const std::string&) {}},
        {"not executable",
         [](const std::string& bin) {
             write_file(bin + "/Tovak.exe", "#!/bin/sh\nexit 0\n");
             chmod((bin + "/Tovak.exe").c_str(), 0644);
         }},
        {"a folder", [](const std::string& bin) { fs::create_directories(bin + "/Tovak.exe"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bin = dir_->file(std::string("bin_") + c.name);
        fs::create_directories(bin);
        c.make(bin);
        setenv("PATH", bin.c_str(), 1); // nothing else on PATH
        starts.programs = 0;
        starts.programs_refused = 0;
        Seen after;
        EXPECT_EQ(run_tree({UserAction::double_click(LIST1, kAdministrationProgramRow), look(after),
                            UserAction::close()}),
                  platform::Request::RequestCancelled);
        setenv("PATH", old_path_.c_str(), 1);
        EXPECT_TRUE(after.visible);
        EXPECT_EQ(starts.programs.load(), 0);
        EXPECT_EQ(starts.programs_refused.load(), 1);
        EXPECT_EQ(platform::unreaped_children(), 0);
    }
}

TEST_F(Faults, ThreadThatCannotBeStartedLeavesTheWindowAsItWas) {
    kd71::GUA.OCULTAARBOL = "1"; // the tree would hide while a started procedure runs
    platform::set_thread_start_gate([] { return false; });
    Seen after;
    EXPECT_EQ(run_tree({UserAction::double_click(LIST1, kTagPsadRow), UserAction::press(BUTTON1),
                        look(after), UserAction::close()}),
              platform::Request::RequestCancelled);
    platform::set_thread_start_gate({});
    EXPECT_TRUE(after.visible) << "the tree hid for a procedure that never started";
    EXPECT_EQ(starts.refused.load(), 2);
    EXPECT_EQ(starts.tagpsad.load(), 0);
    EXPECT_EQ(platform::running_threads(), 0);
}

TEST_F(Faults, ProcedureThatThrowsOnItsThreadLeavesTheWindowGoingOn) {
    std::atomic<int> ran{0};
    Seen after;
    EXPECT_EQ(
        run_tree({UserAction::run([&](platform::Window&) {
                      EXPECT_NE(platform::start(
                                    [&] {
                                        ++ran;
                                        throw std::runtime_error("fallo");
                                    },
                                    25000, "THROWS:STD"),
                                0);
                      EXPECT_NE(platform::start(
                                    [&] {
                                        ++ran;
                                        throw 42;
                                    },
                                    25000, "THROWS:INT"),
                                0);
                      EXPECT_TRUE(platform::wait_threads(10000));
                  }),
                  UserAction::type(LOC_FIND, "regis"), UserAction::accept(LOC_FIND), look(after),
                  UserAction::run([](platform::Window& w) { EXPECT_EQ(w.selected(LIST1), 6); }),
                  UserAction::close()}),
        platform::Request::RequestCancelled);
    EXPECT_EQ(ran.load(), 2);
    EXPECT_TRUE(after.visible);
    EXPECT_EQ(platform::running_threads(), 0);
}

// ---------------------------------------------------------------------------
// The rights store

TEST_F(Faults, RightsStoreMissingOrCorruptIsReportedAndLeftUntouched) {
    auto missing = rights::RightsStore::open_store(dir_->file("none.db"), rights::Mode::MustExist);
    ASSERT_FALSE(missing);
    EXPECT_FALSE(missing.error().message.empty());
    EXPECT_FALSE(fs::exists(dir_->file("none.db")));

    std::string garbage(8192, '\0');
    for (std::size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<char>(i * 131 + 7);
    write_file(dir_->file("corrupt.db"), garbage);
    auto corrupt =
        rights::RightsStore::open_store(dir_->file("corrupt.db"), rights::Mode::CreateIfMissing);
    ASSERT_FALSE(corrupt);
    EXPECT_FALSE(corrupt.error().message.empty());
    EXPECT_EQ(read_file(dir_->file("corrupt.db")), garbage);
}

TEST_F(Faults, LockedRightsStoreNeitherBlocksNorBreaksTheWindow) {
    const std::string path = dir_->file("rights.db");
    {
        auto store = rights::RightsStore::open_store(path, rights::Mode::CreateIfMissing);
        ASSERT_TRUE(store);
        ASSERT_TRUE(store->add_user("ana", "G1", "C1", "una clave larga"));
        ASSERT_TRUE(store->grant("KESTO", TreeProcedure, rights::SubjectKind::User, "ana",
                                 rights::Rights{true, true, false, false, false}));
    }
    rights::Options quick;
    quick.busy_timeout = std::chrono::milliseconds(100);

    // Held exclusively by another program: opening fails after the wait and
    // leaves the file as it was.
    const std::string bytes = read_file(path);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    EXPECT_FALSE(rights::RightsStore::open_store(path, rights::Mode::MustExist, quick));
    sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(read_file(path), bytes);

    // Another program is writing: the window reads past it, and the support
    // request that cannot be written waits no longer than the store allows.
    auto opened = rights::RightsStore::open_store(path, rights::Mode::MustExist, quick);
    ASSERT_TRUE(opened);
    gua71::install_provider(std::make_shared<gua71::StoreProvider>(std::move(*opened)));
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), SQLITE_OK);
    Seen seen;
    EXPECT_EQ(run_tree({look(seen), UserAction::key(platform::Key::AltF11), look(seen),
                        UserAction::close()}),
              platform::Request::RequestCancelled);
    EXPECT_TRUE(seen.opened);
    EXPECT_TRUE(seen.visible);
    sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    gua71::install_provider(provider);
}

} // namespace
} // namespace kesto::testing

namespace kesto::testing {
namespace {

// A disk that filled up since the store was last used: the store can still
// be read and signed in against (read-only), and a write fails as what it is.
TEST_F(Faults, AFullDiskStillLetsTheRightsStoreBeReadAndSignedInAgainst) {
    const std::string path = dir_->file("rights.db");
    {
        auto store = rights::RightsStore::open_store(path, rights::Mode::CreateIfMissing);
        ASSERT_TRUE(store);
        ASSERT_TRUE(store->add_user("ana", "G1", "C1", "una clave larga"));
        ASSERT_TRUE(store->grant("KESTO", TreeProcedure, rights::SubjectKind::User, "ana",
                                 rights::Rights{true}));
    }
    int status = in_child([&] {
        platform::ignore_file_size_signal();
        // No file may grow: as a full disk, for the shared memory too.
        rlimit limit{1, 1};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 90;
        auto store = rights::RightsStore::sign_in(path, "ana", "una clave larga");
        if (!store) {
            std::fprintf(stderr, "%s\n", store.error().message.c_str());
            return 1;
        }
        if (!store->verify(TreeProcedure, "KESTO", "ana").allowed)
            return 2;
        auto write = store->grant("KESTO", "GUA045", rights::SubjectKind::User, "ana", {true});
        return write ? 3 : 0;
    });
    EXPECT_EQ(status, 0) << "1: not signed in, 2: not read, 3: a write reported done";
    auto after = rights::RightsStore::open_store(path, rights::Mode::MustExist);
    ASSERT_TRUE(after) << after.error().message;
    EXPECT_TRUE(after->verify(TreeProcedure, "KESTO", "ana").allowed);
}

} // namespace
} // namespace kesto::testing
