// Support requests of the SQLite store.

#include "suite/rights/sqlite_store.h"

#include <sqlite3.h>

namespace rights::detail {

// Returns the id SQLite gave the new row, which the comment, close and script methods take.
Result<std::int64_t> SqliteStore::add_support_request(std::string_view procedure,
                                                      std::string_view module,
                                                      std::string_view application,
                                                      std::string_view user,
                                                      std::string_view topic) {
    // Read before waiting for the lock, so requested_at is the time of the call. With several
    // threads the times may therefore not rise strictly with the ids.
    auto now = seconds_now();
    // Held until the row id is read: it belongs to the connection, and an insert by another thread
    // in between would replace it.
    Lock lock(db_->mutex());
    auto s = db_->prepare("INSERT INTO support_requests (requested_at, procedure, module, "
                          "application, user_name, topic) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    s.bind(1, std::int64_t{now})
        .bind(2, display(procedure))
        .bind(3, display(module))
        .bind(4, display(application))
        .bind(5, display(user))
        .bind(6, display(topic));
    KESTO_TRY(s.run("recording a support request"));
    return std::int64_t{sqlite3_last_insert_rowid(db_->handle())};
}

// Lists open and closed requests in id order. Scripts are left out; support_script reads them one
// at a time.
Result<std::vector<SupportRequest>> SqliteStore::support_requests() {
    Lock lock(db_->mutex());
    auto s = db_->prepare("SELECT id, requested_at, procedure, module, application, user_name, "
                          "topic, comment, closed_at FROM support_requests ORDER BY id");
    std::vector<SupportRequest> list;
    int rc;
    while ((rc = s.step()) == SQLITE_ROW) {
        SupportRequest r;
        r.id = s.integer(0);
        r.time = std::chrono::system_clock::time_point(std::chrono::seconds(s.integer(1)));
        r.procedure = s.text(2);
        r.module = s.text(3);
        r.application = s.text(4);
        r.user = s.text(5);
        r.topic = s.text(6);
        r.comment = s.text(7);
        // A NULL closed_at marks a request that is still open, so closed keeps its initial value.
        if (!s.is_null(8))
            r.closed = std::chrono::system_clock::time_point(std::chrono::seconds(s.integer(8)));
        list.push_back(std::move(r));
    }
    // The loop also ends on an error, and the rows read so far are then dropped rather than passed
    // off as the whole list.
    if (rc != SQLITE_DONE)
        return db_->error(rc, "listing support requests");
    return list;
}

// Replaces the earlier comment, and works on closed requests as well.
Status SqliteStore::set_support_comment(std::int64_t id, std::string_view comment) {
    Lock lock(db_->mutex());
    auto s = db_->prepare("UPDATE support_requests SET comment = ?2 WHERE id = ?1");
    s.bind(1, id).bind(2, display(comment));
    KESTO_TRY(s.run("storing a support request's comment"));
    // SQLite counts the rows matched, not the values altered, so storing the same comment again
    // still gives 1 and zero means an unknown id.
    if (db_->changes() == 0)
        return no_support_request(id);
    return {};
}

Status SqliteStore::close_support_request(std::int64_t id) {
    Lock lock(db_->mutex());
    // Keeps the first closing time: a request closed at 1000 and closed again at 2000 stays at
    // 1000, and the second call still succeeds.
    auto s = db_->prepare("UPDATE support_requests SET closed_at = coalesce(closed_at, ?2) "
                          "WHERE id = ?1");
    s.bind(1, id).bind(2, seconds_now());
    KESTO_TRY(s.run("closing a support request"));
    if (db_->changes() == 0)
        return no_support_request(id);
    return {};
}

Status SqliteStore::set_support_script(std::int64_t id, std::string_view script) {
    Lock lock(db_->mutex());
    auto s = db_->prepare("UPDATE support_requests SET script = ?2 WHERE id = ?1");
    // Bound exactly as given, without the display() that comments go through.
    s.bind(1, id).bind(2, script);
    KESTO_TRY(s.run("attaching a script to a support request"));
    if (db_->changes() == 0)
        return no_support_request(id);
    return {};
}

Result<std::string> SqliteStore::support_script(std::int64_t id) {
    Lock lock(db_->mutex());
    auto s = db_->prepare("SELECT script FROM support_requests WHERE id = ?1");
    s.bind(1, id);
    int rc = s.step();
    // No row at all means the id is unknown, which is reported apart from a failed read.
    if (rc == SQLITE_DONE)
        return no_support_request(id);
    if (rc != SQLITE_ROW)
        return db_->error(rc, "reading a support request's script");
    return s.text(0);
}

} // namespace rights::detail
