#pragma once
// The storage behind RightsStore: one implementation per kind of store (a
// SQLite file, a PostgreSQL server). RightsStore checks names and values and
// words the answers; a backend keeps and finds the records. Internal to the
// rights store; not installed with its API.
//
// Names reach a backend already checked (names.h) and as written; a backend
// compares them through name_key() and keeps them for display without their
// trailing blanks. A backend serialises its own operations across threads.

#include "suite/rights/names.h"
#include "suite/rights/rights_store.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rights::detail {

using platform::Error;
using platform::ErrorKind;
using platform::Result;
using platform::Status;

// A statement's text with a list of N placeholders, as MAKE(N) writes it:
// made once for each N and kept for the process, as prepared statements
// are kept by their text.
inline const char* kept_text(std::size_t n, std::string (*make)(std::size_t)) {
    static std::mutex made;
    static std::map<std::pair<std::string (*)(std::size_t), std::size_t>, std::string> texts;
    std::lock_guard lock(made);
    auto [it, fresh] = texts.try_emplace({make, n});
    if (fresh)
        it->second = make(n);
    return it->second.c_str();
}

// "P3, P4, ..." for N placeholders from $3 or ?3 on, or "NULL" for none.
inline std::string placeholders_from_3(char mark, std::size_t n) {
    std::string list;
    for (std::size_t i = 0; i < n; ++i)
        list += (i ? ", " : "") + std::string(1, mark) + std::to_string(i + 3);
    return n == 0 ? std::string("NULL") : list;
}

// What verify() decides from, read in one go.
struct VerifyFacts {
    bool user_known = false;
    std::string group; // the user's group as written
    std::optional<Rule> user_rule, group_rule;
    // Asked only when neither rule exists.
    bool application_has_rules = false;
    bool procedure_has_rules = false;
};

// What RightsStore::answer() words one question from: the verify facts of a
// Verify question, the value of a setting's.
struct QuestionFacts {
    VerifyFacts verify;
    std::optional<std::string> setting;
};

class Backend {
  public:
    virtual ~Backend() = default;

    // The file's path, or the server's URI without any password.
    virtual const std::string& location() const = 0;
    virtual Status transaction(const std::function<Status()>& body) = 0;

    virtual Status add_user(std::string_view name, std::string_view group, std::string_view company,
                            std::string_view password) = 0;
    virtual Status add_user_with_hash(std::string_view name, std::string_view group,
                                      std::string_view company, std::string_view hash) = 0;
    virtual Status set_password(std::string_view name, std::string_view password) = 0;
    // Gives the user (as read just before, in the same transaction) a new
    // group and company.
    virtual Status update_user(const User& before, std::string_view group,
                               std::string_view company) = 0;
    virtual Status remove_user(std::string_view name) = 0;
    virtual Result<User> user(std::string_view name) = 0;
    virtual Result<std::vector<User>> users() = 0;
    virtual Result<std::vector<Member>> group_members(std::string_view group,
                                                      std::string_view application) = 0;
    virtual Result<std::vector<MemberRules>>
    group_rules_on(std::string_view group, std::string_view application,
                   const std::vector<std::string>& procedures) = 0;
    virtual Result<std::vector<std::pair<std::string, std::string>>>
    group_names(std::string_view group) = 0;
    // Checks the password, or says why it could not. A store that checks it
    // by signing in as the user hands the accepted connection over in OWN
    // when OWN is given.
    virtual Result<PasswordCheck> authenticate(std::string_view name, std::string_view password,
                                               std::unique_ptr<Backend>* own) = 0;
    // Failed sign-ins, as RightsStore::claim_sign_in and end_sign_in say.
    virtual Result<SignInClaim> claim_sign_in(std::string_view name,
                                              std::chrono::system_clock::time_point now) = 0;
    virtual Status end_sign_in(std::string_view name, bool accepted) = 0;
    virtual Result<bool> withdraw_sign_in(std::string_view name) = 0;
    virtual Result<SignInRecord> sign_in_record(std::string_view name) = 0;
    // The failed sign-ins in a row of every user who has any, by name key.
    virtual Result<std::map<std::string, int>> sign_in_failures() = 0;
    // The count back to 0, and (on a server) the login allowed again.
    virtual Status unlock_user(std::string_view name) = 0;

    // Sets the rule, replacing the one the subject had; a user's rule names
    // the user as the user's record writes it.
    virtual Status store_rule(std::string_view application, std::string_view procedure,
                              SubjectKind kind, std::string_view subject, const Rights& rights) = 0;
    virtual Status revoke(std::string_view application, std::string_view procedure,
                          SubjectKind kind, std::string_view subject) = 0;
    virtual Result<std::optional<Rule>> find_rule(std::string_view application,
                                                  std::string_view procedure, SubjectKind kind,
                                                  std::string_view subject) = 0;
    virtual Result<std::vector<Rule>> rules(std::string_view application) = 0;
    // How the application's first rule on the procedure (in the order of
    // rules()) writes it; nothing when it has none.
    virtual Result<std::optional<std::string>> procedure_spelling(std::string_view application,
                                                                  std::string_view procedure) = 0;
    virtual Result<VerifyFacts> verify_facts(std::string_view procedure,
                                             std::string_view application,
                                             std::string_view user) = 0;
    // The facts of every question, from one state of the store.
    virtual Result<std::vector<QuestionFacts>>
    answer_facts(const std::vector<Question>& questions) = 0;
    virtual Result<std::vector<Rule>> effective_rules(std::string_view user,
                                                      std::string_view application) = 0;

    virtual Result<std::optional<std::string>> procedure_setting(std::string_view procedure,
                                                                 std::string_view application) = 0;
    virtual Status set_procedure_setting(std::string_view procedure, std::string_view application,
                                         std::string_view value) = 0;
    virtual Status clear_procedure_setting(std::string_view procedure,
                                           std::string_view application) = 0;
    virtual Result<std::vector<ProcedureSetting>>
    procedure_settings(std::string_view application) = 0;

    virtual Result<std::optional<std::string>> control_setting(std::string_view group,
                                                               std::string_view control,
                                                               std::string_view procedure,
                                                               std::string_view application) = 0;
    virtual Status set_control_setting(std::string_view group, std::string_view control,
                                       std::string_view procedure, std::string_view application,
                                       std::string_view value) = 0;
    virtual Status clear_control_setting(std::string_view group, std::string_view control,
                                         std::string_view procedure,
                                         std::string_view application) = 0;
    virtual Result<std::vector<ControlSetting>>
    control_settings(std::string_view procedure, std::string_view application,
                     std::optional<std::string_view> group) = 0;

    virtual Result<std::int64_t> add_support_request(std::string_view procedure,
                                                     std::string_view module,
                                                     std::string_view application,
                                                     std::string_view user,
                                                     std::string_view topic) = 0;
    virtual Result<std::vector<SupportRequest>> support_requests() = 0;
    virtual Status set_support_comment(std::int64_t id, std::string_view comment) = 0;
    virtual Status close_support_request(std::int64_t id) = 0;
    virtual Status set_support_script(std::int64_t id, std::string_view script) = 0;
    virtual Result<std::string> support_script(std::int64_t id) = 0;

    virtual Result<std::vector<std::string>> groups() = 0;

    virtual Result<std::vector<HistoryEntry>> history(const HistoryFilter& filter) = 0;
    virtual Result<std::int64_t> purge_history(std::chrono::system_clock::time_point before) = 0;

    // Reads the whole store and checks that it is not damaged.
    virtual Status check_integrity() = 0;

    // RightsStore::abandon; a store that never waits on the network does nothing.
    virtual void abandon() {}
};

// The facts of one question, asked on its own.
Result<QuestionFacts> facts_of(Backend& backend, const Question& question);

// --- Wording shared by the backends ---------------------------------------------
// (KESTO_EXPORT: also used by the server backend's library, pg_plugin.h.)

// "NAME" without its trailing blanks.
KESTO_EXPORT std::string quoted(std::string_view text);
// The name as kept for display.
inline std::string display(std::string_view name) {
    return std::string(trim_trailing_blanks(name));
}
// 'user "ANA"' or 'group "NOM"'.
std::string subject_text(SubjectKind kind, std::string_view subject);

// Longest password accepted, in bytes.
inline constexpr std::size_t kMaxPasswordBytes = 4096;
// A password may not be empty nor longer than kMaxPasswordBytes.
KESTO_EXPORT Status check_password_text(std::string_view password);

KESTO_EXPORT Error no_user(std::string_view name);
KESTO_EXPORT Error user_exists(std::string_view name);
KESTO_EXPORT Error no_rule(std::string_view application, std::string_view procedure,
                           SubjectKind kind, std::string_view subject);
KESTO_EXPORT Error no_procedure_setting(std::string_view procedure, std::string_view application);
KESTO_EXPORT Error no_support_request(std::int64_t id);
KESTO_EXPORT Error no_control_setting(std::string_view group, std::string_view control,
                                      std::string_view procedure, std::string_view application);

// 0 for a user's rule, 1 for a group's, as both schemas keep it.
inline int kind_code(SubjectKind kind) {
    return kind == SubjectKind::User ? 0 : 1;
}
// Seconds since 1970-01-01 UTC, as support requests keep their times.
KESTO_EXPORT std::int64_t seconds_now();

// A history row as both schemas keep it: its object, action and actor kind
// as words. Unknown words (of a newer program) read as the nearest.
struct HistoryRow {
    std::int64_t id = 0;
    std::int64_t seconds = 0;
    std::string actor, actor_kind, object, action, application, procedure;
    std::optional<std::int64_t> subject_kind;
    std::string subject, item;
    std::optional<std::string> old_value, new_value;
};
KESTO_EXPORT HistoryEntry history_entry(HistoryRow row);

inline SubjectKind kind_of(std::int64_t code) {
    return code == 0 ? SubjectKind::User : SubjectKind::Group;
}

} // namespace rights::detail
