// The session: identity from the embedded demo, the settings file and the
// options; the suite's globals; the demo rights.

#include "host/session.h"

#include "platform/charset.h"
#include "platform/ini_class.h"
#include "platform/tests/test_support.h"
#include "suite/gua71/gua71.h"
#include "suite/kd71/kd71.h"

#include <gtest/gtest.h>

using host::Identity;
using host::load_identity;
using platform_test::TempDir;

namespace {

class Session : public ::testing::Test {
  protected:
    void SetUp() override {
        settings_.Init(dir_.file("kesto-host.ini"));
        kd71::reset_globals();
    }
    void TearDown() override { settings_.Kill(); }
    void ini(const std::string& text) { platform_test::write_file(dir_.file("kesto-host.ini"), text); }

    TempDir dir_;
    platform::INIClass settings_;
};

TEST_F(Session, WithoutSettingsOrOptionsTheDemoIdentityIsUsed) {
    auto l = load_identity({}, settings_);
    ASSERT_EQ(l.error, "");
    EXPECT_EQ(l.identity.user, "admin");
    EXPECT_EQ(l.identity.group, "ADM");
    EXPECT_EQ(l.identity.company, "01");
    EXPECT_EQ(l.identity.application, "KESTO");
    EXPECT_EQ(l.identity.hide_tree, "1");
}

TEST_F(Session, OptionsWinOverTheSettingsFile) {
    ini("[Sesion]\nUsuario = ana\nGrupo = VEN\nCompania = 07\nPaso = 2\nOcultaArbol = 0\n"
        "CnfOpcion = 5.1\n");
    host::Options o;
    o.group = "NÓM";
    auto l = load_identity(o, settings_);
    ASSERT_EQ(l.error, "");
    EXPECT_EQ(l.identity.user, "ana");
    EXPECT_EQ(l.identity.group, "NÓM");
    EXPECT_EQ(l.identity.company, "07");
    EXPECT_EQ(l.identity.paso, "2");
    EXPECT_EQ(l.identity.hide_tree, "0");
    EXPECT_EQ(l.identity.version, "5.1");
}

TEST_F(Session, APasswordInTheSettingsFileIsRefused) {
    ini("[Sesion]\nPassword = s3cr3t\n");
    auto l = load_identity({}, settings_);
    EXPECT_NE(l.error.find("password"), std::string::npos);
    EXPECT_EQ(l.error.find("s3cr3t"), std::string::npos);
}

TEST_F(Session, NamesThatWouldBreakTheAdministrationParametersAreRefused) {
    struct Case {
        std::optional<std::string> user, group, company, application;
    };
    const Case cases[] = {
        {"ana,admin", {}, {}, {}}, {"ana\n", {}, {}, {}}, {"", {}, {}, {}},
        {{}, "ABCDE", {}, {}},     {{}, "A,B", {}, {}},   {{}, {}, "0,1", {}},
        {{}, {}, {}, "ABCDEFGHIJKLM"},
    };
    for (const auto& c : cases) {
        host::Options o;
        o.user = c.user;
        o.group = c.group;
        o.company = c.company;
        o.application = c.application;
        EXPECT_NE(load_identity(o, settings_).error, "")
            << c.user.value_or("") << c.group.value_or("") << c.company.value_or("");
    }
    host::Options o;
    o.group = "ÑOÑO"; // four characters of the suite's character set
    o.application = "APLICACIÓN12";
    EXPECT_EQ(load_identity(o, settings_).error, "");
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
    EXPECT_EQ(kd71::GUA.APLICACION.trim(), "KESTO");
    EXPECT_EQ(kd71::GUA.PASO.view(), "4");
    EXPECT_EQ(kd71::GUA.OCULTAARBOL, "1");
    EXPECT_EQ(kd71::GUA.CNFOPCION.trim(), "2.0");

    host::sign_out();
    EXPECT_EQ(kd71::GLO.PASSWORD, "");
    EXPECT_EQ(kd71::GLO.USUARIO, "");
}

TEST_F(Session, TheDemoRightsOpenTheWholeMenuAndTheAccessDialog) {
    host::sign_in({}, "");
    host::install_rights({});
    EXPECT_EQ(gua71::O_VERIFI("Kesto:TreeApp", kd71::GUA.APLICACION.view(), "admin"), 1);
    EXPECT_EQ(kd71::GUA.A_ADI + kd71::GUA.A_MOD + kd71::GUA.A_BOR + kd71::GUA.A_VERONLY, 4);
    EXPECT_EQ(gua71::O_VERIFI("GUA045", kd71::GUA.APLICACION.view(), "admin"), 1);
    EXPECT_EQ(gua71::O_VERIFI("BROK:BRWPSAD", kd71::GUA.APLICACION.view(), "admin"), 1);
    EXPECT_EQ(gua71::LEERSPR("Kesto:TreeApp", kd71::GUA.APLICACION.view()).substr(0, 1), "1");
}

} // namespace
