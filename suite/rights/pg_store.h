#pragma once
// The rights store on a PostgreSQL server, for an office of many
// workstations. Internal to the rights store.
//
// Each suite user is a login role of the server, named by the user's name
// key (names.h), whose password the server checks (SCRAM-SHA-256); the store
// keeps no password. Users are members of the clerks' role; those of the
// administrators' group (kAdministratorsGroup) also of the administrators'
// role. Row-level security (pg_schema.cpp) lets a clerk's own connection
// read only its own user record, the rules and control settings of its user
// and group, and its own support requests, and change nothing but its own
// support requests; an administrator may do everything.
//
// pg_schema.cpp makes and checks the schema and its roles; pg_users.cpp,
// pg_rules.cpp, pg_settings.cpp, pg_support.cpp and pg_history.cpp hold the statements of
// each table.

#include "suite/rights/backend.h"
#include "suite/rights/pg_connection.h"

#include <memory>

namespace rights::detail {

// The login that counts failed sign-ins, which have no connection of the user's.
inline constexpr const char* kSignInRole = "kesto_sign_in";

// The settings' lookups ($1 application, $2 procedure; $3 group, $4
// control), shared by the lookups alone and answer_facts.
extern const char* const kPgProcedureSetting;
extern const char* const kPgControlSetting;

class PgStore final : public Backend {
  public:
    explicit PgStore(std::unique_ptr<Connection> db) : db_(std::move(db)) {}

    const std::string& location() const override { return db_->location(); }
    Status transaction(const std::function<Status()>& body) override;

    Status add_user(std::string_view name, std::string_view group, std::string_view company,
                    std::string_view password) override;
    Status add_user_with_hash(std::string_view name, std::string_view group,
                              std::string_view company, std::string_view hash) override;
    Status set_password(std::string_view name, std::string_view password) override;
    Status update_user(const User& before, std::string_view group,
                       std::string_view company) override;
    Status remove_user(std::string_view name) override;
    Result<User> user(std::string_view name) override;
    Result<std::vector<User>> users() override;
    Result<std::vector<Member>> group_members(std::string_view group,
                                              std::string_view application) override;
    Result<std::vector<MemberRules>>
    group_rules_on(std::string_view group, std::string_view application,
                   const std::vector<std::string>& procedures) override;
    Result<std::vector<std::pair<std::string, std::string>>>
    group_names(std::string_view group) override;
    // Signs in as the user on a connection of its own: handed over in OWN
    // when given, else let go.
    Result<PasswordCheck> authenticate(std::string_view name, std::string_view password,
                                       std::unique_ptr<Backend>* own) override;
    Result<SignInClaim> claim_sign_in(std::string_view name,
                                      std::chrono::system_clock::time_point now) override;
    Status end_sign_in(std::string_view name, bool accepted) override;
    Result<bool> withdraw_sign_in(std::string_view name) override;
    Result<SignInRecord> sign_in_record(std::string_view name) override;
    Result<std::map<std::string, int>> sign_in_failures() override;
    Status unlock_user(std::string_view name) override;

    Status store_rule(std::string_view application, std::string_view procedure, SubjectKind kind,
                      std::string_view subject, const Rights& rights) override;
    Status revoke(std::string_view application, std::string_view procedure, SubjectKind kind,
                  std::string_view subject) override;
    Result<std::optional<Rule>> find_rule(std::string_view application, std::string_view procedure,
                                          SubjectKind kind, std::string_view subject) override;
    Result<std::vector<Rule>> rules(std::string_view application) override;
    Result<std::optional<std::string>> procedure_spelling(std::string_view application,
                                                          std::string_view procedure) override;
    Result<VerifyFacts> verify_facts(std::string_view procedure, std::string_view application,
                                     std::string_view user) override;
    Result<std::vector<QuestionFacts>>
    answer_facts(const std::vector<Question>& questions) override;
    Result<std::vector<Rule>> effective_rules(std::string_view user,
                                              std::string_view application) override;

    Result<std::optional<std::string>> procedure_setting(std::string_view procedure,
                                                         std::string_view application) override;
    Status set_procedure_setting(std::string_view procedure, std::string_view application,
                                 std::string_view value) override;
    Status clear_procedure_setting(std::string_view procedure,
                                   std::string_view application) override;
    Result<std::vector<ProcedureSetting>> procedure_settings(std::string_view application) override;

    Result<std::optional<std::string>> control_setting(std::string_view group,
                                                       std::string_view control,
                                                       std::string_view procedure,
                                                       std::string_view application) override;
    Status set_control_setting(std::string_view group, std::string_view control,
                               std::string_view procedure, std::string_view application,
                               std::string_view value) override;
    Status clear_control_setting(std::string_view group, std::string_view control,
                                 std::string_view procedure, std::string_view application) override;
    Result<std::vector<ControlSetting>>
    control_settings(std::string_view procedure, std::string_view application,
                     std::optional<std::string_view> group) override;

    Result<std::int64_t> add_support_request(std::string_view procedure, std::string_view module,
                                             std::string_view application, std::string_view user,
                                             std::string_view topic) override;
    Result<std::vector<SupportRequest>> support_requests() override;
    Status set_support_comment(std::int64_t id, std::string_view comment) override;
    Status close_support_request(std::int64_t id) override;
    Status set_support_script(std::int64_t id, std::string_view script) override;
    Result<std::string> support_script(std::int64_t id) override;

    Result<std::vector<std::string>> groups() override;

    Result<std::vector<HistoryEntry>> history(const HistoryFilter& filter) override;
    Result<std::int64_t> purge_history(std::chrono::system_clock::time_point before) override;

    Status check_integrity() override;
    void abandon() override { db_->abandon(); }

  private:
    using Lock = std::lock_guard<std::recursive_mutex>;

    std::unique_ptr<Connection> db_;
};

// The login role of a suite user: the user's name key. Invalid when the key
// is longer than the server's 63 bytes.
Result<std::string> login_role(std::string_view name);

// Makes (CreateIfMissing) or checks the schema of the database the
// connection is to.
Status prepare_pg_schema(Connection& db, bool may_create);

// Connects to the server of uri as the sign-in role, which may only count
// tries (RightsStore::open_for_sign_in).
Result<std::unique_ptr<Backend>> open_pg_for_sign_in(const std::string& uri,
                                                     const Options& options);

// Connects to the server of uri, as login when given, and checks (or makes) the schema.
Result<std::unique_ptr<Backend>> open_pg(const std::string& uri, Mode mode,
                                         const std::optional<Login>& login, const Options& options);

} // namespace rights::detail
