// Signing in against the rights store: the store made on the first run with
// its administrator and the demo rights (and the tree they open), the tries
// at the password, and the store's failures, on a file and on a server
// (there also the notices of the host's main window when the server stops
// and comes back).

#include "host/store_sign_in.h"

#include "host/host_window.h"
#include "host/session.h"
#include "host/tests/qt_test_support.h"

#include "entries/kesto_entries.h"
#include "lifecycle/module.h"
#include "platform/headless/headless_display.h"
#include "platform/threads.h"
#include "platform/window.h"
#include "suite/gua71/gua71.h"
#include "suite/kd71/kd71.h"
#include "suite/rights/rights_store.h"
#include "suite/rights/tests/server_fixture.h"
#include "suite/rights/tests/test_server.h"
#include "tests/support/full_menu.h"
#include "tests/support/temp_dir.h"
#include "tree/controls.h"
#include "window/tree_window_definition.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>

#include <chrono>
#include <functional>
#include <sqlite3.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

namespace {

constexpr const char* kAdminPassword = "Adm1n-Clave";
constexpr rights::Options kQuick{std::chrono::milliseconds(50)};

// The lines a descriptor gives, as --password-fd reads them.
class Lines {
  public:
    explicit Lines(const std::string& text) {
        EXPECT_EQ(::pipe(fd_), 0);
        EXPECT_EQ(::write(fd_[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
        ::close(fd_[1]);
    }
    ~Lines() { ::close(fd_[0]); }
    int fd() const { return fd_[0]; }

  private:
    int fd_[2] = {-1, -1};
};

class SignIn : public ::testing::Test {
  protected:
    std::string store() const { return dir_.file("data/kesto/rights.db"); }

    // An owner-only file holding the administrator's password.
    std::string admin_file(mode_t mode = 0600) const {
        std::string f = dir_.file("admin.pw");
        write_file(f, std::string(kAdminPassword) + "\n");
        ::chmod(f.c_str(), mode);
        return f;
    }

    // A store made as on the first run, with a clerk beside the administrator.
    void make_store() {
        std::filesystem::create_directories(dir_.file("data/kesto"));
        auto made = host::create_store(store(), "admin", "KESTO", kAdminPassword);
        ASSERT_TRUE(made) << made.error().message;
        auto s = rights::RightsStore::open_store(store(), rights::Mode::MustExist);
        ASSERT_TRUE(s) << s.error().message;
        ASSERT_TRUE(s->add_user("ana", "NOM", "02", "clave-de-ana"));
    }

    platform::Result<host::SignedIn> sign_in(const std::string& user, const std::string& lines,
                                             host::Options o = {}) {
        Lines in(lines);
        o.store = store();
        o.password_fd = in.fd();
        host::Identity id;
        id.user = user;
        return host::sign_in_with_store(o, id, kQuick);
    }

    TempDir dir_;
};

TEST_F(SignIn, TheFirstRunMakesAPrivateStoreWithTheAdministratorAndTheDemoRights) {
    host::Options o;
    o.admin_password_file = admin_file();
    // The administrator's password from the file signs in: no descriptor is read.
    auto r = sign_in("admin", "", o);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_TRUE(r->created);
    EXPECT_EQ(r->password.view(), kAdminPassword);
    EXPECT_EQ(r->identity.group, "ADM");
    EXPECT_EQ(r->identity.company, "01");

    struct stat st {};
    ASSERT_EQ(::stat(store().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(dir_.file("data/kesto").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Only the store is left in its folder (and SQLite's files while it is open).
    for (const auto& e : std::filesystem::directory_iterator(dir_.file("data/kesto")))
        EXPECT_EQ(e.path().filename().string().rfind("rights.db", 0), 0u) << e.path();

    auto& s = r->store;
    auto tree = s.verify("Kesto:TreeApp", "KESTO", "admin");
    EXPECT_TRUE(tree.allowed && tree.add && tree.modify && tree.remove && tree.view_only);
    for (const char* p : {"GUA045", "TOVAK", "TILVEX:TREEAPP", "Multi:Transacciones",
                          "Brok:TagPSAD", "Multi:Registro", "Brok:BrwPSAD"})
        EXPECT_TRUE(s.verify(p, "KESTO", "admin").allowed) << p;
    EXPECT_FALSE(s.verify("Otro:Proc", "KESTO", "admin").allowed);
    EXPECT_EQ(s.procedure_setting("Kesto:TreeApp", "KESTO").value(), "1");

    EXPECT_EQ(read_file(store()).find(kAdminPassword), std::string::npos);
    EXPECT_EQ(read_file(store() + "-wal").find(kAdminPassword), std::string::npos);
}

TEST_F(SignIn, ANewStoreIsNeverPutOverAFileThatIsThere) {
    std::filesystem::create_directories(dir_.file("data/kesto"));
    write_file(store(), "not a store");
    auto made = host::create_store(store(), "admin", "KESTO", kAdminPassword);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().kind, platform::ErrorKind::Exists);
    EXPECT_EQ(read_file(store()), "not a store");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.file("data/kesto")), {}), 1);
}

TEST_F(SignIn, TheStoresRecordAndTheAcceptedPasswordMakeTheSession) {
    make_store();
    // A wrong try, then the right one: the second line is the second try.
    auto r = sign_in("ANA", "no-es\nclave-de-ana\nsobra\n");
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_FALSE(r->created);
    EXPECT_EQ(r->identity.user, "ana");
    EXPECT_EQ(r->identity.group, "NOM");
    EXPECT_EQ(r->identity.company, "02");
    EXPECT_EQ(r->password.view(), "clave-de-ana");
}

TEST_F(SignIn, RefusalsEndTheSignInWithOneClearLine) {
    make_store();
    struct Case {
        const char* name;
        const char* user;
        const char* lines;
        int code;
        const char* says;
    };
    const Case cases[] = {
        {"three wrong passwords", "ana", "a\nb\nc\nclave-de-ana\n", host::kRefused,
         "three wrong passwords for user \"ana\""},
        {"a wrong password, then no more", "ana", "a\n", host::kRefused,
         "wrong password for user \"ana\""},
        {"an empty password", "ana", "\n", host::kRefused, "wrong password"},
        {"unknown user", "nadie", "clave-de-ana\n", host::kRefused,
         "there is no user \"nadie\" in the rights store"},
        {"no password at all", "ana", "", host::kUsage, "no password (end of input)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = sign_in(c.user, c.lines);
        ASSERT_FALSE(r);
        EXPECT_EQ(host::exit_code(r.error().kind), c.code);
        EXPECT_NE(r.error().message.find(c.says), std::string::npos) << r.error().message;
        EXPECT_EQ(r.error().message.find('\n'), std::string::npos) << r.error().message;
        EXPECT_EQ(r.error().message.find("clave-de-ana"), std::string::npos) << r.error().message;
    }
}

TEST_F(SignIn, ALockedOrDamagedStoreIsReportedAndLeftAsItIs) {
    make_store();
    {
        // Another program holds the store so that nobody may even read it.
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open(store().c_str(), &other), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other, "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; COMMIT",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        auto r = sign_in("ana", "clave-de-ana\n");
        ASSERT_FALSE(r);
        EXPECT_EQ(host::exit_code(r.error().kind), host::kStoreFailure);
        EXPECT_NE(r.error().message.find("locked"), std::string::npos) << r.error().message;
        sqlite3_close(other);
    }
    {
        // Another program is writing: the store is read, but the try cannot
        // be counted; the line says who holds it, not that it is unreadable.
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open(store().c_str(), &other), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        auto r = sign_in("ana", "clave-de-ana\n");
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(other);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, platform::ErrorKind::Locked) << r.error().message;
        EXPECT_NE(r.error().message.find("is locked by another program"), std::string::npos)
            << r.error().message;
    }
    std::string damaged = read_file(store());
    for (std::size_t i = 0; i < 100; ++i)
        damaged[i] = static_cast<char>(0xA5);
    write_file(store(), damaged);
    host::Options o;
    o.admin_password_file = admin_file(); // only for a store that is not there
    auto r = sign_in("ana", "clave-de-ana\n", o);
    ASSERT_FALSE(r);
    EXPECT_EQ(host::exit_code(r.error().kind), host::kStoreFailure);
    EXPECT_NE(r.error().message.find("damaged"), std::string::npos) << r.error().message;
    EXPECT_EQ(read_file(store()), damaged);
}

TEST_F(SignIn, AnAdministratorPasswordFileOthersCouldReadIsRefused) {
    for (mode_t mode : {0640, 0604, 0660}) {
        host::Options o;
        o.admin_password_file = admin_file(mode);
        auto r = sign_in("admin", kAdminPassword + std::string("\n"), o);
        ASSERT_FALSE(r);
        EXPECT_EQ(host::exit_code(r.error().kind), host::kUsage);
        EXPECT_NE(r.error().message.find("chmod 600"), std::string::npos) << r.error().message;
        EXPECT_FALSE(std::filesystem::exists(store()));
    }
    host::Options o;
    o.admin_password_file = dir_.file("missing.pw");
    auto r = sign_in("admin", "", o);
    ASSERT_FALSE(r);
    EXPECT_EQ(host::exit_code(r.error().kind), host::kUsage);
    EXPECT_NE(r.error().message.find("there is no rights store at " + store() + " yet"),
              std::string::npos)
        << r.error().message;
    EXPECT_FALSE(std::filesystem::exists(store()));
}

// The session the first run makes, as the module's tree window sees it.
TEST_F(SignIn, AfterTheFirstRunTheTreeWindowShowsTheWholeMenu) {
    platform::register_current_thread();
    setenv("XDG_CONFIG_HOME", dir_.file("config").c_str(), 1);
    kesto::DefaultSettings().Init("KESTO.INI");
    auto display = platform::install_headless();

    host::Options o;
    o.admin_password_file = admin_file();
    auto r = sign_in("admin", "", o);
    ASSERT_TRUE(r) << r.error().message;
    host::sign_in(r->identity, r->password.view());
    host::install_rights(std::move(r->store), r->identity.user);

    // The window sends the display its rows when it takes its first input.
    display->script(kesto::TreeWindowResource,
                    {platform::UserAction::key(0), platform::UserAction::close()});
    KESTO_TREEAPP();
    display->clear_scripts();
    auto view = display->last_view(kesto::TreeWindowResource);
    host::sign_out();
    ASSERT_TRUE(view);
    std::vector<std::pair<std::string, int>> rows;
    for (const auto& c : view->controls)
        if (c.id == kesto::LIST1 && c.rows)
            for (const auto& row : *c.rows)
                rows.emplace_back(row.text, row.level);
    EXPECT_EQ(rows, kesto::testing::full_menu_rows());
    EXPECT_TRUE(display->failures().empty());
    EXPECT_TRUE(platform::open_windows().empty());
}

// --- A store on a server -----------------------------------------------------------

class ServerSignIn : public rights::testing::ServerStoreTest {
  protected:
    void SetUp() override {
        ServerStoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(owner->add_user("ana", "NOM", "02", "clave-de-ana"));
        ASSERT_TRUE(
            owner->grant("KESTO", "Kesto:TreeApp", rights::SubjectKind::Group, "NOM", {true}));
    }

    platform::Result<host::SignedIn> sign_in(const std::string& lines) {
        Lines in(lines);
        host::Options o;
        o.store = uri;
        o.password_fd = in.fd();
        host::Identity id;
        id.user = "ana";
        return host::sign_in_with_store(o, id);
    }
};

TEST_F(ServerSignIn, TheServerChecksThePasswordAndItsConnectionServesTheSession) {
    auto signed_in = sign_in("mala\nclave-de-ana\n");
    ASSERT_TRUE(signed_in) << signed_in.error().message;
    EXPECT_EQ(signed_in->identity.group, "NOM");
    EXPECT_EQ(signed_in->identity.company, "02");
    EXPECT_FALSE(signed_in->created);
    EXPECT_TRUE(signed_in->store.verify("Kesto:TreeApp", "KESTO", "ana").allowed);
    // The session's connection is ana's own: the server refuses her a right.
    EXPECT_EQ(signed_in->store.grant("KESTO", "GUA045", rights::SubjectKind::User, "ana", {true})
                  .error()
                  .kind,
              platform::ErrorKind::Denied);

    auto refused = sign_in("uno\ndos\ntres\n");
    ASSERT_FALSE(refused);
    EXPECT_EQ(host::exit_code(refused.error().kind), host::kRefused) << refused.error().message;
}

TEST_F(ServerSignIn, AServerThatCannotBeReachedEndsTheSignInWithExit3) {
    ASSERT_TRUE(rights::testing::server_control("halt"));
    auto gone = sign_in("clave-de-ana\n");
    ASSERT_TRUE(rights::testing::server_control("resume"));
    ASSERT_FALSE(gone);
    EXPECT_EQ(host::exit_code(gone.error().kind), host::kStoreFailure) << gone.error().message;
    EXPECT_EQ(gone.error().message.find('\n'), std::string::npos);
    EXPECT_NE(gone.error().message.find(uri), std::string::npos) << gone.error().message;
}

using host_test::kStoreBack;
using host_test::kStoreStopped;
using host_test::loop_until;

// The host's main window in a session on the server: when the server stops,
// its notices list says once that the rights store does not answer (the tree
// window is refused meanwhile), once that it answers again, and the next
// opening of the tree window works without a new session.
TEST_F(ServerSignIn, TheHostsNoticesSayTheStoreStoppedAndCameBackAndTheTreeOpensAgain) {
    test_support::TempDir dir;
    setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    host_test::ensure_app();

    auto identity = host_test::start_session(uri, "ana", "clave-de-ana");
    ASSERT_TRUE(identity) << identity.error().message;
    (void)host::take_notices();

    auto display = platform::install_headless();
    host::RunningRegistry running(platform::register_current_thread());
    {
        host_test::WatchedWindow watched(*identity, running);
        ASSERT_NE(watched.notices, nullptr);
        auto& window = watched.window;
        const int& refused = watched.refused;
        // The one opening that gets its window closes it at once.
        display->script(host::TreeWindowResource, {platform::UserAction::close()});

        ASSERT_TRUE(rights::testing::server_control("halt"));
        ASSERT_NE(window.open_tree(), 0);
        bool said_stopped = loop_until([&] { return refused == 1; });
        ASSERT_NE(window.open_tree(), 0); // refused again, and not said again
        said_stopped = said_stopped && loop_until([&] { return refused == 2; });
        ASSERT_TRUE(rights::testing::server_control("resume"));
        ASSERT_TRUE(said_stopped);
        // An outage, not the user's rights.
        EXPECT_EQ(watched.refusal,
                  QStringLiteral("The rights store does not answer: the "
                                 "procedure tree cannot be opened until it does."));
        EXPECT_EQ(watched.said(kStoreStopped), 1);
        EXPECT_EQ(watched.said(kStoreBack), 0);
        EXPECT_EQ(watched.ready, 0);

        ASSERT_TRUE(watched.open_until_ready());
        EXPECT_TRUE(loop_until([&] { return platform::open_windows().empty(); }));
        EXPECT_EQ(watched.said(kStoreStopped), 1);
        EXPECT_EQ(watched.said(kStoreBack), 1);
        window.close_now();
        loop_until([&] { return running.running().empty(); });
    }
    // A tree window's thread tells the registry its end after its window has
    // gone (and may still need the GUI thread to get there): the registry may
    // go only once every such thread has ended.
    EXPECT_TRUE(loop_until([] { return platform::running_threads() == 0; }))
        << platform::running_threads() << " still running";
    display->clear_scripts();
    host::sign_out();
}

} // namespace
