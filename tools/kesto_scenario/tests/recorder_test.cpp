// The recorder of a tree window's session: what its script holds (the
// password only as stars; the access-control answers; input to the tree
// window, with the answers of its boxes before the input that asked them;
// nothing of the service's own windows), its bound, and the support
// request that keeps it unless the user unticks the box. The window here is
// a definition of the tree window's resource of the test's own, run on the
// test's thread; the whole session against the real module is the
// end-to-end test of tests/replay/.

#include "tools/kesto_scenario/recorder.h"

#include "platform/headless/headless_display.h"
#include "platform/threads.h"
#include "platform/window.h"
#include "suite/gua71/gua71.h"
#include "suite/gua71/windows.h"
#include "suite/kd71/kd71.h"
#include "tree/controls.h"
#include "window/tree_window_definition.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using platform::Input;

class Recorder : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::register_current_thread();
        display_ = platform::install_headless();
        provider_ = std::make_shared<gua71::ScriptedProvider>();
        gua71::install_provider(provider_);
        kd71::reset_globals();
        kd71::GLO.USUARIO = "ana";
        kd71::GLO.PASSWORD = "secreto";
        kd71::GUA.USUARIO = "ana";
        kd71::GUA.APLICACION = "KESTO";
        platform::WindowDef def;
        def.resource = kesto::TreeWindowResource;
        def.width = 100;
        def.height = 50;
        def.controls.push_back(platform::make_control(kesto::LOC_FIND, platform::ControlKind::Entry,
                                                      "", 1, 1, 50, 10));
        platform::register_window_resource(def);
        window_ = platform::Window::create(kesto::TreeWindowResource);
        ASSERT_NE(window_, nullptr);
        window_->open();
    }
    void TearDown() override {
        if (window_)
            window_->close();
        platform::unregister_window_resource(kesto::TreeWindowResource);
        display_->clear_scripts();
    }

    // The window's loop takes INPUT, as it takes the user's, and what it
    // caused, up to an event of the test's own posted behind it.
    void take(Input input) {
        constexpr std::int32_t kTaken = 0x7ABC;
        window_->deliver(std::move(input));
        window_->post(kTaken);
        while (window_->next_event() && window_->event() != kTaken) {
        }
    }
    static Input typed(std::string text) {
        return Input{Input::Kind::Text, kesto::LOC_FIND, 0, 0, std::move(text)};
    }

    std::shared_ptr<platform::HeadlessDisplay> display_;
    std::shared_ptr<gua71::ScriptedProvider> provider_;
    std::unique_ptr<platform::Window> window_;
};

TEST_F(Recorder, TheScriptHoldsTheSessionWithThePasswordOnlyAsStars) {
    scenario::SessionRecorder recorder("0badc0de");
    provider_->set_verify("Kesto:TreeApp", true, 1, 0, 1, 0);
    provider_->set_procedure_setting("1", "0");
    provider_->set_control_setting("?Button4", "1D");
    gua71::O_VERIFI("Kesto:TreeApp", "KESTO", "ana");
    gua71::O_VERIFI("TOVAK", "KESTO", "ana");
    gua71::LEERSPR("Kesto:TreeApp", "KESTO");
    gua71::LEERSPR("Kesto:TreeApp", "KESTO");
    gua71::LEERSCC("G1", "?Button4", "Kesto:TreeApp", "KESTO");
    take(typed("a\xF1o \"x\"")); // Windows-1252, as the window holds it
    kd71::GLO.GLO_QVARIA.FLAG = 3;
    display_->answer(platform::ButtonNo);
    take(Input{Input::Kind::Accept, kesto::LOC_FIND, 0, 0, {}});
    platform::MessageBox box;
    box.buttons = platform::ButtonYes | platform::ButtonNo;
    (void)platform::message(box); // asked while the window handled the Enter
    take(Input{Input::Kind::Resize, 0, 120, 60, {}});

    std::string script = recorder.script();
    EXPECT_EQ(script.find("secreto"), std::string::npos) << script;
    for (const char* line :
         {"# What was done in the tree window, recorded by the host as it happened.\n"
          "module build=0badc0de\n",
          "\nset GLO:USUARIO \"ana\"\nset GLO:PASSWORD \"*******\"\n",
          "\nverifi default deny\nverifi \"Kesto:TreeApp\" allow 1 0 1 0\n"
          "verifi \"TOVAK\" allow 0 0 0 0\nleerscc \"?Button4\" \"1D\"\nleerspr \"1\" \"0\"\n"
          "open\n",
          "\ntype LOC:FIND \"año \\\"x\\\"\"\nset QVARIA:FLAG 3\nanswer no\naccept LOC:FIND\n"
          "resize 120 60\n"}) {
        SCOPED_TRACE(line);
        EXPECT_NE(script.find(line), std::string::npos) << script;
    }
}

TEST_F(Recorder, KeepsTheLastInputsWithinItsBoundAndSaysHowManyLinesWent) {
    constexpr std::size_t kLimit = 2048;
    scenario::SessionRecorder recorder("b", kLimit);
    gua71::O_VERIFI("Kesto:TreeApp", "KESTO", "ana");
    for (int i = 0; i < 400; ++i)
        take(typed("texto " + std::to_string(i)));
    std::string script = recorder.script();
    EXPECT_LE(script.size(), kLimit);
    EXPECT_NE(script.find(" older lines were dropped to keep the script within 2 KB\n"),
              std::string::npos)
        << script;
    EXPECT_NE(script.find("\nverifi \"Kesto:TreeApp\" allow 0 0 0 0\n"), std::string::npos);
    EXPECT_NE(script.find("\nopen\n"), std::string::npos);
    EXPECT_EQ(script.find("\"texto 0\""), std::string::npos);
    EXPECT_NE(script.find("type LOC:FIND \"texto 399\"\n"), std::string::npos);
}

TEST_F(Recorder, ASupportRequestKeepsTheScriptUnlessTheBoxIsUnticked) {
    namespace S = gua71::SupportWindow;
    scenario::SessionRecorder recorder("b");
    take(typed("Registro"));
    struct Case {
        const char* name;
        bool untick;
    };
    for (const auto& c : {Case{"kept", false}, Case{"unticked", true}}) {
        SCOPED_TRACE(c.name);
        provider_->expect_support_request();
        std::vector<platform::UserAction> user;
        if (c.untick)
            user.push_back(platform::UserAction::check(S::Attach, false));
        user.push_back(platform::UserAction::press(S::Close));
        display_->script(gua71::SupportWindowResource, user);
        const std::string script = recorder.script();
        gua71::O_TRAERTF("Kesto:TreeApp", "KESTO", "KESTO", "Kesto_TreeApp");
        auto requests = provider_->support_requests();
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.back().script, c.untick ? "" : script);
    }
    auto shown = display_->last_view(gua71::SupportWindowResource);
    ASSERT_TRUE(shown);
    for (const auto& control : shown->controls) {
        if (control.id == S::Attach) {
            EXPECT_EQ(control.text, gua71::attach_text(recorder.script().size()));
        }
    }
}

TEST_F(Recorder, WithoutARecordingTheSupportWindowAttachesNothing) {
    provider_->expect_support_request();
    display_->script(gua71::SupportWindowResource,
                     {platform::UserAction::press(gua71::SupportWindow::Close)});
    gua71::O_TRAERTF("Kesto:TreeApp", "KESTO", "KESTO", "Kesto_TreeApp");
    ASSERT_EQ(provider_->support_requests().size(), 1u);
    EXPECT_EQ(provider_->support_requests()[0].script, "");
    auto shown = display_->last_view(gua71::SupportWindowResource);
    ASSERT_TRUE(shown);
    for (const auto& control : shown->controls) {
        if (control.id == gua71::SupportWindow::Attach) {
            EXPECT_TRUE(control.hidden);
        }
    }
}

} // namespace
