// Rules of the server's store, and the one-statement read behind verify().

#include "suite/rights/pg_store.h"

namespace rights::detail {
namespace {

Rights rights_of(const PgResult& r, int row, int first) {
    return Rights{r.boolean(row, first), r.boolean(row, first + 1), r.boolean(row, first + 2),
                  r.boolean(row, first + 3), r.boolean(row, first + 4)};
}

// Rule columns as selected by the rule queries below.
Rule rule_of(const PgResult& r, int row) {
    Rule rule;
    rule.application = r.text(row, 0);
    rule.procedure = r.text(row, 1);
    rule.kind = kind_of(r.integer(row, 2));
    rule.subject = r.text(row, 3);
    rule.rights = rights_of(r, row, 4);
    return rule;
}

#define RULE_COLUMNS                                                                               \
    "application, procedure, subject_kind, subject, may_run, may_add, may_modify, may_delete, "    \
    "view_only"
constexpr const char* kRuleShape = "ttitbbbbb";

constexpr const char* kFindRule = "SELECT " RULE_COLUMNS " FROM kesto.rules WHERE app_key = $1 "
                                  "AND procedure_key = $2 AND subject_kind = $3 AND "
                                  "subject_key = $4";

// One statement and one round trip, as on the file. Under row-level
// security a clerk sees only its own and its group's rules, so "the
// application has no rules" means none that apply to it.
constexpr const char* kVerify = R"sql(
SELECT u.group_name,
       ur.subject, ur.may_run, ur.may_add, ur.may_modify, ur.may_delete, ur.view_only,
       gr.subject, gr.may_run, gr.may_add, gr.may_modify, gr.may_delete, gr.view_only,
       CASE WHEN ur.may_run IS NULL AND gr.may_run IS NULL
            THEN EXISTS (SELECT 1 FROM kesto.rules WHERE app_key = $2) END,
       CASE WHEN ur.may_run IS NULL AND gr.may_run IS NULL
            THEN EXISTS (SELECT 1 FROM kesto.rules WHERE app_key = $2 AND procedure_key = $3) END
FROM kesto.users AS u
LEFT JOIN kesto.rules AS ur ON ur.app_key = $2 AND ur.procedure_key = $3
     AND ur.subject_kind = 0 AND ur.subject_key = u.name_key
LEFT JOIN kesto.rules AS gr ON gr.app_key = $2 AND gr.procedure_key = $3
     AND gr.subject_kind = 1 AND gr.subject_key = u.group_key
WHERE u.name_key = $1
)sql";

} // namespace

Result<std::optional<Rule>> PgStore::find_rule(std::string_view application,
                                               std::string_view procedure, SubjectKind kind,
                                               std::string_view subject) {
    auto r = db_->prepare(kFindRule)
                 .bind(1, name_key(application))
                 .bind(2, name_key(procedure))
                 .bind(3, std::int64_t{kind_code(kind)})
                 .bind(4, name_key(subject))
                 .rows("reading a rule", kRuleShape);
    if (!r)
        return r.error();
    if (r->rows() == 0)
        return std::optional<Rule>();
    return std::optional<Rule>(rule_of(*r, 0));
}

Status PgStore::store_rule(std::string_view application, std::string_view procedure,
                           SubjectKind kind, std::string_view subject, const Rights& rights) {
    auto s =
        db_->prepare("INSERT INTO kesto.rules (app_key, application, procedure_key, procedure, "
                     "subject_kind, subject_key, subject, may_run, may_add, may_modify, "
                     "may_delete, view_only) "
                     "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12) "
                     "ON CONFLICT (app_key, procedure_key, subject_kind, subject_key) DO UPDATE "
                     "SET application = excluded.application, procedure = excluded.procedure, "
                     "subject = excluded.subject, may_run = excluded.may_run, "
                     "may_add = excluded.may_add, may_modify = excluded.may_modify, "
                     "may_delete = excluded.may_delete, view_only = excluded.view_only")
            .bind(1, name_key(application))
            .bind(2, display(application))
            .bind(3, name_key(procedure))
            .bind(4, display(procedure))
            .bind(5, std::int64_t{kind_code(kind)})
            .bind(6, name_key(subject))
            .bind(7, subject)
            .bind(8, rights.run)
            .bind(9, rights.add)
            .bind(10, rights.modify)
            .bind(11, rights.remove)
            .bind(12, rights.view_only)
            .run("storing a rule");
    if (!s)
        return s.error();
    return {};
}

Status PgStore::revoke(std::string_view application, std::string_view procedure, SubjectKind kind,
                       std::string_view subject) {
    auto r = db_->prepare("DELETE FROM kesto.rules WHERE app_key = $1 AND procedure_key = $2 AND "
                          "subject_kind = $3 AND subject_key = $4")
                 .bind(1, name_key(application))
                 .bind(2, name_key(procedure))
                 .bind(3, std::int64_t{kind_code(kind)})
                 .bind(4, name_key(subject))
                 .run("removing a rule");
    if (!r)
        return r.error();
    if (r->changes() == 0)
        return no_rule(application, procedure, kind, subject);
    return {};
}

Result<std::vector<Rule>> PgStore::rules(std::string_view application) {
    auto r = db_->prepare("SELECT " RULE_COLUMNS " FROM kesto.rules WHERE $1 = '' OR "
                          "app_key = $1 ORDER BY app_key COLLATE \"C\", procedure_key COLLATE "
                          "\"C\", subject_kind, subject_key COLLATE \"C\"")
                 .bind(1, name_key(application))
                 .rows("listing rules", kRuleShape);
    if (!r)
        return r.error();
    std::vector<Rule> list;
    for (int i = 0; i < r->rows(); ++i)
        list.push_back(rule_of(*r, i));
    return list;
}

Result<VerifyFacts> PgStore::verify_facts(std::string_view procedure, std::string_view application,
                                          std::string_view user) {
    auto r = db_->prepare(kVerify)
                 .bind(1, name_key(user))
                 .bind(2, name_key(application))
                 .bind(3, name_key(procedure))
                 .rows("checking rights", "tTBBBBBTBBBBBBB");
    if (!r)
        return r.error();
    VerifyFacts facts;
    if (r->rows() == 0)
        return facts;
    facts.user_known = true;
    facts.group = r->text(0, 0);
    // Columns 1..6 hold the user's rule, 7..12 the group's.
    auto rule = [&](int first, SubjectKind kind) {
        Rule rule;
        rule.application = display(application);
        rule.procedure = display(procedure);
        rule.kind = kind;
        rule.subject = r->text(0, first);
        rule.rights = rights_of(*r, 0, first + 1);
        return rule;
    };
    if (!r->is_null(0, 2))
        facts.user_rule = rule(1, SubjectKind::User);
    if (!r->is_null(0, 8))
        facts.group_rule = rule(7, SubjectKind::Group);
    facts.application_has_rules = !r->is_null(0, 13) && r->boolean(0, 13);
    facts.procedure_has_rules = !r->is_null(0, 14) && r->boolean(0, 14);
    return facts;
}

Result<std::vector<QuestionFacts>> PgStore::answer_facts(const std::vector<Question>& questions) {
    Lock lock(db_->mutex());
    std::vector<QuestionFacts> list;
    list.reserve(questions.size());
    for (const auto& q : questions) {
        auto facts = facts_of(*this, q);
        if (!facts)
            return facts.error();
        list.push_back(std::move(*facts));
    }
    return list;
}

Result<std::vector<Rule>> PgStore::effective_rules(std::string_view user_name,
                                                   std::string_view application) {
    Lock lock(db_->mutex());
    auto u = db_->prepare("SELECT group_key FROM kesto.users WHERE name_key = $1")
                 .bind(1, name_key(user_name))
                 .rows("reading a user", "t");
    if (!u)
        return u.error();
    if (u->rows() == 0)
        return no_user(user_name);
    auto r = db_->prepare("SELECT DISTINCT ON (procedure_key COLLATE \"C\") " RULE_COLUMNS
                          " FROM kesto.rules WHERE app_key = $1 AND "
                          "((subject_kind = 0 AND subject_key = $2) OR "
                          "(subject_kind = 1 AND subject_key = $3)) "
                          "ORDER BY procedure_key COLLATE \"C\", subject_kind")
                 .bind(1, name_key(application))
                 .bind(2, name_key(user_name))
                 .bind(3, u->text(0, 0))
                 .rows("listing rules", kRuleShape);
    if (!r)
        return r.error();
    // Users sort before groups: the first rule of a procedure is the one that applies.
    std::vector<Rule> list;
    for (int i = 0; i < r->rows(); ++i)
        list.push_back(rule_of(*r, i));
    return list;
}

} // namespace rights::detail
