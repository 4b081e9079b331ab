/*
 * Puts rights questions to whatever provider the process has installed and leaves a trace of each.
 * A check made without an option is first looked up in the thread's innermost Opening and asked of
 * the provider only when no answer is held there; the call is then journalled and passed to the
 * thread's session recording, if one is attached. The provider is shared by the process under
 * g_mutex, while openings and recordings belong to one thread. ScriptedProvider answers from
 * tables filled beforehand, and support requests are stored before their window is shown.
 */
#include "suite/gua71/gua71.h"

#include "platform/charset.h"
#include "platform/shared_value.h"
#include "suite/common/journal.h"
#include "suite/gua71/windows.h"
#include "suite/kd71/kd71.h"

namespace gua71 {
namespace {

std::mutex g_mutex;
std::shared_ptr<RightsProvider> g_provider;
// Borrowed, not owned: attach_session sets it, and the recording has to outlive the registration
// that clears it.
thread_local SessionRecording* t_recording = nullptr;

// The setters and the lookups of ScriptedProvider both go through this, so names differing in case
// or trailing blanks share an entry: "gua045  " is found as "GUA045".
std::string key(std::string_view name) {
    return platform::upper(platform::trim_right(name));
}

using suite::Arg;

std::string table_args(const GUAQUEUECTL_t& controls) {
    std::string out = "ctl=[";
    for (std::int32_t i = 1; i <= controls.count(); ++i) {
        if (i > 1)
            out += ',';
        out += suite::quote(controls.at(i).NOMBRECONTROL.trim());
    }
    return out + "]";
}

std::string table_args(const GUAQUEUECMP_t& fields) {
    std::string out = "cmp=[";
    for (std::int32_t i = 1; i <= fields.count(); ++i) {
        if (i > 1)
            out += ',';
        out += "{" + suite::quote(fields.at(i).NOMBRECAMPO.trim()) + "," +
               suite::quote(fields.at(i).ARCHIVO.trim()) + "}";
    }
    return out + "]";
}

thread_local Opening* t_opening = nullptr;

const CheckAnswer* opening_answer(const Check& check) {
    return t_opening ? t_opening->find(check) : nullptr;
}

} // namespace

// The answers are taken only if there is one per check, because find pairs the two vectors by
// index. Otherwise answers_ stays empty and each check goes on to the enclosing opening or the
// provider.
Opening::Opening(std::vector<Check> checks) : checks_(std::move(checks)), outer_(t_opening) {
    if (auto answers = provider()->answer_together(checks_);
        answers && answers->size() == checks_.size())
        answers_ = std::move(*answers);
    t_opening = this;
}

// Openings nest and must end in reverse order on their own thread. With B opened inside A, B's end
// puts A back; had A ended first, B would put back a dangling pointer.
Opening::~Opening() {
    t_opening = outer_;
}

// Matching is plain equality, without the folding done by key(): "GUA045 " does not match "GUA045"
// and falls through to the outer opening. The pointer is good only while the opening that holds
// the answer lives.
const CheckAnswer* Opening::find(const Check& check) const {
    for (std::size_t i = 0; i < answers_.size(); ++i)
        if (checks_[i] == check)
            return &answers_[i];
    return outer_ ? outer_->find(check) : nullptr;
}

void install_provider(std::shared_ptr<RightsProvider> p) {
    std::lock_guard lock(g_mutex);
    g_provider = std::move(p);
}

// Returns a counted reference, so a call in progress keeps its provider even when install_provider
// replaces it meanwhile.
std::shared_ptr<RightsProvider> provider() {
    std::lock_guard lock(g_mutex);
    // Until the suite chooses where rights come from, nothing is allowed.
    if (!g_provider) {
        // ScriptedProvider allows by default, hence the explicit refusal. It is kept in
        // g_provider, so later calls share it until another is installed.
        auto refuse = std::make_shared<ScriptedProvider>();
        refuse->set_default(false);
        g_provider = refuse;
    }
    return g_provider;
}

void ScriptedProvider::set_default(bool allowed) {
    std::lock_guard lock(mutex_);
    default_allowed_ = allowed;
}

void ScriptedProvider::set_verify(std::string_view procedure, bool allowed, std::uint8_t add,
                                  std::uint8_t modify, std::uint8_t remove,
                                  std::uint8_t view_only) {
    std::lock_guard lock(mutex_);
    verify_[key(procedure)] = Rights{allowed, add, modify, remove, view_only};
}

void ScriptedProvider::set_procedure_setting(std::string first, std::optional<std::string> second) {
    std::lock_guard lock(mutex_);
    spr_first_ = std::move(first);
    spr_second_ = std::move(second);
    spr_calls_ = 0;
}

void ScriptedProvider::restart_procedure_settings() {
    std::lock_guard lock(mutex_);
    spr_calls_ = 0;
}

void ScriptedProvider::set_control_setting(std::string_view control, std::string answer) {
    std::lock_guard lock(mutex_);
    scc_[key(control)] = std::move(answer);
}

Rights ScriptedProvider::verify(std::string_view procedure, std::string_view, std::string_view) {
    std::lock_guard lock(mutex_);
    auto it = verify_.find(key(procedure));
    if (it != verify_.end())
        return it->second;
    // A procedure without an entry gets the default answer with its right flags 0, even when it is
    // allowed.
    return Rights{default_allowed_, 0, 0, 0, 0};
}

std::string ScriptedProvider::procedure_setting(std::string_view, std::string_view) {
    std::lock_guard lock(mutex_);
    // Calls alternate first, second within one opening of a window.
    bool second = (spr_calls_++ % 2) == 1;
    // With "A" and "B" set, four calls give A, B, A, B; without a second answer they all give A.
    // restart_procedure_settings returns the count to 0, so an odd number of calls in one window
    // does not shift the next.
    return second && spr_second_ ? *spr_second_ : spr_first_;
}

// Only the control's name counts: one answer serves it for any group, procedure, application or
// option.
std::string ScriptedProvider::control_setting(std::string_view, std::string_view control,
                                              std::string_view, std::string_view,
                                              std::optional<std::uint8_t>) {
    std::lock_guard lock(mutex_);
    auto it = scc_.find(key(control));
    return it == scc_.end() ? std::string{} : it->second;
}

void ScriptedProvider::expect_support_request() {
    std::lock_guard lock(mutex_);
    ++support_expected_;
}

void ScriptedProvider::set_support_listener(std::function<void(const SupportRecord&)> listener) {
    std::lock_guard lock(mutex_);
    support_listener_ = std::move(listener);
}

std::vector<ScriptedProvider::SupportRecord> ScriptedProvider::support_requests() const {
    std::lock_guard lock(mutex_);
    return support_;
}

std::optional<SupportTicket> ScriptedProvider::support_request(std::string_view procedure,
                                                               std::string_view module,
                                                               std::string_view application,
                                                               std::string_view) {
    SupportRecord record;
    std::function<void(const SupportRecord&)> listener;
    {
        std::lock_guard lock(mutex_);
        if (support_expected_ == 0)
            return std::nullopt;
        --support_expected_;
        // The number is the position plus 1: with two requests kept, the next is number 3, at
        // support_[2]. Nothing is removed from support_, so numbers stay valid.
        record = {static_cast<std::int64_t>(support_.size()) + 1,
                  std::string(procedure),
                  std::string(module),
                  std::string(application),
                  std::string(kd71::zstring(kd71::GUA.USUARIO)),
                  {},
                  {}};
        support_.push_back(record);
        listener = support_listener_;
    }
    // Called after the lock is released, with copies of the listener and the record, so a listener
    // may call back into this provider, for instance support_requests(), without deadlocking on
    // mutex_.
    if (listener)
        listener(record);
    return SupportTicket{record.number, std::chrono::system_clock::now()};
}

platform::Status ScriptedProvider::support_script(std::int64_t number, std::string_view script) {
    std::lock_guard lock(mutex_);
    if (number < 1 || number > static_cast<std::int64_t>(support_.size()))
        return platform::Error{platform::ErrorKind::NotFound,
                               "there is no support request " + std::to_string(number)};
    support_[static_cast<std::size_t>(number - 1)].script = std::string(script);
    return {};
}

platform::Registration attach_session(SessionRecording& recording) {
    t_recording = &recording;
    // Clears the pointer only if it still names this recording: when B is attached after A, the
    // end of A's registration leaves B in place. The end of B's leaves none, as A is not restored.
    return platform::Registration([held = &recording] {
        if (t_recording == held)
            t_recording = nullptr;
    });
}

platform::Status ScriptedProvider::support_comment(std::int64_t number, std::string_view comment) {
    SupportRecord record;
    std::function<void(const SupportRecord&)> listener;
    {
        std::lock_guard lock(mutex_);
        if (number < 1 || number > static_cast<std::int64_t>(support_.size()))
            return platform::Error{platform::ErrorKind::NotFound,
                                   "there is no support request " + std::to_string(number)};
        auto& r = support_[static_cast<std::size_t>(number - 1)];
        r.comment = std::string(comment);
        record = r;
        listener = support_listener_;
    }
    if (listener)
        listener(record);
    return {};
}

std::uint8_t O_VERIFI(std::string_view procedure, std::string_view application,
                      std::string_view user) {
    const CheckAnswer* known = opening_answer(Check::verify(procedure, application, user));
    Rights r = known ? known->rights : provider()->verify(procedure, application, user);
    // The right flags are one set per process, written by windows on any thread.
    auto& G = kd71::GUA;
    // A refusal clears all four flags whatever r carries: with allowed false and add 1, A_ADI
    // becomes 0. The recording below still receives r unchanged.
    platform::store_shared(G.A_ADI, r.allowed ? r.add : 0);
    platform::store_shared(G.A_MOD, r.allowed ? r.modify : 0);
    platform::store_shared(G.A_BOR, r.allowed ? r.remove : 0);
    platform::store_shared(G.A_VERONLY, r.allowed ? r.view_only : 0);
    std::uint8_t result = r.allowed ? 1 : 0;
    suite::record_call("GUA71", "O_VERIFI",
                       {Arg::str(procedure), Arg::str(application), Arg::str(user)},
                       Arg::word(std::to_string(result)));
    if (t_recording)
        t_recording->verified(procedure, r);
    return result;
}

std::string LEERSPR(std::string_view procedure, std::string_view application) {
    const CheckAnswer* known = opening_answer(Check::procedure_setting(procedure, application));
    std::string answer =
        known ? known->setting : provider()->procedure_setting(procedure, application);
    suite::record_call("GUA71", "LEERSPR", {Arg::str(procedure), Arg::str(application)},
                       Arg::str(answer));
    if (t_recording)
        t_recording->procedure_setting(answer);
    return answer;
}

std::string LEERSCC(std::string_view group, std::string_view control, std::string_view procedure,
                    std::string_view application, std::optional<std::uint8_t> option) {
    // A Check has no field for the option, so a call with one cannot be matched and goes straight
    // to the provider.
    const CheckAnswer* known =
        option ? nullptr
               : opening_answer(Check::control_setting(group, control, procedure, application));
    std::string answer =
        known ? known->setting
              : provider()->control_setting(group, control, procedure, application, option);
    std::vector<Arg> args{Arg::str(group), Arg::str(control), Arg::str(procedure),
                          Arg::str(application)};
    if (option)
        args.push_back(Arg::word(std::to_string(*option)));
    suite::record_call("GUA71", "LEERSCC", std::move(args), Arg::str(answer));
    if (t_recording)
        t_recording->control_setting(control, answer);
    return answer;
}

void O_TRAERTF(std::string_view procedure, std::string_view module, std::string_view application,
               std::string_view safe_name) {
    suite::record_call(
        "GUA71", "O_TRAERTF",
        {Arg::str(procedure), Arg::str(module), Arg::str(application), Arg::str(safe_name)});
    // One reference is held to the end, so the script and the window use the provider that issued
    // the number, even if another is installed while the window is open.
    auto p = provider();
    // Recorded first, with what was done in the window: a window closed
    // without a word loses nothing.
    auto ticket = p->support_request(procedure, module, application, safe_name);
    if (!ticket)
        return;
    // Stays empty when there is no recording, the script is empty or the provider fails to keep
    // it; the window is shown in each of these cases.
    std::optional<std::size_t> attached;
    if (t_recording) {
        std::string script = t_recording->script();
        if (!script.empty() && p->support_script(ticket->number, script))
            attached = script.size();
    }
    show_support_window(*p, *ticket, procedure, attached);
}

void GUA045(GUAQUEUECTL_t& controls, GUAQUEUECMP_t& fields) {
    // Journalled first, since define_access gets both queues by reference and could change them.
    suite::record_call("GUA71", "GUA045",
                       {Arg::word(table_args(controls)), Arg::word(table_args(fields))});
    provider()->define_access(controls, fields);
}

} // namespace gua71

extern "C" void GUA71_INIT(platform::ErrorClass* errors, platform::INIClass* settings) {
    auto& j = suite::journal();
    suite::record_call("GUA71", "INIT",
                       {suite::Arg::word("errors=" + j.object_name(errors)),
                        suite::Arg::word("settings=" + j.object_name(settings))});
}

extern "C" void GUA71_KILL() {
    suite::record_call("GUA71", "KILL", {});
}
