#include "tools/kesto_scenario/run.h"

#include "platform/install_paths.h"
#include "platform/process.h"
#include "suite/common/journal.h"
#include "tools/kesto_scenario/script.h"
#include "tools/kesto_scenario/session.h"
#include "tools/kesto_scenario/transcript.h"

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace scenario {
namespace {

// A settings folder of the run's own, so that no saved placement of the
// user's leaks in and each scenario starts from the same state.
std::string make_settings_dir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kesto-scenario-XXXXXX";
    if (!mkdtemp(pattern.data()))
        return {};
    return pattern;
}

} // namespace

Outcome run_script(std::istream& in, std::FILE* out, const std::string& module_path,
                   bool start_programs) {
    std::string settings_dir = make_settings_dir();
    if (settings_dir.empty())
        return {false, "cannot make a settings folder", true};
    // The module's own settings file ("KESTO.INI") lives under it too.
    setenv("XDG_CONFIG_HOME", settings_dir.c_str(), 1);
    if (start_programs)
        platform::set_program_folder(platform::helper_program_folder());
    else
        platform::set_programs_started(false);

    // The transcript prints each journal entry as it happens, through the
    // listener; none is kept beside it, so a long scenario does not grow.
    suite::journal().keep_entries(false);
    Outcome outcome;
    auto transcript = std::make_unique<Transcript>(out);
    auto session = std::make_unique<Session>(*transcript, module_path, settings_dir);
    auto fail = [&](int line, const platform::Error& error) {
        outcome = {false, "line " + std::to_string(line) + ": " + error.message, false};
    };
    std::string text;
    int number = 0;
    while (outcome.ok && std::getline(in, text)) {
        ++number;
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        auto tokens = tokenize(text);
        if (!tokens)
            fail(number, tokens.error());
        else if (auto status = session->run({number, std::move(tokens).value()}); !status)
            fail(number, status.error());
    }
    if (outcome.ok) {
        if (auto status = session->finish(); !status)
            fail(number, status.error());
        else
            outcome.clean = session->module_unloaded_cleanly();
    }
    std::fflush(out);
    std::error_code ec;
    std::filesystem::remove_all(settings_dir, ec);
    if (!outcome.ok) {
        // A window thread may still run inside the module and report to
        // the session: both stay, and the process ends without its teardown.
        (void)session.release();
        (void)transcript.release();
    }
    return outcome;
}

} // namespace scenario
