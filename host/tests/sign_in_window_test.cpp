// The sign-in window on Qt's offscreen platform, driven as a user types: a
// wrong password and then the right one, three wrong ones, an unknown user
// read as a wrong password, and the first run's set-up refusing a password
// that breaks the rule. The check runs on its worker thread meanwhile.

#include "host/sign_in_window.h"

#include "host/store_sign_in.h"
#include "host/tests/qt_test_support.h"
#include "platform/ini_class.h"
#include "suite/rights/rights_store.h"
#include "suite/rights/tests/test_server.h"
#include "tests/support/tcp_relay.h"
#include "tests/support/temp_dir.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <vector>

using test_support::TempDir;

namespace {

constexpr const char* kPassword = "Adm1n-Clave";

using host_test::ensure_app;

host::SignInWindow* shown_window() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* s = dynamic_cast<host::SignInWindow*>(w); s && s->isVisible())
            return s;
    return nullptr;
}

// What the window shows: its fields (in order), its message, whether Aceptar
// may be pressed.
struct Seen {
    QList<QLineEdit*> fields;
    QString message;
    bool ready = false;
};

Seen look(host::SignInWindow& w) {
    Seen s;
    s.fields = w.findChildren<QLineEdit*>();
    for (auto* l : w.findChildren<QLabel*>())
        if (l->isVisible() && l->styleSheet().contains(QLatin1String("color")))
            s.message = l->text();
    for (auto* b : w.findChildren<QPushButton*>())
        if (b->isDefault())
            s.ready = b->isEnabled();
    return s;
}

// A user at the window: each step runs once the window is ready for input
// (shown, not checking) and the message differs from the one before it.
class User {
  public:
    using Step = std::function<void(host::SignInWindow&, const Seen&)>;
    explicit User(std::vector<Step> steps) : steps_(std::move(steps)) {}

    // The sign-in's WHILE_TYPING: starts the user.
    platform::Status start() {
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start(5);
        since_.start();
        return {};
    }
    std::vector<QString> messages; // the window's message before each step
    QStringList working;           // what the window said while it was busy

  private:
    void poll() {
        auto* w = shown_window();
        if (w)
            for (auto* l : w->findChildren<QLabel*>())
                if (l->isVisible() && l->text().endsWith(QLatin1String(" s.")) &&
                    !working.contains(l->text()))
                    working << l->text();
        if (w && since_.hasExpired(10000)) {
            // Stuck: closing the window cancels, and the test fails on that.
            ADD_FAILURE() << "the window did not get to step " << next_;
            w->close();
            return;
        }
        if (!w || next_ >= steps_.size())
            return;
        Seen s = look(*w);
        if (!s.ready || (next_ > 0 && s.message == last_))
            return;
        last_ = s.message;
        messages.push_back(s.message);
        since_.start();
        steps_[next_++](*w, s);
    }

    std::vector<Step> steps_;
    std::size_t next_ = 0;
    QString last_;
    QTimer timer_;
    QElapsedTimer since_;
};

// Types TEXT into field N and presses Enter there (or only types, for all but the last).
User::Step type(std::vector<std::pair<int, QString>> entries) {
    return [entries](host::SignInWindow&, const Seen& s) {
        for (const auto& [n, text] : entries) {
            s.fields[n]->setFocus();
            s.fields[n]->selectAll();
            QTest::keyClicks(s.fields[n], text);
        }
        QTest::keyClick(s.fields[entries.back().first], Qt::Key_Return);
    };
}

class SignInWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ensure_app();
        settings_.Init(dir_.file("kesto-host.ini"));
        options_.store = dir_.file("data/kesto/rights.db");
    }
    void TearDown() override { settings_.Kill(); }

    void make_store() {
        std::filesystem::create_directories(dir_.file("data/kesto"));
        ASSERT_TRUE(host::create_store(*options_.store, "admin", "KESTO", kPassword));
    }

    platform::Result<host::SignedIn> sign_in(User& user) {
        host::Identity identity;
        return host::sign_in_in_window(options_, identity, settings_,
                                       [&user] { return user.start(); });
    }

    TempDir dir_;
    platform::INIClass settings_;
    host::Options options_;
};

TEST_F(SignInWindowTest, AWrongPasswordIsAskedAgainAndTheRightOneSignsIn) {
    make_store();
    User user({type({{1, "no-es-esta"}}), type({{1, kPassword}})});
    auto r = sign_in(user);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->identity.user, "admin");
    EXPECT_EQ(r->identity.group, "ADM");
    EXPECT_EQ(r->password.view(), kPassword);
    ASSERT_EQ(user.messages.size(), 2u);
    EXPECT_EQ(user.messages[1], QStringLiteral("Wrong user or password."));
    // The next window offers the user who signed in.
    EXPECT_EQ(settings_.Fetch("Sesion", host::kLastUserKey).value_or(""), "admin");
}

// After two failures the next try waits 2 s from the last: the window says
// why and for how long while it waits.
TEST_F(SignInWindowTest, ASignInThatWaitsSaysWhyAndHowLong) {
    make_store();
    User user({type({{1, "no-es-esta"}}), type({{1, "tampoco"}}), type({{1, kPassword}})});
    auto r = sign_in(user);
    ASSERT_TRUE(r) << r.error().message;
    ASSERT_FALSE(user.working.isEmpty());
    for (const auto& text : user.working)
        EXPECT_TRUE(text.startsWith(
            QLatin1String("This user's last sign-ins failed: the password is checked in ")))
            << text.toStdString();
}

TEST_F(SignInWindowTest, AnUnknownUserReadsAsAWrongPasswordAndThreeTriesEndIt) {
    make_store();
    User user({type({{0, "nadie"}, {1, kPassword}}), type({{1, "otra-clave"}}),
               type({{0, "admin"}, {1, "y-otra-mas"}})});
    auto r = sign_in(user);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, platform::ErrorKind::Denied);
    EXPECT_NE(r.error().message.find("three wrong passwords for user \"admin\""), std::string::npos)
        << r.error().message;
    ASSERT_EQ(user.messages.size(), 3u);
    EXPECT_EQ(user.messages[1], QStringLiteral("Wrong user or password."));
    EXPECT_EQ(user.messages[2], QStringLiteral("Wrong user or password. One try left."));
    EXPECT_FALSE(settings_.Fetch("Sesion", host::kLastUserKey));
}

TEST_F(SignInWindowTest, TheFirstRunSetsTheAdministratorUpKeepingTheRule) {
    User user({type({{1, "corta"}, {2, "corta"}}), type({{1, "admin-clave"}, {2, "otra-clave"}}),
               type({{1, "admin-clave"}, {2, "admin-clave"}})});
    auto r = sign_in(user);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_TRUE(r->created);
    EXPECT_EQ(r->identity.group, "ADM");
    ASSERT_EQ(user.messages.size(), 3u);
    EXPECT_EQ(user.messages[1], QStringLiteral("the password has fewer than 8 characters"));
    EXPECT_EQ(user.messages[2], QStringLiteral("The two passwords differ."));
    EXPECT_TRUE(std::filesystem::exists(*options_.store));
}

// The set-up says before anything is made that the store is this
// workstation's only, and how to name the office's; with the office's named
// in the workstation's settings file there is no set-up at all.
TEST_F(SignInWindowTest, TheSetUpSaysTheStoreIsThisWorkstationsOnly) {
    QString note;
    User user({[&](host::SignInWindow& w, const Seen&) {
        for (auto* l : w.findChildren<QLabel*>())
            if (l->objectName() == QLatin1String("local-store-note"))
                note = l->text();
        w.close();
    }});
    auto r = sign_in(user);
    ASSERT_FALSE(r);
    EXPECT_TRUE(note.contains(QLatin1String("for this workstation only"))) << note.toStdString();
    EXPECT_TRUE(note.contains(QLatin1String("/etc/kesto/kesto.conf"))) << note.toStdString();
    EXPECT_FALSE(std::filesystem::exists(*options_.store));

    options_.office_store = true;
    EXPECT_FALSE(host::first_run(options_));
}

// Closing the window while the password is checked on a server the network
// no longer reaches ends the sign-in at once, not at the deadline of
// connecting (a minute in this URI): a relay lets the sign-in role's
// connection through and swallows the clerk's own.
TEST(ServerSignInWindow, ClosingItWhileTheNetworkHangsEndsTheSignInAtOnce) {
    const std::string uri = rights::testing::test_server_uri();
    if (uri.empty())
        GTEST_SKIP() << "no test server (KESTO_TEST_PG)";
    ASSERT_TRUE(rights::testing::reset_server_store(uri));
    {
        auto owner = rights::RightsStore::open_store(uri, rights::Mode::CreateIfMissing);
        ASSERT_TRUE(owner) << owner.error().message;
        ASSERT_TRUE(owner->add_user("ana", "NOM", "02", "clave de ana"));
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ensure_app();
    test_support::TcpRelay relay(rights::testing::test_server_port());
    ASSERT_NE(relay.port(), 0);
    TempDir dir;
    platform::INIClass settings;
    settings.Init(dir.file("kesto-host.ini"));
    host::Options options;
    options.store = rights::testing::through_port(uri, relay.port()) + "?connect_timeout=60";
    QElapsedTimer since_close;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (relay.accepted() < 2 || since_close.isValid())
            return;
        if (auto* w = shown_window()) {
            since_close.start();
            w->close();
        }
    });
    User user({[&](host::SignInWindow& w, const Seen& seen) {
        relay.swallow_new();
        closer.start(5);
        type({{0, "ana"}, {1, "clave de ana"}})(w, seen);
    }});
    auto r = host::sign_in_in_window(options, host::Identity{}, settings,
                                     [&user] { return user.start(); });
    ASSERT_TRUE(since_close.isValid()) << "the clerk's own connection was made";
    const qint64 took = since_close.elapsed();
    std::printf("closing the sign-in window during a network hang: %lld ms\n",
                static_cast<long long>(took));
    ASSERT_FALSE(r);
    EXPECT_LT(took, 30000) << "the connecting's own deadline is 60 s";
    settings.Kill();
}

} // namespace
