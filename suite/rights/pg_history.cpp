// The history of the server's store: written by the server's triggers
// (pg_schema.cpp), read by administrators and purged by the owner here.

#include "suite/rights/pg_store.h"
#include "suite/rights/wording.h"

#include <limits>

namespace rights::detail {

namespace {

// The cast drops the fraction of a second, so for times after 1970 a bound moves back to the start
// of its second: 100.9 becomes 100.
std::int64_t seconds_of(std::chrono::system_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

// Keeps a NULL apart from an empty text, which text() alone would not tell the caller.
std::optional<std::string> optional_text(const PgResult& r, int row, int column) {
    if (r.is_null(row, column))
        return std::nullopt;
    return r.text(row, column);
}

} // namespace

// An empty filter value matches every row.
Result<std::vector<HistoryEntry>> PgStore::history(const HistoryFilter& filter) {
    // $1 says whether $2 counts, so the 0 bound for a missing start time is never compared. A user
    // filter finds what that user did as well as what was done to them (subject_kind 0), and a
    // group filter also matches the group a row held before. Rows come newest first, so passing
    // the smallest id of one page as before_id gives the next, older page; a limit of 0 becomes
    // the largest bigint, in effect no limit.
    auto r =
        db_->prepare("SELECT id, floor(extract(epoch FROM changed_at))::bigint, actor, actor_kind, "
                     "object, action, application, procedure, subject_kind, subject, item, "
                     "old_value, new_value FROM kesto.history "
                     "WHERE (NOT $1::boolean OR changed_at >= to_timestamp($2::bigint)) "
                     "AND ($3 = '' OR actor_key = $3 OR (subject_kind = 0 AND subject_key = $3)) "
                     "AND ($4 = '' OR group_key = $4 OR old_group_key = $4) "
                     "AND ($5 = '' OR procedure_key = $5) "
                     "AND ($6::bigint = 0 OR id < $6::bigint) "
                     "ORDER BY id DESC LIMIT $7::bigint")
            .bind(1, filter.since.has_value())
            .bind(2, filter.since ? seconds_of(*filter.since) : std::int64_t{0})
            .bind(3, name_key(filter.user))
            .bind(4, name_key(filter.group))
            .bind(5, name_key(filter.procedure))
            .bind(6, filter.before_id)
            .bind(7, filter.limit == 0 ? std::numeric_limits<std::int64_t>::max()
                                       : static_cast<std::int64_t>(filter.limit))
            .rows("reading the history", "iittttTTITTTT");
    if (!r)
        return r.error();
    // rows() has checked the thirteen columns against the shape, so the reads below rely on their
    // order in the SELECT; a column added there must change both.
    std::vector<HistoryEntry> list;
    list.reserve(static_cast<std::size_t>(r->rows()));
    for (int i = 0; i < r->rows(); ++i) {
        HistoryRow row;
        row.id = r->integer(i, 0);
        row.seconds = r->integer(i, 1);
        row.actor = r->text(i, 2);
        row.actor_kind = r->text(i, 3);
        row.object = r->text(i, 4);
        row.action = r->text(i, 5);
        row.application = r->text(i, 6);
        row.procedure = r->text(i, 7);
        // 0 is a real kind, the user, so a NULL must leave the field unset rather than be read as
        // a number.
        if (!r->is_null(i, 8))
            row.subject_kind = r->integer(i, 8);
        row.subject = r->text(i, 9);
        row.item = r->text(i, 10);
        row.old_value = optional_text(*r, i, 11);
        row.new_value = optional_text(*r, i, 12);
        list.push_back(history_entry(std::move(row)));
    }
    return list;
}

// Only the owner holds DELETE on the history; the server refuses anyone else.
Result<std::int64_t> PgStore::purge_history(std::chrono::system_clock::time_point before) {
    // The comparison is strict and the bound is in whole seconds: with before at 100.9, a row of
    // 99.8 goes and one of 100.5 stays.
    auto r = db_->prepare("DELETE FROM kesto.history WHERE changed_at < to_timestamp($1::bigint)")
                 .bind(1, seconds_of(before))
                 .run("removing old history");
    if (!r) {
        if (r.error().kind == ErrorKind::Denied)
            return Error{ErrorKind::Denied,
                         tr("only the owner of the store's database may remove history")};
        return r.error();
    }
    // With nothing old enough this is 0, not an error.
    return std::int64_t{r->changes()};
}

} // namespace rights::detail
