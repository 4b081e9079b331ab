// The session: identity from the embedded defaults, the settings file, the
// options and the rights store's record; the suite's globals and how the
// password leaves them.

#include "host/session.h"

#include "platform/charset.h"
#include "platform/ini_class.h"
#include "platform/wipe.h"
#include "suite/gua71/gua71.h"
#include "suite/kd71/kd71.h"
#include "suite/rights/rights_store.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>

using host::Identity;
using host::load_identity;
using test_support::TempDir;

namespace {

// Each test gets its own directory and settings file. The suite's globals are shared by the whole
// process, so they are reset before each test and a session left by an earlier one cannot leak in.
class Session : public ::testing::Test {
  protected:
    void SetUp() override {
        // The file need not exist yet: a test that wants settings writes it afterwards with ini(),
        // and one that does not gets the defaults.
        settings_.Init(dir_.file("kesto-host.ini"));
        kd71::reset_globals();
    }
    void TearDown() override { settings_.Kill(); }
    void ini(const std::string& text) {
        test_support::write_file(dir_.file("kesto-host.ini"), text);
    }

    // Declared before settings_, so it is destroyed after it: the settings object never outlives
    // the directory its file is in.
    TempDir dir_;
    platform::INIClass settings_;
};

TEST_F(Session, WithoutSettingsOrOptionsTheEmbeddedDefaultsAreUsed) {
    auto l = load_identity({}, settings_);
    ASSERT_TRUE(l) << l.error().message;
    EXPECT_EQ(l->user, "admin");
    EXPECT_EQ(l->group, ""); // the rights store's, at sign-in
    EXPECT_EQ(l->application, "KESTO");
    EXPECT_EQ(l->hide_tree, "1");
    EXPECT_EQ(l->admin_password_file, "");
}

TEST_F(Session, OptionsWinOverTheSettingsFile) {
    // Grupo and Compania are no longer read: the rights store has them.
    ini("[Sesion]\nUsuario = ana\nAplicacion = NOM\nGrupo = VEN\nCompania = 07\nPaso = 2\n"
        "OcultaArbol = 0\nCnfOpcion = 5.1\nArchivoClaveAdmin = /x/admin.pw\n");
    host::Options o;
    // The application is given twice, NOM in the file and NÓMINA here, and the option must win.
    // The user is only in the file, so ana has to come through from there.
    o.application = "NÓMINA";
    auto l = load_identity(o, settings_);
    ASSERT_TRUE(l) << l.error().message;
    EXPECT_EQ(l->user, "ana");
    EXPECT_EQ(l->application, "NÓMINA");
    EXPECT_EQ(l->group, "");
    EXPECT_EQ(l->company, "");
    EXPECT_EQ(l->admin_password_file, "/x/admin.pw");
    EXPECT_EQ(l->paso, "2");
    EXPECT_EQ(l->hide_tree, "0");
    EXPECT_EQ(l->version, "5.1");
}

TEST_F(Session, APasswordInTheSettingsFileIsRefused) {
    for (const char* key : {"Password", "Clave"}) {
        SCOPED_TRACE(key);
        ini(std::string("[Sesion]\n") + key + " = s3cr3t\n");
        auto l = load_identity({}, settings_);
        ASSERT_FALSE(l);
        // The message has to say that a password is the trouble, but must not repeat its value.
        EXPECT_NE(l.error().message.find("password"), std::string::npos);
        EXPECT_EQ(l.error().message.find("s3cr3t"), std::string::npos);
    }
}

TEST_F(Session, NamesThatWouldBreakTheAdministrationParametersAreRefused) {
    struct Case {
        std::optional<std::string> user, application;
    };
    // An empty {} leaves that option unset, while "" is a user that was given and is empty.
    // ABCDEFGHIJKLM has thirteen characters, one more than the longest accepted name below. The
    // byte order mark stands in a literal of its own because the b of bob would otherwise be read
    // as part of the hex escape.
    const Case cases[] = {
        {"ana,admin", {}},
        {"ana\n", {}},
        {"", {}},
        {{}, "ABCDEFGHIJKLM"},
        {{}, "A,B"},
        // Would reach the suite's globals as "bob?", another user.
        {"bob✓", {}},
        {"bob\xe2\x80\x8b", {}},
        {"\xef\xbb\xbf"
         "bob",
         {}},
    };
    for (const auto& c : cases) {
        host::Options o;
        o.user = c.user;
        o.application = c.application;
        EXPECT_FALSE(load_identity(o, settings_))
            << c.user.value_or("") << c.application.value_or("");
    }
    host::Options o;
    // In UTF-8 this takes thirteen bytes, as Ó needs two, so a limit counted in bytes would
    // wrongly refuse it.
    o.application = "APLICACIÓN12"; // twelve characters of the suite's character set
    EXPECT_TRUE(load_identity(o, settings_));
}

// The store takes names the suite cannot carry to the administration program.
TEST_F(Session, TheStoresRecordGivesGroupAndCompanyIfTheSuiteCanCarryThem) {
    Identity id;
    id.user = "ANA"; // as typed; the record's spelling wins
    ASSERT_TRUE(host::take_store_user(id, rights::User{"Ana", "ÑOÑO", "02"}));
    EXPECT_EQ(id.user, "Ana");
    EXPECT_EQ(id.group, "ÑOÑO");
    EXPECT_EQ(id.company, "02");
    // ABCDE is one character over the accepted ÑOÑO, which is four characters in six bytes. The
    // last company holds a no-break space between its digits.
    const rights::User refused[] = {{"ana", "ABCDE", "01"},
                                    {"ana", "A,B", "01"},
                                    {"ana", "ADM", "0,1"},
                                    {"a,na", "ADM", ""},
                                    {"bob✓", "ADM", ""},
                                    {"ana", "✓", "01"},
                                    {"ana", "ADM",
                                     "0\xc2\xa0"
                                     "1"}};
    for (const auto& u : refused) {
        Identity other;
        EXPECT_FALSE(host::take_store_user(other, u)) << u.name << u.group << u.company;
        // A refused record must not leave its group behind in the identity.
        EXPECT_EQ(other.group, "");
    }
    auto bob = host::take_store_user(id, rights::User{"bob✓", "ADM", ""});
    ASSERT_FALSE(bob);
    EXPECT_NE(bob.error().message.find("rename the user"), std::string::npos)
        << bob.error().message;
}

TEST_F(Session, SignInFillsTheSuitesGlobalsInItsCharacterSet) {
    Identity id;
    id.user = "josé";
    id.group = "ÑOÑO";
    id.company = "03";
    id.paso = "4";
    id.version = "2.0";
    host::sign_in(id, "contraseña");
    using platform::utf8_to_cp1252;
    EXPECT_EQ(kd71::GLO.USUARIO, utf8_to_cp1252("josé"));
    EXPECT_EQ(kd71::GUA.USUARIO, utf8_to_cp1252("josé"));
    EXPECT_EQ(kd71::GLO.PASSWORD, utf8_to_cp1252("contraseña"));
    EXPECT_EQ(kd71::GLO.GRUPO, utf8_to_cp1252("ÑOÑO"));
    EXPECT_EQ(kd71::GUA.GRUPO.view(), utf8_to_cp1252("ÑOÑO"));
    EXPECT_EQ(kd71::GLO.COMPANIA, "03");
    // The test sets neither the application nor OCULTAARBOL's value, so KESTO and 1 come from the
    // defaults.
    EXPECT_EQ(kd71::GUA.APLICACION.trim(), "KESTO");
    EXPECT_EQ(kd71::GUA.PASO.view(), "4");
    EXPECT_EQ(kd71::GUA.OCULTAARBOL, "1");
    EXPECT_EQ(kd71::GUA.CNFOPCION.trim(), "2.0");

    host::sign_out();
    EXPECT_EQ(kd71::GLO.PASSWORD, "");
    EXPECT_EQ(kd71::GLO.USUARIO, "");
}

// The password's buffer is zeroed where it lies, not merely let go.
TEST_F(Session, SignOutZeroesThePasswordsWholeBufferAndRefusesEverything) {
    // The short password usually fits inside the string object itself; the other, 205 characters
    // long, needs memory from the heap. Both kinds of storage have to be zeroed.
    for (std::string password : {std::string("corta"), std::string(200, 'x') + "larga"}) {
        Identity id;
        id.group = "ADM";
        host::sign_in(id, password);
        // A reference, so that the wipe works on the global itself and not on a copy.
        std::string& held = kd71::GLO.PASSWORD;
        ASSERT_EQ(held, password);
        // Address and capacity are taken before the wipe, so the check looks at the bytes that
        // held the password, up to the full capacity and not just the string's length.
        const char* buffer = held.data();
        std::size_t capacity = held.capacity();
        platform::wipe_string(held);
        EXPECT_EQ(held.data(), buffer);
        EXPECT_TRUE(std::all_of(buffer, buffer + capacity, [](char c) { return c == 0; }));
        host::sign_out();
    }
    EXPECT_EQ(kd71::GLO.PASSWORD, "");
    // With nobody signed in, even admin gets 0 for the tree window and for GUA045.
    EXPECT_EQ(gua71::O_VERIFI("Kesto:TreeApp", "KESTO", "admin"), 0);
    EXPECT_EQ(gua71::O_VERIFI("GUA045", "KESTO", "admin"), 0);
}

} // namespace
