// support show and replay: a support request with the script of what was
// done in its window, and that script replayed through the real module on
// the headless display (kesto-scenario's engine), which never starts a
// real program.

#include "tools/kesto_admin/admin.h"
#include "tools/kesto_admin/commands.h"
#include "tools/kesto_admin/i18n.h"
#include "tools/kesto_admin/messages.h"

#include "entries/loaded_module.h"
#include "tools/kesto_scenario/recorder.h"
#include "tools/kesto_scenario/run.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <variant>

namespace kesto_admin {

namespace {

// Finds one support request with its script, then either prints both or runs the script again.
// Show and replay share the lookup, which hands back the request or an exit code whose message is
// already out, so the callers just return that code. Replay goes on only when there is a script
// and its recorded build equals that of the module beside the program. The engine then runs it,
// and its outcome decides both the exit code and whether the process may end normally.
struct Request {
    rights::SupportRequest request;
    std::string script;
};

// The request named by the command's one word, with its script; or the exit
// code of the failure, already told.
std::variant<Request, int> find_request(Session& session, const Values& v, const char* command) {
    if (v.words.size() != 1)
        return usage(tr("support %1 takes one request number", {command}));
    auto id = request_number(v.words[0]);
    if (!id)
        return usage(
            tr("support %1: %2 is not a request number", {command, in_quotes(v.words[0])}));
    auto store = session.store();
    if (!store)
        return store_failed(session, store.error());
    auto list = (*store)->support_requests();
    if (!list)
        return fail(list.error());
    // Told in two cases: the number isn't in the list, or the store finds no script for it
    // afterwards.
    const std::string missing = tr("there is no support request %1", {std::to_string(*id)});
    Request found;
    bool known = false;
    for (auto& r : *list)
        if (r.id == *id) {
            // Moves the entry out of the list, which is a local copy of the result and isn't read
            // for this request again.
            found.request = std::move(r);
            known = true;
        }
    if (!known)
        return fail(kRefused, missing);
    // Read only once the request is known, so a wrong number is refused before its script is asked
    // for.
    auto script = (*store)->support_script(*id);
    if (!script)
        return fail_not_found(script.error(), missing);
    found.script = std::move(script).value();
    return found;
}

} // namespace

int support_show(Session& session, const Values& v) {
    auto found = find_request(session, v, "show");
    if (auto* code = std::get_if<int>(&found))
        return *code;
    const auto& [r, script] = std::get<Request>(found);
    Table table;
    table.add({tr("Request:"), std::to_string(r.id)});
    table.add({tr("Time (UTC):"), utc_time(r.time)});
    table.add({tr("User:"), r.user});
    table.add({tr("Application:"), r.application});
    table.add({tr("Module:"), r.module});
    table.add({tr("Procedure:"), r.procedure});
    table.add({tr("Topic:"), r.topic});
    table.add({tr("Comment:"), r.comment});
    table.add({tr("Done (UTC):"), r.closed ? utc_time(*r.closed) : std::string("-")});
    table.print(std::cout);
    // A request without a script is still shown in full and counts as success, whereas replay
    // refuses it. The return also keeps script.back() below from being called on an empty string.
    if (script.empty()) {
        std::cout << tr("Nothing of what was done in its window was attached.") << '\n';
        return kOk;
    }
    std::cout << tr("What was done in its window (%1 bytes; kesto-admin support replay %2 "
                    "replays it):",
                    {std::to_string(script.size()), std::to_string(r.id)})
              << '\n'
              << script;
    // Ends the output with a line break whether or not the script has its own, without adding a
    // blank line when it does.
    if (script.back() != '\n')
        std::cout << '\n';
    return kOk;
}

int support_replay(Session& session, const Values& v) {
    auto found = find_request(session, v, "replay");
    if (auto* code = std::get_if<int>(&found))
        return *code;
    const auto& [r, script] = std::get<Request>(found);
    const std::string number = std::to_string(r.id);
    if (script.empty())
        return fail(kRefused, tr("support request %1 has nothing of what was done in its window "
                                 "attached: there is nothing to replay",
                                 {number}));
    // A script replays only on the module it was recorded with.
    std::string here;
    {
        // Loaded here just to read its build id. The inner block destroys this object before the
        // engine is given the same module path, and the id outlives it in a string of its own.
        kesto::LoadedModule module(kesto::module_beside_program());
        if (auto loaded = module.load(); !loaded)
            return fail(kRefused, tr("the module to replay with cannot be loaded: %1",
                                     {loaded.error().message}));
        here = module.build_id();
    }
    // The ids must match exactly. A script that yields an empty id differs from any module that
    // has one, and is then refused with its build told as "unknown".
    if (std::string recorded = scenario::recorded_module_build(script); recorded != here)
        return fail(kRefused,
                    tr("support request %1 was recorded with the module of build %2, this "
                       "kesto-admin has build %3: replay it with the programs of the build it "
                       "came from",
                       {number, recorded.empty() ? tr("unknown") : recorded, here}));
    std::istringstream in(v.dump ? script + "dump\n" : script);
    // The engine writes to the C stream stdout, so what std::cout still holds has to go out first
    // to keep the output in order.
    std::cout.flush();
    auto outcome = scenario::run_script(in, stdout, kesto::module_beside_program());
    int code = kOk;
    // The code is kept rather than returned at once, because a stopped replay may also have ended
    // unclean and must still reach the check below.
    if (!outcome.ok)
        code = fail(kRefused,
                    tr("the replay of support request %1 stopped: %2", {number, outcome.error}));
    if (!outcome.clean) {
        // A window thread may still run inside the module: the process ends
        // here, without its teardown.
        std::fflush(nullptr);
        // std::_Exit runs no destructors or exit handlers and need not write out buffered streams,
        // hence the flush of all of them just before. The exit code is the one a normal return
        // would have given.
        std::_Exit(code);
    }
    return code;
}

} // namespace kesto_admin
