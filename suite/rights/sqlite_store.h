/*
 * Declares a Backend that answers through one Database connection it owns. User and support
 * methods lock the connection's mutex around their statements. The mutex is recursive, so
 * claim_sign_in can hold it and still call sign_in_record. A sign-in spans several calls:
 * claim_sign_in counts the try as failed in advance, authenticate checks the password without
 * looking at that count, and then end_sign_in clears the count on success or withdraw_sign_in
 * takes the claim back. The remembered claim in claim_made_ links the first and last of these
 * steps.
 */
#pragma once
// The rights store in one SQLite file (the embedded default): users with
// Argon2id password hashes, rules, settings and support requests in the
// tables of schema.cpp. Internal to the rights store.
//
// Its parts are split by what they keep: sqlite_store.cpp opens the file,
// sqlite_users.cpp, sqlite_rules.cpp, sqlite_settings.cpp and
// sqlite_support.cpp hold the statements of each table, sqlite_history.cpp
// reads the history the schema's triggers write.

#include "suite/rights/backend.h"
#include "suite/rights/database.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace rights::detail {

// One object holds one connection and at most one remembered claim. Two stores on the same file
// see each other's failure counts, but neither can withdraw a claim the other made.
class SqliteStore final : public Backend {
  public:
    // Takes ownership of db, which must not be null: the methods use db_ without checking it.
    explicit SqliteStore(std::unique_ptr<Database> db) : db_(std::move(db)) {}

    // Hands out a reference reached through db_, so a caller that outlives the store must copy the
    // path.
    const std::string& location() const override { return db_->path(); }
    Status transaction(const std::function<Status()>& body) override;

    // Hashes the password with no lock held, so the name can be taken meanwhile; the insert in
    // write_user has the last word on that.
    Status add_user(std::string_view name, std::string_view group, std::string_view company,
                    std::string_view password) override;
    // Stores a hash made elsewhere as it stands, provided it is Argon2id and costs no more than
    // the store's own.
    Status add_user_with_hash(std::string_view name, std::string_view group,
                              std::string_view company, std::string_view hash) override;
    Status set_password(std::string_view name, std::string_view password) override;
    // Only the name in before is used, to find the row; the user keeps that name.
    Status update_user(const User& before, std::string_view group,
                       std::string_view company) override;
    // The user's own rules go in the same transaction, so neither is left without the other.
    Status remove_user(std::string_view name) override;
    Result<User> user(std::string_view name) override;
    Result<std::vector<User>> users() override;
    // Members without a rule in the application are listed too, with an empty rule list.
    Result<std::vector<Member>> group_members(std::string_view group,
                                              std::string_view application) override;
    // Like group_members, but limited to the given procedures and keyed by name_key instead of the
    // displayed name.
    Result<std::vector<MemberRules>>
    group_rules_on(std::string_view group, std::string_view application,
                   const std::vector<std::string>& procedures) override;
    Result<std::vector<std::pair<std::string, std::string>>>
    group_names(std::string_view group) override;
    // This store leaves own untouched. An unknown user or a wrong password is a PasswordCheck
    // value, not an error.
    Result<PasswordCheck> authenticate(std::string_view name, std::string_view password,
                                       std::unique_ptr<Backend>* own) override;
    // Locked and Wait are successful results that count nothing; only Claimed has raised the
    // failure count.
    Result<SignInClaim> claim_sign_in(std::string_view name,
                                      std::chrono::system_clock::time_point now) override;
    Status end_sign_in(std::string_view name, bool accepted) override;
    // Gives false when there is nothing to take back or the row has changed since the claim.
    Result<bool> withdraw_sign_in(std::string_view name) override;
    Result<SignInRecord> sign_in_record(std::string_view name) override;
    // Keyed by name_key. A user missing from the map has no counted failures.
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

  private:
    using Lock = std::lock_guard<std::recursive_mutex>;

    // answer_facts inside its read transaction.
    Result<std::vector<QuestionFacts>> read_facts(const std::vector<Question>& questions);
    // The insert shared by add_user and add_user_with_hash. It does not check password_hash, so
    // the caller must have made or examined it.
    Status write_user(std::string_view name, std::string_view group, std::string_view company,
                      std::string_view password_hash);

    std::unique_ptr<Database> db_;
    // The last try this store claimed, until it is withdrawn or another is.
    struct ClaimMade {
        // The name_key form, so that withdraw_sign_in recognises the user however the name is
        // spelled.
        std::string key;
        int failures_before = 0;
        // Seconds since the epoch; empty when the column was NULL, which a withdrawal then puts
        // back.
        std::optional<std::int64_t> failure_before;
        // The count and time the claim wrote. A withdrawal needs both still in the row, as proof
        // that nothing else has touched it.
        int failures = 0;
        std::int64_t at = 0;
    };
    // Read and written under the database mutex. A new claim replaces it even when it belongs to
    // another user.
    std::optional<ClaimMade> claim_made_;
};

// Opens (and with CreateIfMissing creates) the store file at path.
Result<std::unique_ptr<Backend>> open_sqlite(const std::string& path, Mode mode,
                                             const Options& options);

} // namespace rights::detail
