// Rules of the server's store, and the one-statement read behind verify().

#include "suite/rights/pg_store.h"

#include <algorithm>
#include <map>

namespace rights::detail {
namespace {

// Reads five adjacent boolean columns from first on, in the order run, add, modify, delete,
// view_only. With first = 4 these are columns 4 to 8. A query that feeds it must select them side
// by side in this order, or rights change places silently.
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

// The four conditions cover the whole primary key of kesto.rules, so at most one row matches.
constexpr const char* kFindRule = "SELECT " RULE_COLUMNS " FROM kesto.rules WHERE app_key = $1 "
                                  "AND procedure_key = $2 AND subject_kind = $3 AND "
                                  "subject_key = $4";

// verify()'s read for up to kBatch procedures of one user ($1) and
// application ($2) at once ($3 to $18, NULL for none), in one statement: the
// user, the row-level policies and the plan set up once for all of them. A
// row per procedure asked, numbered as given; none for an unknown user. Each
// rule is looked up by its primary key per procedure (LATERAL ... LIMIT 1):
// joined as a whole, the generic plan would read all the group's rules
// through the row-level policy's index. Whether the application and the
// procedure have any rule is asked (by functions, which are planned and
// started only then) only for a procedure that no rule decides; under
// row-level security a clerk sees only its own and its group's rules, so
// "the application has no rules" means none that apply to it.
constexpr int kBatch = 16;
constexpr const char* kVerifyShape = "itTBBBBBTBBBBBBB";
constexpr const char* kVerifyMany = R"sql(
SELECT p.i, u.group_name,
       ur.subject, ur.may_run, ur.may_add, ur.may_modify, ur.may_delete, ur.view_only,
       gr.subject, gr.may_run, gr.may_add, gr.may_modify, gr.may_delete, gr.view_only,
       CASE WHEN ur.may_run IS NULL AND gr.may_run IS NULL
            THEN (SELECT kesto.application_has_rules($2)) END,
       CASE WHEN ur.may_run IS NULL AND gr.may_run IS NULL
            THEN kesto.procedure_has_rules($2, p.key) END
FROM kesto.users AS u
CROSS JOIN (VALUES (0, $3::text), (1, $4::text), (2, $5::text), (3, $6::text), (4, $7::text),
                   (5, $8::text), (6, $9::text), (7, $10::text), (8, $11::text), (9, $12::text),
                   (10, $13::text), (11, $14::text), (12, $15::text), (13, $16::text),
                   (14, $17::text), (15, $18::text)) AS p (i, key)
LEFT JOIN LATERAL (SELECT r.subject, r.may_run, r.may_add, r.may_modify, r.may_delete, r.view_only
                   FROM kesto.rules AS r WHERE r.app_key = $2 AND r.procedure_key = p.key
                   AND r.subject_kind = 0 AND r.subject_key = u.name_key LIMIT 1) AS ur ON true
LEFT JOIN LATERAL (SELECT r.subject, r.may_run, r.may_add, r.may_modify, r.may_delete, r.view_only
                   FROM kesto.rules AS r WHERE r.app_key = $2 AND r.procedure_key = p.key
                   AND r.subject_kind = 1 AND r.subject_key = u.group_key LIMIT 1) AS gr ON true
WHERE u.name_key = $1 AND p.key IS NOT NULL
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
    // Adds or replaces in one statement, so no separate lookup is needed before it. The conflict
    // target is the table's primary key: names that give the same keys meet the same row, whose
    // displayed names and five rights are then all overwritten. Nothing of the earlier rights is
    // merged in.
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
    // The DELETE succeeds even when nothing matches; only the count of changed rows tells a
    // removed rule from one that was not there, which is reported as an error.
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

namespace {

// The facts in ROW of R, whose columns from FIRST are those of kVerifyMany.
VerifyFacts verify_facts_of(const PgResult& r, int row, int first, std::string_view procedure,
                            std::string_view application) {
    VerifyFacts facts;
    facts.user_known = true;
    facts.group = r.text(row, first);
    // Then six columns of the user's rule, six of the group's, and whether
    // the application and the procedure have any rule.
    auto rule = [&](int column, SubjectKind kind) {
        Rule rule;
        rule.application = display(application);
        rule.procedure = display(procedure);
        rule.kind = kind;
        rule.subject = r.text(row, column);
        rule.rights = rights_of(r, row, column + 1);
        return rule;
    };
    if (!r.is_null(row, first + 2))
        facts.user_rule = rule(first + 1, SubjectKind::User);
    if (!r.is_null(row, first + 8))
        facts.group_rule = rule(first + 7, SubjectKind::Group);
    facts.application_has_rules = !r.is_null(row, first + 13) && r.boolean(row, first + 13);
    facts.procedure_has_rules = !r.is_null(row, first + 14) && r.boolean(row, first + 14);
    return facts;
}

} // namespace

Result<std::optional<std::string>> PgStore::procedure_spelling(std::string_view application,
                                                               std::string_view procedure) {
    auto r = db_->prepare("SELECT procedure FROM kesto.rules WHERE app_key = $1 AND "
                          "procedure_key = $2 ORDER BY subject_kind, subject_key LIMIT 1")
                 .bind(1, name_key(application))
                 .bind(2, name_key(procedure))
                 .rows("reading a rule", "t");
    if (!r)
        return r.error();
    if (r->rows() == 0)
        return std::optional<std::string>();
    return std::optional<std::string>(r->text(0, 0));
}

Result<VerifyFacts> PgStore::verify_facts(std::string_view procedure, std::string_view application,
                                          std::string_view user) {
    auto r = db_->prepare(kVerifyMany)
                 .bind(1, name_key(user))
                 .bind(2, name_key(application))
                 .bind(3, name_key(procedure))
                 .unset(2 + kBatch)
                 .rows("checking rights", kVerifyShape);
    if (!r)
        return r.error();
    if (r->rows() == 0)
        return VerifyFacts{};
    return verify_facts_of(*r, 0, 1, procedure, application);
}

// Every question's statement in one pipeline, so one round trip; the
// verify questions of one user and application in one statement.
Result<std::vector<QuestionFacts>> PgStore::answer_facts(const std::vector<Question>& questions) {
    std::vector<Connection::Query> statements;
    // For each statement, the questions it answers (a batch of verify
    // questions, or one setting).
    std::vector<std::vector<std::size_t>> answers_of;
    std::map<std::pair<std::string, std::string>, std::vector<std::size_t>> verifies;
    for (std::size_t i = 0; i < questions.size(); ++i) {
        const Question& q = questions[i];
        switch (q.kind) {
        case Question::Kind::Verify:
            verifies[{name_key(q.user), name_key(q.application)}].push_back(i);
            break;
        case Question::Kind::ProcedureSetting: {
            auto s = db_->prepare(kPgProcedureSetting);
            s.bind(1, name_key(q.application)).bind(2, name_key(q.procedure));
            statements.push_back({std::move(s), "t"});
            answers_of.push_back({i});
            break;
        }
        case Question::Kind::ControlSetting: {
            auto s = db_->prepare(kPgControlSetting);
            s.bind(1, name_key(q.application))
                .bind(2, name_key(q.procedure))
                .bind(3, name_key(q.group))
                .bind(4, name_key(q.control));
            statements.push_back({std::move(s), "t"});
            answers_of.push_back({i});
            break;
        }
        }
    }
    for (const auto& [keys, which] : verifies)
        for (std::size_t first = 0; first < which.size(); first += kBatch) {
            const std::size_t n = std::min<std::size_t>(kBatch, which.size() - first);
            auto s = db_->prepare(kVerifyMany);
            s.bind(1, keys.first).bind(2, keys.second);
            for (std::size_t k = 0; k < n; ++k)
                s.bind(3 + int(k), name_key(questions[which[first + k]].procedure));
            s.unset(2 + kBatch); // the parameters up to the last are NULL from there
            statements.push_back({std::move(s), kVerifyShape});
            answers_of.emplace_back(which.begin() + std::ptrdiff_t(first),
                                    which.begin() + std::ptrdiff_t(first + n));
        }
    std::vector<QuestionFacts> list(questions.size());
    if (statements.empty())
        return list;
    auto results = db_->run_together(statements, "checking rights");
    if (!results)
        return results.error();
    for (std::size_t k = 0; k < statements.size(); ++k) {
        const PgResult& r = (*results)[k];
        const auto& which = answers_of[k];
        if (questions[which[0]].kind != Question::Kind::Verify) {
            if (r.rows() > 0)
                list[which[0]].setting = r.text(0, 0);
            continue;
        }
        for (int row = 0; row < r.rows(); ++row) {
            auto n = r.integer(row, 0);
            if (n < 0 || std::size_t(n) >= which.size())
                return db_->unexpected("checking rights");
            std::size_t i = which[std::size_t(n)];
            list[i].verify =
                verify_facts_of(r, row, 1, questions[i].procedure, questions[i].application);
        }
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
