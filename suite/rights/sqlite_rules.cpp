// Rules of the SQLite store, and the one-statement read behind verify().

#include "suite/rights/sqlite_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <map>

namespace rights::detail {
namespace {

// Reads and writes the rules that give a user or a group its rights on a procedure, and gathers
// the facts a rights check is decided from. Names are matched by their name_key, with a spelling
// stored beside it for display. The check paths return the user's and the group's rule side by
// side, while effective_rules picks between them itself. The methods take the database mutex
// first, except read_facts, which relies on answer_facts holding it. Columns are read by number,
// so a query and the code reading its rows must change together.
Rights rights_of(const Statement& s, int first) {
    return Rights{s.integer(first) != 0, s.integer(first + 1) != 0, s.integer(first + 2) != 0,
                  s.integer(first + 3) != 0, s.integer(first + 4) != 0};
}

// Rule columns as selected by the rule queries below.
Rule rule_of(const Statement& s) {
    Rule rule;
    rule.application = s.text(0);
    rule.procedure = s.text(1);
    rule.kind = kind_of(s.integer(2));
    rule.subject = s.text(3);
    rule.rights = rights_of(s, 4);
    return rule;
}

// rule_of reads these by number: 0 to 3 are the names and the kind, 4 to 8 the five flags in the
// order of Rights. A column added here would also move the procedure_key that effective_rules
// reads at 9.
#define RULE_COLUMNS                                                                               \
    "application, procedure, subject_kind, subject, may_run, may_add, may_modify, may_delete, "    \
    "view_only"

// The four columns compared are the ones store_rule names in its ON CONFLICT, so at most one row
// matches and find_rule needs a single step.
constexpr const char* kFindRule = "SELECT " RULE_COLUMNS " FROM rules WHERE app_key = ?1 AND "
                                  "procedure_key = ?2 AND subject_kind = ?3 AND subject_key = ?4";

// The answer in one statement: the user's row and both rules, each by its
// primary key. Whether the application and the procedure have any rule is
// asked only when neither rule exists (kHasRules), while this statement is
// still open, so in the same read transaction: one round of file locks, one
// state of the store seen.
constexpr const char* kVerify = R"sql(
SELECT u.group_name,
       ur.subject, ur.may_run, ur.may_add, ur.may_modify, ur.may_delete, ur.view_only,
       gr.subject, gr.may_run, gr.may_add, gr.may_modify, gr.may_delete, gr.view_only
FROM users AS u
LEFT JOIN rules AS ur ON ur.app_key = ?2 AND ur.procedure_key = ?3
     AND ur.subject_kind = 0 AND ur.subject_key = u.name_key
LEFT JOIN rules AS gr ON gr.app_key = ?2 AND gr.procedure_key = ?3
     AND gr.subject_kind = 1 AND gr.subject_key = u.group_key
WHERE u.name_key = ?1
)sql";

// The user's and the group's rules on up to kBatch procedures (?4 to ?19;
// NULL for none) at once, in the order given.
constexpr int kBatch = 16;
// column1 and column2 are SQLite's names for the columns of a VALUES list: here the place in the
// batch and the procedure's key. The place comes back with each row, so the reader need not rely
// on the order of rows. The list must hold exactly kBatch pairs; a change of kBatch means a change
// here.
constexpr const char* kRulesOfProcedures = R"sql(
SELECT p.column1,
       ur.subject, ur.may_run, ur.may_add, ur.may_modify, ur.may_delete, ur.view_only,
       gr.subject, gr.may_run, gr.may_add, gr.may_modify, gr.may_delete, gr.view_only
FROM (VALUES (0, ?4), (1, ?5), (2, ?6), (3, ?7), (4, ?8), (5, ?9), (6, ?10), (7, ?11),
             (8, ?12), (9, ?13), (10, ?14), (11, ?15), (12, ?16), (13, ?17), (14, ?18),
             (15, ?19)) AS p
LEFT JOIN rules AS ur ON ur.app_key = ?1 AND ur.procedure_key = p.column2
     AND ur.subject_kind = 0 AND ur.subject_key = ?2
LEFT JOIN rules AS gr ON gr.app_key = ?1 AND gr.procedure_key = p.column2
     AND gr.subject_kind = 1 AND gr.subject_key = ?3
WHERE p.column2 IS NOT NULL
)sql";

// Rules of any subject count here, not just those of the user asked about, so a check can tell a
// procedure nobody has a rule on from one where others do.
constexpr const char* kHasRules =
    "SELECT EXISTS (SELECT 1 FROM rules WHERE app_key = ?1), "
    "EXISTS (SELECT 1 FROM rules WHERE app_key = ?1 AND procedure_key = ?2)";

} // namespace

// A missing rule is an ordinary answer, an empty optional; an error means the store could not be
// read.
Result<std::optional<Rule>> SqliteStore::find_rule(std::string_view application,
                                                   std::string_view procedure, SubjectKind kind,
                                                   std::string_view subject) {
    Lock lock(db_->mutex());
    auto s = db_->prepare(kFindRule);
    s.bind(1, name_key(application))
        .bind(2, name_key(procedure))
        .bind(3, kind_code(kind))
        .bind(4, name_key(subject));
    int rc = s.step();
    if (rc == SQLITE_DONE)
        return std::optional<Rule>();
    if (rc != SQLITE_ROW)
        return db_->error(rc, "reading a rule");
    return std::optional<Rule>(rule_of(s));
}

Status SqliteStore::store_rule(std::string_view application, std::string_view procedure,
                               SubjectKind kind, std::string_view subject, const Rights& rights) {
    Lock lock(db_->mutex());
    // A second call for the same four keys replaces the row: all five rights are overwritten, not
    // merged with the old ones, and the spellings become those of the latest call. With run and
    // add stored first and then only run, add is gone.
    auto s = db_->prepare(
        "INSERT INTO rules (app_key, application, procedure_key, procedure, subject_kind, "
        "subject_key, subject, may_run, may_add, may_modify, may_delete, view_only) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12) "
        "ON CONFLICT (app_key, procedure_key, subject_kind, subject_key) DO UPDATE SET "
        "application = excluded.application, procedure = excluded.procedure, "
        "subject = excluded.subject, may_run = excluded.may_run, may_add = excluded.may_add, "
        "may_modify = excluded.may_modify, may_delete = excluded.may_delete, "
        "view_only = excluded.view_only");
    s.bind(1, name_key(application))
        .bind(2, display(application))
        .bind(3, name_key(procedure))
        .bind(4, display(procedure))
        .bind(5, kind_code(kind))
        .bind(6, name_key(subject))
        .bind(7, subject)
        .bind(8, std::int64_t{rights.run})
        .bind(9, std::int64_t{rights.add})
        .bind(10, std::int64_t{rights.modify})
        .bind(11, std::int64_t{rights.remove})
        .bind(12, std::int64_t{rights.view_only});
    return s.run("storing a rule");
}

Status SqliteStore::revoke(std::string_view application, std::string_view procedure,
                           SubjectKind kind, std::string_view subject) {
    Lock lock(db_->mutex());
    auto s = db_->prepare("DELETE FROM rules WHERE app_key = ?1 AND procedure_key = ?2 AND "
                          "subject_kind = ?3 AND subject_key = ?4");
    s.bind(1, name_key(application))
        .bind(2, name_key(procedure))
        .bind(3, kind_code(kind))
        .bind(4, name_key(subject));
    KESTO_TRY(s.run("removing a rule"));
    // Deleting a row that does not exist is no error to SQLite, so the count of changed rows is
    // what tells. It is read under the same lock, before another statement on this connection can
    // alter it.
    if (db_->changes() == 0)
        return no_rule(application, procedure, kind, subject);
    return {};
}

Result<std::vector<Rule>> SqliteStore::rules(std::string_view application) {
    Lock lock(db_->mutex());
    // An application whose key is empty lists the rules of all applications. Within a procedure
    // users come before groups, as kind 0 sorts before 1.
    auto s = db_->prepare("SELECT " RULE_COLUMNS " FROM rules WHERE ?1 = '' OR app_key = ?1 "
                          "ORDER BY app_key, procedure_key, subject_kind, subject_key");
    s.bind(1, name_key(application));
    std::vector<Rule> list;
    int rc;
    while ((rc = s.step()) == SQLITE_ROW)
        list.push_back(rule_of(s));
    if (rc != SQLITE_DONE)
        return db_->error(rc, "listing rules");
    return list;
}

Result<std::optional<std::string>> SqliteStore::procedure_spelling(std::string_view application,
                                                                   std::string_view procedure) {
    Lock lock(db_->mutex());
    // Each rule keeps the spelling it was stored with, so the rules of one procedure may differ in
    // it. The order makes the choice repeatable: a user's rule goes before a group's, then the
    // lowest subject key wins.
    auto s = db_->prepare("SELECT procedure FROM rules WHERE app_key = ?1 AND procedure_key = ?2 "
                          "ORDER BY subject_kind, subject_key LIMIT 1");
    s.bind(1, name_key(application)).bind(2, name_key(procedure));
    int rc = s.step();
    if (rc == SQLITE_DONE)
        return std::optional<std::string>();
    if (rc != SQLITE_ROW)
        return db_->error(rc, "reading a rule");
    return std::optional<std::string>(s.text(0));
}

Result<VerifyFacts> SqliteStore::verify_facts(std::string_view procedure,
                                              std::string_view application, std::string_view user) {
    Lock lock(db_->mutex());
    // The keys get names of their own, declared before the statements, because bind_static is
    // given them for both s and h: they must live until both are done.
    const std::string user_key = name_key(user), app_key = name_key(application),
                      procedure_key = name_key(procedure);
    auto s = db_->prepare(kVerify);
    s.bind_static(1, user_key).bind_static(2, app_key).bind_static(3, procedure_key);
    int rc = s.step();
    VerifyFacts facts;
    // The LEFT JOINs cannot remove the user's row, so no row at all means the user is unknown.
    // That is returned as facts, not as an error.
    if (rc == SQLITE_DONE)
        return facts;
    if (rc != SQLITE_ROW)
        return db_->error(rc, "checking rights");
    facts.user_known = true;
    facts.group = s.text(0);
    // Columns 1..6 hold the user's rule, 7..12 the group's.
    auto rule = [&](int first, SubjectKind kind) {
        Rule r;
        r.application = display(application);
        r.procedure = display(procedure);
        r.kind = kind;
        r.subject = s.text(first);
        r.rights = rights_of(s, first + 1);
        return r;
    };
    // A join that found no rule gives NULL in all its six columns. The test looks at may_run:
    // column 0 is the group's name, 1 the user rule's subject and 2 its may_run; for the group's
    // rule these are 7 and 8.
    if (!s.is_null(2))
        facts.user_rule = rule(1, SubjectKind::User);
    if (!s.is_null(8))
        facts.group_rule = rule(7, SubjectKind::Group);
    // With a rule found, the two has_rules facts keep their initial values and say nothing; a
    // caller must look at the rules first.
    if (facts.user_rule || facts.group_rule)
        return facts;
    // S is not reset yet: this reads the same state of the store.
    auto h = db_->prepare(kHasRules);
    h.bind_static(1, app_key).bind_static(2, procedure_key);
    // A SELECT of two EXISTS gives one row whatever the table holds, so here even SQLITE_DONE
    // counts as an error, unlike in the step above.
    if (rc = h.step(); rc != SQLITE_ROW)
        return db_->error(rc, "checking rights");
    facts.application_has_rules = h.integer(0) != 0;
    facts.procedure_has_rules = h.integer(1) != 0;
    return facts;
}

// Answers come back in the order of the questions. Called inside a transaction, it reads within
// that one and leaves its end to whoever began it.
Result<std::vector<QuestionFacts>>
SqliteStore::answer_facts(const std::vector<Question>& questions) {
    Lock lock(db_->mutex());
    // One read transaction for all: one round of file locks, one state seen.
    const bool own = !db_->in_transaction();
    // A plain BEGIN takes no lock in SQLite; the first read does, and it fixes the state that the
    // later reads see.
    if (own)
        KESTO_TRY(db_->prepare("BEGIN").run("checking rights"));
    auto facts = read_facts(questions);
    if (own) {
        // After a failed read no COMMIT is tried, and rc is set to SQLITE_DONE so that the read's
        // own error is the one returned below.
        int rc = facts ? db_->prepare("COMMIT").step() : SQLITE_DONE;
        // Reached with the transaction still open after a failed read or a COMMIT that did not go
        // through. Left open, it would make the next call believe it is inside someone else's
        // transaction.
        if (db_->in_transaction())
            (void)db_->prepare("ROLLBACK").step();
        if (rc != SQLITE_DONE)
            return db_->error(rc, "checking rights");
    }
    return facts;
}

Result<std::vector<QuestionFacts>> SqliteStore::read_facts(const std::vector<Question>& questions) {
    // Sized at once, because the answers are filled in by index and not in the order of the
    // questions.
    std::vector<QuestionFacts> list(questions.size());
    // The verify questions of each user and application: the user read
    // once, the rules of up to kBatch procedures in one statement.
    std::map<std::pair<std::string, std::string>, std::vector<std::size_t>> asked;
    for (std::size_t i = 0; i < questions.size(); ++i) {
        const Question& q = questions[i];
        if (q.kind == Question::Kind::Verify) {
            // The place of the question is kept, not the question. If 0 and 2 ask about one user
            // and application and 1 about another, the map holds {0, 2} and {1}, and the user is
            // read twice instead of three times.
            asked[{name_key(q.user), name_key(q.application)}].push_back(i);
        } else {
            // Other kinds of question are answered one at a time, still under the caller's lock
            // and transaction. The first failure ends the whole call.
            auto facts = facts_of(*this, q);
            if (!facts)
                return facts.error();
            list[i] = std::move(*facts);
        }
    }
    for (const auto& [keys, which] : asked) {
        const auto& [user_key, app_key] = keys;
        // Copied out of the row, since the statement ends with the block below while the batches
        // still need both.
        std::string group_key, group;
        {
            auto u = db_->prepare("SELECT group_key, group_name FROM users WHERE name_key = ?1");
            u.bind(1, user_key);
            int rc = u.step();
            if (rc == SQLITE_DONE)
                continue; // an unknown user: user_known stays false
            if (rc != SQLITE_ROW)
                return db_->error(rc, "checking rights");
            group_key = u.text(0);
            group = u.text(1);
        }
        // With 35 questions first is 0, 16 and 32, and n is 16, 16 and 3.
        for (std::size_t first = 0; first < which.size(); first += kBatch) {
            const std::size_t n = std::min<std::size_t>(kBatch, which.size() - first);
            auto s = db_->prepare(kRulesOfProcedures);
            // The keys of the procedures follow from ?4 on. A last batch of 3 fills ?4 to ?6; the
            // rest stay NULL and the WHERE drops them.
            s.bind(1, app_key).bind(2, user_key).bind(3, group_key);
            for (std::size_t k = 0; k < n; ++k)
                s.bind(4 + int(k), name_key(questions[which[first + k]].procedure));
            int rc;
            while ((rc = s.step()) == SQLITE_ROW) {
                // From the place in the batch back to the question: in the second batch, where
                // first is 16, place 3 is which[19].
                std::size_t i = which[first + std::size_t(s.integer(0))];
                const Question& q = questions[i];
                VerifyFacts& f = list[i].verify;
                // Set here even where no rule exists, because the LEFT JOINs still give one row
                // for each procedure bound.
                f.user_known = true;
                f.group = group;
                // Columns 1..6 hold the user's rule, 7..12 the group's.
                auto rule = [&](int column, SubjectKind kind) {
                    Rule r;
                    // The application and procedure are spelled as this question has them, the
                    // subject as the store does, so two questions in one group can differ in
                    // spelling.
                    r.application = display(q.application);
                    r.procedure = display(q.procedure);
                    r.kind = kind;
                    r.subject = s.text(column);
                    r.rights = rights_of(s, column + 1);
                    return r;
                };
                if (!s.is_null(2))
                    f.user_rule = rule(1, SubjectKind::User);
                if (!s.is_null(8))
                    f.group_rule = rule(7, SubjectKind::Group);
            }
            if (rc != SQLITE_DONE)
                return db_->error(rc, "checking rights");
        }
        // Where neither has a rule: whether the application and the procedure have any.
        for (std::size_t i : which) {
            VerifyFacts& f = list[i].verify;
            // Only the questions left without a rule cost a further statement. The transaction
            // makes it see the same state as the batches did.
            if (f.user_rule || f.group_rule)
                continue;
            auto h = db_->prepare(kHasRules);
            h.bind(1, app_key).bind(2, name_key(questions[i].procedure));
            int rc = h.step();
            if (rc != SQLITE_ROW)
                return db_->error(rc, "checking rights");
            f.application_has_rules = h.integer(0) != 0;
            f.procedure_has_rules = h.integer(1) != 0;
        }
    }
    return list;
}

// Gives one rule for each procedure on which the user or their group has one. An unknown user is
// an error here, unlike in verify_facts, and an empty application does not stand for all of them.
Result<std::vector<Rule>> SqliteStore::effective_rules(std::string_view user_name,
                                                       std::string_view application) {
    Lock lock(db_->mutex());
    std::string group_key;
    {
        auto s = db_->prepare("SELECT group_key FROM users WHERE name_key = ?1");
        s.bind(1, name_key(user_name));
        int rc = s.step();
        if (rc == SQLITE_DONE)
            return no_user(user_name);
        if (rc != SQLITE_ROW)
            return db_->error(rc, "reading a user");
        group_key = s.text(0);
    }
    // The user's rules and the group's, each through the index by subject:
    // the planner, which has no statistics, would rather read every rule of
    // the application in the order wanted.
    auto q = db_->prepare("SELECT * FROM (SELECT " RULE_COLUMNS ", procedure_key FROM rules "
                          "INDEXED BY rules_by_subject "
                          "WHERE subject_kind = 0 AND subject_key = ?2 AND app_key = ?1 "
                          "UNION ALL SELECT " RULE_COLUMNS ", procedure_key FROM rules "
                          "INDEXED BY rules_by_subject "
                          "WHERE subject_kind = 1 AND subject_key = ?3 AND app_key = ?1) "
                          "ORDER BY procedure_key, subject_kind");
    q.bind(1, name_key(application)).bind(2, name_key(user_name)).bind(3, group_key);
    std::vector<Rule> list;
    std::string last_key;
    int rc;
    while ((rc = q.step()) == SQLITE_ROW) {
        // Column 9 is the procedure_key, selected after the nine rule columns. Rows of P1 for the
        // user, P1 for the group and P2 for the group leave the first and the third. The test for
        // an empty list keeps a first rule whose key is the empty text, which would otherwise
        // equal the initial last_key.
        auto key = q.text(9);
        // Users sort before groups: the first rule of a procedure is the one that applies.
        if (!list.empty() && key == last_key)
            continue;
        list.push_back(rule_of(q));
        last_key = std::move(key);
    }
    // A failure part of the way drops the rows already read; a shortened list would look like
    // fewer rights.
    if (rc != SQLITE_DONE)
        return db_->error(rc, "listing rules");
    return list;
}

} // namespace rights::detail
