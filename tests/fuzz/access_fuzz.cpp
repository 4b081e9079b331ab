// The access-control service's answers through one run of the tree window's
// set-up: random answers of LEERSPR (whether rights apply to the entries and
// to the controls) and of LEERSCC for each of the five controls it asks
// about. The window never fails, and a control is hidden or disabled exactly
// as the rule says: with rights on ("1" first), an answer "1D" disables,
// "1" and anything else hides, "2" with a second character other than blank
// disables when the window was asked with request 2; everything else leaves
// the control as it is.

#include "entries/kesto_entries.h"
#include "lifecycle/module.h"
#include "platform/headless/headless_display.h"
#include "platform/threads.h"
#include "suite/common/journal.h"
#include "suite/gua71/gua71.h"
#include "suite/kd71/kd71.h"
#include "tree/controls.h"
#include "window/tree_window.h"
#include "window/tree_window_definition.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace kesto;

void check(bool ok, const char* what, int control = 0) {
    if (!ok) {
        std::fprintf(stderr, "access: %s (control %d)\n", what, control);
        std::abort();
    }
}

enum class State { Shown, Hidden, Disabled };

State expected(bool rights_apply, std::uint8_t request, const std::string& answer) {
    if (!rights_apply)
        return State::Shown;
    const char no_run = answer.size() > 0 ? answer[0] : ' ';
    const char how = answer.size() > 1 ? answer[1] : ' ';
    if (no_run == '1')
        return how == 'D' || how == 'd' ? State::Disabled : State::Hidden;
    if (no_run == '2' && request == 2 && how != ' ')
        return State::Disabled;
    return State::Shown;
}

std::shared_ptr<platform::HeadlessDisplay> g_display;
std::shared_ptr<gua71::ScriptedProvider> g_provider;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The placement is kept in a folder of the fuzzer's own.
    std::string tmpl = "/tmp/kesto_fuzz_access_XXXXXX";
    if (!mkdtemp(tmpl.data()))
        std::abort();
    setenv("XDG_CONFIG_HOME", tmpl.c_str(), 1);
    DefaultSettings().Init("KESTO.INI");
    platform::register_current_thread();
    g_display = platform::install_headless();
    g_provider = std::make_shared<gua71::ScriptedProvider>();
    g_provider->set_verify(TreeProcedure, true, 1, 0, 0, 0);
    gua71::install_provider(g_provider);
    kd71::GUA.APLICACION = "KESTO";
    kd71::GUA.USUARIO = "ana";
    return 0;
}

constexpr std::size_t kAnswers = 2 + kRightsControlCount;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    // The request the window is opened with (a "2" setting disables only
    // when it is 2), then the answers separated by 0xFF: LEERSPR twice,
    // LEERSCC for each control access control applies to.
    if (size == 0)
        return 0;
    const std::uint8_t request = bytes[0] % 4;
    std::vector<std::string> answers{""};
    for (std::size_t i = 1; i < size; ++i) {
        if (bytes[i] == 0xFF && answers.size() < kAnswers)
            answers.emplace_back();
        else
            answers.back() += static_cast<char>(bytes[i]);
    }
    answers.resize(kAnswers);
    g_provider->set_procedure_setting(answers[0], answers[1]);
    for (std::size_t i = 0; i < kRightsControlCount; ++i)
        g_provider->set_control_setting(kRightsControls[i].rights_name, answers[2 + i]);

    kd71::GlobalRequest = request;
    bool looked = false;
    g_display->script(TreeWindowResource,
                      {platform::UserAction::run([&](platform::Window& w) {
                           looked = true;
                           const bool on = !answers[1].empty() && answers[1][0] == '1';
                           for (std::size_t i = 0; i < kRightsControlCount; ++i) {
                               State want = expected(on, request, answers[2 + i]);
                               int c = kRightsControls[i].id;
                               check(w.hidden(c) == (want == State::Hidden),
                                     "a control's hidden state is not the rule's", c);
                               check(w.disabled(c) == (want == State::Disabled),
                                     "a control's disabled state is not the rule's", c);
                           }
                           for (int c : {LIST1, SHEET1, TAB1, LOC_EXACT, LIST2})
                               check(!w.hidden(c) && !w.disabled(c),
                                     "a control nobody asked about changed", c);
                       }),
                       platform::UserAction::close()});
    KESTO_TREEAPP();
    check(looked, "the window did not open");
    check(kd71::GlobalResponse == platform::Request::RequestCancelled, "the run's result is wrong");
    check(g_display->failures().empty(), "the display reported a failure");
    g_display->clear_scripts();
    suite::journal().clear();
    return 0;
}
