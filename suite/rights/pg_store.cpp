/*
 * Opens PostgreSQL connections and turns them into rights stores, under a given login or under the
 * sign-in role. Both ways bring the timeouts into range, connect, have the schema checked and only
 * then move the connection into a PgStore, so a failure on the way yields an error and no store.
 * Transactions pass straight to the connection, and a request for an integrity check is always
 * refused.
 */
#include "suite/rights/pg_store.h"
#include "suite/rights/wording.h"

#include <algorithm>

namespace rights::detail {

namespace {

ConnectOptions connect_options(const Options& options) {
    ConnectOptions connect;
    // Clamping in 64 bits comes before the cast, so a huge count cannot overflow int: 0 becomes 1
    // and 7200 becomes 3600. The floor of 1 matters because libpq and PostgreSQL take a timeout of
    // 0 as no limit.
    connect.connect_timeout_s =
        static_cast<int>(std::clamp<std::int64_t>(options.connect_timeout.count(), 1, 3600));
    connect.statement_timeout_ms = static_cast<int>(
        std::clamp<std::int64_t>(options.statement_timeout.count(), 1, 3600 * 1000));
    return connect;
}

} // namespace

Result<std::unique_ptr<Backend>> open_pg(const std::string& uri, Mode mode,
                                         const std::optional<Login>& login,
                                         const Options& options) {
    auto db = Connection::connect(uri, login, connect_options(options));
    if (!db)
        return db.error();
    // Only CreateIfMissing may make the schema; in any other mode a missing one is an error.
    KESTO_TRY(prepare_pg_schema(**db, mode == Mode::CreateIfMissing));
    return std::unique_ptr<Backend>(std::make_unique<PgStore>(std::move(*db)));
}

Result<std::unique_ptr<Backend>> open_pg_for_sign_in(const std::string& uri,
                                                     const Options& options) {
    auto db = Connection::connect(uri, Login{kSignInRole, {}}, connect_options(options));
    // Only a refused login gets the advice on passwords; other failures keep their own error
    // below.
    if (!db && db.error().kind == ErrorKind::Denied)
        return Error{ErrorKind::Io,
                     tr("%1; give the sign-in role %2 a password in this computer's libpq "
                        "password file (~/.pgpass) or let it in through pg_hba.conf",
                        {db.error().message, kSignInRole})};
    if (!db)
        return db.error();
    // The role may read the store's version only from the version that has it.
    if (auto s = prepare_pg_schema(**db, false); !s)
        return s.error().kind == ErrorKind::Denied
                   ? Error{ErrorKind::NotAStore,
                           tr("the rights store %1 counts no sign-ins yet: its owner brings it up "
                              "to date by running kesto-admin init once",
                              {printable_uri(uri)})}
                   : s.error();
    return std::unique_ptr<Backend>(std::make_unique<PgStore>(std::move(*db)));
}

Status PgStore::transaction(const std::function<Status()>& body) {
    return db_->transaction(body);
}

// A server keeps its own storage sound and reports a damaged page itself.
Status PgStore::check_integrity() {
    return Error{ErrorKind::Invalid,
                 tr("the rights store %1 is kept by its server, which checks its own storage; "
                    "check reads a store file",
                    {location()})};
}

} // namespace rights::detail
