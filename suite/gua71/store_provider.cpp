/*
 * Carries rights checks, support requests and the access dialog through to the rights store, and
 * answers a setting as strictly as possible when its read fails. Calls that name a user first go
 * through store_user, which can limit them to the session's user. The outcome of each check read
 * from the store goes to answered, which gives a notice when the store starts or stops failing.
 * answer_together reads several checks at once; when that read fails, the single methods serve
 * instead.
 */
#include "suite/gua71/store_provider.h"

#include "platform/charset.h"
#include "platform/shared_value.h"
#include "suite/gua71/access_dialog.h"
#include "suite/gua71/store_text.h"
#include "suite/gua71/windows.h"
#include "suite/kd71/kd71.h"
#include "suite/rights/names.h"

namespace gua71 {
namespace {

// The strictest answers, for a store that cannot be read.
constexpr const char* kRightsApply = "1";
constexpr const char* kHidden = "1";

// A refusal drops any flags v carries, so a refused procedure never reports a right to add, modify
// or remove.
Rights rights_of(const rights::Verify& v) {
    if (!v.allowed)
        return Rights{};
    return Rights{true, static_cast<std::uint8_t>(v.add), static_cast<std::uint8_t>(v.modify),
                  static_cast<std::uint8_t>(v.remove), static_cast<std::uint8_t>(v.view_only)};
}

// The access-definition dialog's procedure. The tree window asks about it
// only when the user has asked for the dialog (Sí to its Alt+F12 question),
// and says nothing when it is refused: the user is told here.
constexpr const char* kAccessDefinition = "GUA045";

void tell_access_definition_refused(bool store_failed) {
    show_notice(store_failed
                    ? cp("No se pudo comprobar si puede definir los accesos: el almacén de "
                         "derechos no responde.|Inténtelo de nuevo dentro de un momento.")
                    : cp("No tiene permiso para definir los accesos de las ventanas.|Si lo "
                         "necesita, pídaselo al administrador."),
                platform::Icon::Exclamation);
}

} // namespace

StoreProvider::StoreProvider(rights::RightsStore store, Notice notice)
    : store_(std::move(store)), notice_(std::move(notice)) {}

// The flag goes up before the store is abandoned, so a call that then comes back failed finds it
// set and neither gives a notice nor asks the user to retry.
void StoreProvider::abandon() {
    abandoned_ = true;
    store_.abandon();
}

void StoreProvider::answered(bool ok) {
    // The exchange stores the new state and yields the old, so only a change is told: from
    // working, a first failure swaps false for true and gives a notice, a second finds true and is
    // silent. It stands first so that the state is kept up even when no notice can be given.
    if (failing_.exchange(!ok) == !ok || !notice_ || abandoned_.load())
        return;
    notice_(ok ? "El almacén de derechos responde de nuevo."
               : "El almacén de derechos no responde: se niega todo hasta que vuelva.");
}

StoreProvider::StoreProvider(rights::RightsStore store, std::string session_user, Notice notice)
    : StoreProvider(std::move(store), std::move(notice)) {
    session_user_ = std::move(session_user);
}

// Without a session user, the given user is passed on. With one, only a name with the same
// name_key is accepted, and the store gets the session's own spelling. Nothing returned means
// refuse without asking the store.
std::optional<std::string> StoreProvider::store_user(std::string_view user) const {
    if (!session_user_)
        return u8(user);
    if (rights::name_key(u8(user)) != rights::name_key(*session_user_))
        return std::nullopt;
    return *session_user_;
}

Rights StoreProvider::verify(std::string_view procedure, std::string_view application,
                             std::string_view user) {
    auto who = store_user(user);
    if (!who)
        return Rights{};
    auto v = store_.verify(u8(procedure), u8(application), *who);
    answered(v.reason != rights::Reason::StoreError);
    if (!v.allowed && platform::same_name(procedure, kAccessDefinition))
        tell_access_definition_refused(v.reason == rights::Reason::StoreError);
    return rights_of(v);
}

std::optional<std::vector<CheckAnswer>>
StoreProvider::answer_together(const std::vector<Check>& checks) {
    std::vector<rights::Question> questions;
    questions.reserve(checks.size());
    // Marks which checks have a question, since refused ones leave questions shorter than checks.
    // For another user's Verify followed by two settings it is {false, true, true}: out[0] keeps
    // its default refusal, out[1] takes answer 0 and out[2] answer 1.
    std::vector<bool> asked(checks.size(), true);
    for (std::size_t i = 0; i < checks.size(); ++i) {
        const Check& c = checks[i];
        rights::Question q;
        q.procedure = u8(c.procedure);
        q.application = u8(c.application);
        switch (c.kind) {
        case Check::Kind::Verify:
            if (auto who = store_user(c.user)) {
                q.user = std::move(*who);
            } else {
                asked[i] = false; // another user than the session's: refused unasked
                continue;
            }
            break;
        case Check::Kind::ProcedureSetting:
            q.kind = rights::Question::Kind::ProcedureSetting;
            break;
        case Check::Kind::ControlSetting:
            q.kind = rights::Question::Kind::ControlSetting;
            q.group = u8(c.group);
            q.control = u8(c.control);
            break;
        }
        questions.push_back(std::move(q));
    }
    auto answers = store_.answer(questions);
    answered(answers.ok());
    // A store that fails is asked again by each check, which then answers
    // as strictly as it does on its own.
    if (!answers)
        return std::nullopt;
    std::vector<CheckAnswer> out(checks.size());
    std::size_t next = 0;
    for (std::size_t i = 0; i < checks.size(); ++i) {
        if (!asked[i])
            continue;
        auto& a = (*answers)[next++];
        if (checks[i].kind == Check::Kind::Verify)
            out[i].rights = rights_of(a.verify);
        else
            out[i].setting = platform::utf8_to_cp1252(a.setting.value_or(""));
    }
    return out;
}

std::string StoreProvider::procedure_setting(std::string_view procedure,
                                             std::string_view application) {
    auto value = store_.procedure_setting(u8(procedure), u8(application));
    answered(value.ok());
    // A setting the store does not hold comes back as empty text; only a failed read becomes
    // kRightsApply.
    return value ? platform::utf8_to_cp1252(value->value_or("")) : kRightsApply;
}

std::string StoreProvider::control_setting(std::string_view group, std::string_view control,
                                           std::string_view procedure, std::string_view application,
                                           std::optional<std::uint8_t>) {
    auto value = store_.control_setting(u8(group), u8(control), u8(procedure), u8(application));
    answered(value.ok());
    return value ? platform::utf8_to_cp1252(value->value_or("")) : kHidden;
}

std::optional<SupportTicket> StoreProvider::support_request(std::string_view procedure,
                                                            std::string_view module,
                                                            std::string_view application,
                                                            std::string_view safe_name) {
    auto who = store_user(kd71::GUA.USUARIO);
    if (!who)
        return std::nullopt;
    // A store that cannot take it now (held by another program, a server
    // that does not answer) is tried again as often as the user asks.
    for (;;) {
        // Taken anew for each try, so the ticket carries the time of the attempt that succeeded,
        // not of the first.
        auto now = std::chrono::system_clock::now();
        auto id = store_.add_support_request(u8(procedure), u8(module), u8(application), *who,
                                             u8(safe_name));
        if (id)
            return SupportTicket{*id, now};
        // The flag is tested before the question, so an abandoned provider leaves the loop without
        // opening another window.
        if (abandoned_.load() || !ask_retry_support_request(id.error()))
            return std::nullopt;
    }
}

platform::Status StoreProvider::support_comment(std::int64_t number, std::string_view comment) {
    return store_.set_support_comment(number, u8(comment));
}

platform::Status StoreProvider::support_script(std::int64_t number, std::string_view script) {
    return store_.set_support_script(number, script);
}

void StoreProvider::define_access(GUAQUEUECTL_t& controls, GUAQUEUECMP_t&) {
    // Calls the member, not O_VERIFI: the check is not journalled and the process's right flags
    // stay as they are, while a refusal by the store is still told to the user by verify.
    if (!verify("GUA045", kd71::GUA.APLICACION.view(), kd71::GUA.USUARIO).allowed)
        return;
    run_access_dialog(store_, std::string(platform::load_shared(kd71::GUA.PROCESO).trim()),
                      std::string(kd71::GUA.APLICACION.trim()), controls);
}

} // namespace gua71
