// Support requests of the server's store. The server stamps a request's
// time, and a clerk may make requests only in its own name.

#include "suite/rights/pg_store.h"

namespace rights::detail {

// Key and spelling of the user are stored side by side: name_key(user) is what rows are matched
// by, display(user) is what the list shows. The id is made by the server and comes back through
// RETURNING, so no second query is needed to learn it.
Result<std::int64_t> PgStore::add_support_request(std::string_view procedure,
                                                  std::string_view module,
                                                  std::string_view application,
                                                  std::string_view user, std::string_view topic) {
    auto r = db_->prepare("INSERT INTO kesto.support_requests (procedure, module, application, "
                          "user_key, user_name, topic) VALUES ($1, $2, $3, $4, $5, $6) "
                          "RETURNING id")
                 .bind(1, display(procedure))
                 .bind(2, display(module))
                 .bind(3, display(application))
                 .bind(4, name_key(user))
                 .bind(5, display(user))
                 .bind(6, display(topic))
                 .row("recording a support request", "i");
    if (!r)
        return r.error();
    return r->integer(0, 0);
}

// Lists open and closed requests alike, in the order of their ids. The last column is the one that
// may be null, hence its capital letter in the column types.
Result<std::vector<SupportRequest>> PgStore::support_requests() {
    auto r = db_->prepare("SELECT id, requested_at, procedure, module, application, user_name, "
                          "topic, comment, closed_at FROM kesto.support_requests ORDER BY id")
                 .rows("listing support requests", "iittttttI");
    if (!r)
        return r.error();
    std::vector<SupportRequest> list;
    for (int i = 0; i < r->rows(); ++i) {
        SupportRequest q;
        q.id = r->integer(i, 0);
        q.time = std::chrono::system_clock::time_point(std::chrono::seconds(r->integer(i, 1)));
        q.procedure = r->text(i, 2);
        q.module = r->text(i, 3);
        q.application = r->text(i, 4);
        q.user = r->text(i, 5);
        q.topic = r->text(i, 6);
        q.comment = r->text(i, 7);
        // A null closed_at means the request is still open, and q.closed then keeps its initial
        // value. Both times are whole seconds since the epoch.
        if (!r->is_null(i, 8))
            q.closed =
                std::chrono::system_clock::time_point(std::chrono::seconds(r->integer(i, 8)));
        list.push_back(std::move(q));
    }
    return list;
}

Status PgStore::set_support_comment(std::int64_t id, std::string_view comment) {
    auto r = db_->prepare("UPDATE kesto.support_requests SET comment = $2 WHERE id = $1")
                 .bind(1, id)
                 .bind(2, display(comment))
                 .run("storing a support request's comment");
    if (!r)
        return r.error();
    // An UPDATE that matches no row still succeeds, so the count is the only sign of an unknown
    // id. A row that row-level security hides from this login counts as unknown too. Storing the
    // same comment again is no error, since PostgreSQL counts matched rows, not altered ones.
    if (r->changes() == 0)
        return no_support_request(id);
    return {};
}

// Closing twice keeps the first time: with closed_at 1000, a second call at 2000 writes 1000
// again. The row still counts as changed, so the second call succeeds as well. The closing time is
// supplied by this program, not by the server.
Status PgStore::close_support_request(std::int64_t id) {
    auto r = db_->prepare("UPDATE kesto.support_requests SET closed_at = "
                          "coalesce(closed_at, $2) WHERE id = $1")
                 .bind(1, id)
                 .bind(2, seconds_now())
                 .run("closing a support request");
    if (!r)
        return r.error();
    if (r->changes() == 0)
        return no_support_request(id);
    return {};
}

// The script is bound exactly as given, without the display() that the comment passes through.
Status PgStore::set_support_script(std::int64_t id, std::string_view script) {
    auto r = db_->prepare("UPDATE kesto.support_requests SET script = $2 WHERE id = $1")
                 .bind(1, id)
                 .bind(2, script)
                 .run("attaching a script to a support request");
    if (!r)
        return r.error();
    if (r->changes() == 0)
        return no_support_request(id);
    return {};
}

Result<std::string> PgStore::support_script(std::int64_t id) {
    auto r = db_->prepare("SELECT script FROM kesto.support_requests WHERE id = $1")
                 .bind(1, id)
                 .run("reading a support request's script");
    if (!r)
        return r.error();
    // Here no row means no such request, which is told apart from a failed query above.
    if (r->rows() == 0)
        return no_support_request(id);
    return r->text(0, 0);
}

} // namespace rights::detail
