// Tovak.exe's parts: its one argument, its log and its window.

#include "host/tests/qt_test_support.h"
#include "host/tovak/admin_params.h"
#include "host/tovak/tovak_log.h"
#include "host/tovak/tovak_window.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using test_support::TempDir;
using tovak::AdminParams;
using tovak::parse_admin_params;

namespace {

// The user is what stands before the first comma, and the company, the group and the paso are
// taken from the end, so the password is whatever is left between. In "ana,p,w,,1,ADM,01" the end
// gives 01, ADM and 1, the front gives ana, and "p,w," remains with its commas.
TEST(TovakParams, FieldsAreTakenFromBothEndsSoAPasswordMayHoldCommas) {
    struct Case {
        const char* text;
        AdminParams want;
    };
    const Case cases[] = {
        {"ana,pw,1,ADM,01", {"ana", "pw", "1", "ADM", "01"}},
        {"ana,p,w,,1,ADM,01", {"ana", "p,w,", "1", "ADM", "01"}},
        {"ana,pw, ,ADM,01", {"ana", "pw", " ", "ADM", "01"}},
        {",,,,", {"", "", "", "", ""}},
        {"ana,,1,,", {"ana", "", "1", "", ""}},
    };
    for (const auto& c : cases) {
        auto p = parse_admin_params(c.text);
        ASSERT_TRUE(p) << c.text;
        EXPECT_EQ(p->user, c.want.user) << c.text;
        EXPECT_EQ(p->password, c.want.password) << c.text;
        EXPECT_EQ(p->paso, c.want.paso) << c.text;
        EXPECT_EQ(p->group, c.want.group) << c.text;
        EXPECT_EQ(p->company, c.want.company) << c.text;
    }
    // Five fields need at least four commas: ",,,," parses into five empty fields, while ",,,"
    // with three is refused.
    for (const char* bad : {"", "ana", "ana,pw,1,ADM", ",,,"})
        EXPECT_FALSE(parse_admin_params(bad)) << bad;
}

TEST(TovakLog, ALineHoldsEverythingButThePassword) {
    // The user's name carries a newline and a tab, the characters that end a line and part its
    // fields in the log.
    AdminParams p{"ana\nfalsa\tlinea", "s3cr3t", "1", "ADM", "01"};
    std::string line = tovak::log_line(0, p);
    EXPECT_EQ(line.find("s3cr3t"), std::string::npos);
    // The doubled backslashes stand for the literal text \x0A and \x09. Written raw, the name
    // could pass for a second line or an extra field.
    EXPECT_NE(line.find("\tusuario=ana\\x0Afalsa\\x09linea\tpaso=1\tgrupo=ADM\tcompania=01\n"),
              std::string::npos)
        << line;
    // find gives the first newline, so its being the last character proves there is no other.
    EXPECT_EQ(line.find('\n'), line.size() - 1); // one line, whatever the names hold
}

TEST(TovakLog, StartsAppendToAPrivateFileInAPrivateFolder) {
    TempDir dir;
    // Nothing here makes these folders, so log_start has to create the whole path.
    std::string state = dir.file("state/deeper");
    ::setenv("XDG_STATE_HOME", state.c_str(), 1);
    // Two starts, because only a second one shows that the first line is kept.
    for (const tovak::AdminParams& start : {tovak::AdminParams{"ana", "s3cr3t", "1", "ADM", "01"},
                                            tovak::AdminParams{"luis", "otra", " ", "VEN", "02"}}) {
        auto logged = tovak::log_start(start);
        ASSERT_TRUE(logged) << logged.error().message;
    }
    ::unsetenv("XDG_STATE_HOME");

    std::string text = test_support::read_file(state + "/kesto/tovak.log");
    EXPECT_NE(text.find("usuario=ana\tpaso=1\tgrupo=ADM\tcompania=01\n"), std::string::npos);
    EXPECT_NE(text.find("usuario=luis\tpaso= \tgrupo=VEN\tcompania=02\n"), std::string::npos);
    EXPECT_EQ(text.find("s3cr3t"), std::string::npos);
    EXPECT_EQ(text.find("otra"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat((state + "/kesto").c_str(), &st), 0);
    // The mask 07777 also takes in the setuid, setgid and sticky bits, so one of those set fails
    // the check too.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(::stat((state + "/kesto/tovak.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST(TovakLog, AStateFolderOfSomeoneElseIsRefused) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a folder to another user";
    TempDir dir;
    std::string state = dir.file("state");
    std::filesystem::create_directories(state + "/kesto");
    // Root can normally write here whoever the owner is, so the refusal has to come from a check
    // of the owner.
    ASSERT_EQ(::chown((state + "/kesto").c_str(), 4242, 4242), 0);
    ::setenv("XDG_STATE_HOME", state.c_str(), 1);
    auto logged = tovak::log_start({"ana", "s3cr3t", "1", "ADM", "01"});
    ::unsetenv("XDG_STATE_HOME");
    // Asserted after the variable is unset, since a failed ASSERT leaves the test at once.
    ASSERT_FALSE(logged);
    EXPECT_NE(logged.error().message.find("belongs to another user"), std::string::npos)
        << logged.error().message;
    EXPECT_FALSE(std::filesystem::exists(state + "/kesto/tovak.log"));
}

TEST(TovakWindow, ShowsWhoStartedItAndNeverThePassword) {
    host_test::ensure_app();
    tovak::TovakWindow w({"ana", "s3cr3t", "1", "ADM", "Compañía 01"});
    w.show();
    QStringList texts{w.windowTitle(), w.toolTip()};
    for (auto* l : w.findChildren<QLabel*>())
        texts << l->text() << l->toolTip();
    for (auto* b : w.findChildren<QAbstractButton*>())
        texts << b->text() << b->toolTip();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Administración"));
    // On a string list, contains matches a whole entry, so each value needs a text of its own.
    for (const char* shown : {"ana", "ADM", "Compañía 01"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(shown))) << shown;
    // On a single string, contains looks for a part, so the password is found inside a longer text
    // too.
    for (const auto& t : texts)
        EXPECT_FALSE(t.contains(QStringLiteral("s3cr3t"))) << t.toStdString();
}

} // namespace
