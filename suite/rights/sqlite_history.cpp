// The history of the SQLite store: written by the schema's triggers
// (schema.cpp), read and purged here.

#include "suite/rights/sqlite_store.h"

#include <sqlite3.h>

#include <limits>

namespace rights::detail {

namespace {

// Reads the history back, newest first, and deletes the rows older than a given time. Both methods
// hold the database mutex from preparing their statement to their result, and both compare times
// in whole seconds since the epoch, so a time point is cut to seconds before it is bound. Each row
// read is gathered into a HistoryRow, and history_entry turns that into the entry returned.
std::int64_t seconds_of(std::chrono::system_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

// Keeps a NULL value apart from an empty text, which s.text alone would not show.
std::optional<std::string> optional_text(const Statement& s, int column) {
    if (s.is_null(column))
        return std::nullopt;
    return s.text(column);
}

} // namespace

// An empty filter value matches every row. The support requests' rows keep
// no keys: theirs are made here.
Result<std::vector<HistoryEntry>> SqliteStore::history(const HistoryFilter& filter) {
    Lock lock(db_->mutex());
    // before_id pages through the list: with ids 9, 8 and 7 and a limit of 2 the first call gives
    // 9 and 8, and before_id 8 then gives 7. 0 starts at the newest.
    auto s = db_->prepare(
        "SELECT id, changed_at, actor, actor_kind, object, action, application, procedure, "
        "subject_kind, subject, item, old_value, new_value FROM history "
        "WHERE changed_at >= ?1 "
        "AND (?2 = '' OR actor_key = ?2 "
        "     OR (subject_kind = 0 AND coalesce(subject_key, kesto_key(subject)) = ?2)) "
        "AND (?3 = '' OR group_key = ?3 OR old_group_key = ?3) "
        "AND (?4 = '' OR coalesce(procedure_key, kesto_key(procedure)) = ?4) "
        "AND (?5 = 0 OR id < ?5) "
        "ORDER BY id DESC LIMIT ?6");
    // Without a since the smallest integer is bound, so no row is too old. A limit of 0 becomes
    // -1, which SQLite takes as no limit.
    s.bind(1, filter.since ? seconds_of(*filter.since) : std::numeric_limits<std::int64_t>::min())
        .bind(2, name_key(filter.user))
        .bind(3, name_key(filter.group))
        .bind(4, name_key(filter.procedure))
        .bind(5, filter.before_id)
        .bind(6, filter.limit == 0 ? std::int64_t{-1} : static_cast<std::int64_t>(filter.limit));
    std::vector<HistoryEntry> list;
    int rc;
    while ((rc = s.step()) == SQLITE_ROW) {
        HistoryRow row;
        row.id = s.integer(0);
        row.seconds = s.integer(1);
        row.actor = s.text(2);
        row.actor_kind = s.text(3);
        row.object = s.text(4);
        row.action = s.text(5);
        row.application = s.text(6);
        row.procedure = s.text(7);
        // Kind 0 means a user, so a NULL is left at the row's initial value instead of being read
        // as a number.
        if (!s.is_null(8))
            row.subject_kind = s.integer(8);
        row.subject = s.text(9);
        row.item = s.text(10);
        row.old_value = optional_text(s, 11);
        row.new_value = optional_text(s, 12);
        list.push_back(history_entry(std::move(row)));
    }
    if (rc != SQLITE_DONE)
        return db_->error(rc, "reading the history");
    return list;
}

Result<std::int64_t> SqliteStore::purge_history(std::chrono::system_clock::time_point before) {
    Lock lock(db_->mutex());
    auto s = db_->prepare("DELETE FROM history WHERE changed_at < ?1");
    // A row of the very second stays: for a time of 10.9 s the bound is 10, so 9 goes and 10 is
    // kept.
    s.bind(1, seconds_of(before));
    KESTO_TRY(s.run("removing old history"));
    return std::int64_t{db_->changes()};
}

} // namespace rights::detail
