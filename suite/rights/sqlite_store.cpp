#include "suite/rights/sqlite_store.h"
#include "suite/rights/wording.h"

#include "suite/rights/schema.h"

#include "platform/regular_file.h"

#include <algorithm>
#include <cstdio>
#include <sodium.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rights::detail {

namespace {

std::string folder_of(const std::string& path) {
    return path.find('/') == std::string::npos
               ? std::string(".")
               : path.substr(0, std::max<std::size_t>(path.rfind('/'), 1));
}

// The store and its folder are the user's alone, as the password file is:
// nobody else may read the hashes, nor write the file or put files (a
// planted -wal) beside it.
Status check_private(const std::string& path, const struct stat& st) {
    char mode[8];
    if (st.st_mode & 077) {
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        return Error{ErrorKind::Denied,
                     tr("the rights store %1 may be read or written by others (mode %2): make it "
                        "the owner's only (chmod 600) or use another store",
                        {path, mode})};
    }
    std::string folder = folder_of(path);
    struct stat fst {};
    if (::stat(folder.c_str(), &fst) != 0)
        return Error{ErrorKind::Io,
                     tr("cannot read the folder %1: %2", {folder, std::strerror(errno)})};
    if ((fst.st_uid != ::geteuid() && fst.st_uid != 0) || (fst.st_mode & 022)) {
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(fst.st_mode & 07777));
        return Error{ErrorKind::Denied,
                     fst.st_mode & 022
                         ? tr("the rights store's folder %1 may be written by others (mode %2): "
                              "keep the store in a folder of your own (chmod 700)",
                              {folder, mode})
                         : tr("the rights store's folder %1 belongs to another user: keep the "
                              "store in a folder of your own (chmod 700)",
                              {folder})};
    }
    return {};
}

// The account this program runs as, which the history names for the changes
// of a program that signs nobody in.
std::string account_name() {
    struct passwd pw {};
    struct passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(::geteuid(), &pw, buffer, sizeof buffer, &found) == 0 && found)
        return found->pw_name;
    return std::to_string(::geteuid());
}

} // namespace

Result<std::unique_ptr<Backend>> open_sqlite(const std::string& path, Mode mode,
                                             const Options& options) {
    if (sodium_init() < 0)
        return Error{ErrorKind::Io, tr("libsodium could not be initialised")};
    if (path.empty())
        return Error{ErrorKind::Invalid, tr("no path was given for the rights store")};
    if (mode == Mode::CreateIfMissing) {
        // Created here rather than by SQLite so that it is 0600 from the first
        // moment; SQLite gives its WAL and shared-memory files the same mode.
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0)
            ::close(fd);
        else if (errno != EEXIST)
            return Error{ErrorKind::Io,
                         tr("cannot create the rights store %1: %2", {path, std::strerror(errno)})};
    }
    // The store is the user's own regular file, never a link to one elsewhere
    // (nor a FIFO, which would block the open).
    struct stat opened {};
    {
        auto file = platform::open_regular_file(path, O_RDONLY, {SIZE_MAX});
        if (!file) {
            if (file.error().kind == ErrorKind::NotFound)
                return Error{
                    ErrorKind::Io,
                    tr("there is no rights store at %1: kesto-admin init makes one", {path})};
            return Error{ErrorKind::Io, tr("the rights store: %1", {file.error().message})};
        }
        ::fstat(file->get(), &opened);
        // Closed before SQLite opens the file: closing any descriptor of it
        // would drop the locks SQLite holds on it.
    }

    // A store that cannot be written here (a read-only file, folder or
    // mount) is opened read-only: it can still be read for sign-in.
    std::string folder = folder_of(path);
    const bool read_only = mode == Mode::MustExist && (::access(path.c_str(), W_OK) != 0 ||
                                                       ::access(folder.c_str(), W_OK) != 0);
    auto busy = options.busy_timeout.count();
    const int busy_ms = busy < 0 ? 0 : busy > INT32_MAX ? INT32_MAX : int(busy);
    auto db = Database::open(path, busy_ms, read_only);
    if (!db)
        return db.error();
    if (auto s = prepare_schema(**db, mode == Mode::CreateIfMissing); !s) {
        // A full disk leaves no room to set up the shared memory for
        // writing; read-only the store can still be read for sign-in: the
        // file alone when no WAL is left, else with the WAL indexed in memory.
        if (read_only || mode != Mode::MustExist || !(*db)->out_of_space())
            return s.error();
        // Closed first: SQLite shares the shared memory between the
        // connections of one process, and this one set it up for writing.
        db = Error{ErrorKind::Io, {}};
        db = Database::open(path, busy_ms, true);
        if (!db)
            return db.error();
        if (auto again = prepare_schema(**db, false); !again)
            return s.error();
    }
    // A file that is no store was reported above as what it is.
    KESTO_TRY(check_private(path, opened));
    if (!(*db)->read_only())
        (*db)->limit_wal();
    (*db)->set_actor(account_name(), "os");
    if (!(*db)->read_only())
        KESTO_TRY((*db)->record_actor());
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
    bool no_room = !result && db_->out_of_space();
    if (!result && db_->in_transaction())
        (void)db_->exec("ROLLBACK");
    // A write that failed for want of space may have grown the WAL: it is
    // copied into the file and emptied, as far as the room left allows.
    if (no_room)
        db_->checkpoint();
    return result;
}

Status SqliteStore::check_integrity() {
    Lock lock(db_->mutex());
    if (auto s = check_file_integrity(*db_, true); !s)
        return s;
    // Sound pages can still hold a schema that is not ours: a column
    // renamed, a table or index changed by hand.
    auto differences = schema_differences(*db_);
    if (!differences)
        return differences.error();
    if (differences->empty())
        return {};
    std::string all;
    for (const auto& d : *differences)
        all += (all.empty() ? "" : "; ") + d;
    return Error{ErrorKind::Corrupt, tr("the rights store %1 does not have the schema this program "
                                        "expects: %2",
                                        {db_->path(), all})};
}

} // namespace rights::detail
