#include "suite/rights/sqlite_store.h"

#include "suite/rights/schema.h"

#include "platform/regular_file.h"

#include <sodium.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rights::detail {

Result<std::unique_ptr<Backend>> open_sqlite(const std::string& path, Mode mode,
                                             const Options& options) {
    if (sodium_init() < 0)
        return Error{ErrorKind::Io, "libsodium could not be initialised"};
    if (path.empty())
        return Error{ErrorKind::Invalid, "no path was given for the rights store"};
    if (mode == Mode::CreateIfMissing) {
        // Created here rather than by SQLite so that it is 0600 from the first
        // moment; SQLite gives its WAL and shared-memory files the same mode.
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0)
            ::close(fd);
        else if (errno != EEXIST)
            return Error{ErrorKind::Io,
                         "cannot create the rights store " + path + ": " + std::strerror(errno)};
    }
    // The store is the user's own regular file, never a link to one elsewhere
    // (nor a FIFO, which would block the open).
    if (auto file = platform::open_regular_file(path, O_RDONLY, {SIZE_MAX}); !file) {
        if (file.error().kind == ErrorKind::NotFound)
            return Error{ErrorKind::Io,
                         "there is no rights store at " + path + " (create it with init)"};
        return Error{ErrorKind::Io, "the rights store: " + file.error().message};
    }

    auto busy = options.busy_timeout.count();
    auto db = Database::open(path, busy < 0 ? 0 : busy > INT32_MAX ? INT32_MAX : int(busy));
    if (!db)
        return db.error();
    if (auto s = prepare_schema(**db, mode == Mode::CreateIfMissing); !s)
        return s.error();
    return std::unique_ptr<Backend>(std::make_unique<SqliteStore>(std::move(*db)));
}

Status SqliteStore::transaction(const std::function<Status()>& body) {
    Lock lock(db_->mutex());
    if (db_->in_transaction())
        return body();
    if (auto s = db_->exec("BEGIN IMMEDIATE"); !s)
        return s;
    auto result = body();
    if (result) {
        if (auto s = db_->exec("COMMIT"); !s)
            result = s;
    }
    if (!result && db_->in_transaction())
        (void)db_->exec("ROLLBACK");
    return result;
}

Status SqliteStore::check_integrity() {
    Lock lock(db_->mutex());
    return check_file_integrity(*db_, true);
}

} // namespace rights::detail
