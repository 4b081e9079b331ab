#include "suite/rights/file_backup.h"
#include "suite/rights/database.h"
#include "suite/rights/schema.h"
#include "suite/rights/wording.h"

#include <sqlite3.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace rights {

using platform::Error;
using platform::ErrorKind;
using platform::Result;
using platform::Status;

namespace {

using detail::Database;

int busy_ms(const Options& options) {
    auto ms = options.busy_timeout.count();
    return ms < 0 ? 0 : ms > 3600 * 1000 ? 3600 * 1000 : static_cast<int>(ms);
}

std::string folder_of(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

Error system_error(const char* text, const std::string& path) {
    return Error{ErrorKind::Io, tr(text, {path, std::strerror(errno)})};
}

// The file at PATH, made beside it with mode 0600; "" with errno on failure.
std::string make_beside(const std::string& path, const char* what) {
    std::string file = path + what + "XXXXXX";
    int fd = ::mkostemp(file.data(), O_CLOEXEC);
    if (fd < 0)
        return "";
    ::close(fd);
    return file;
}

void discard(const std::string& file) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        ::unlink((file + suffix).c_str());
}

// Copies every page of FROM into TO in steps, waiting while another
// program writes, up to the busy timeout between steps.
Status copy_pages(sqlite3* from, sqlite3* to, const std::string& described, int wait_ms) {
    sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
    if (!backup)
        return Error{ErrorKind::Io, tr("cannot copy %1 (%2)", {described, sqlite3_errmsg(to)})};
    int rc;
    auto waited_until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    while ((rc = sqlite3_backup_step(backup, 256)) == SQLITE_OK || rc == SQLITE_BUSY ||
           rc == SQLITE_LOCKED) {
        if (rc == SQLITE_OK) {
            waited_until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
            continue;
        }
        if (std::chrono::steady_clock::now() >= waited_until)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE)
        return Error{(rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED ? ErrorKind::Locked
                                                                                : ErrorKind::Io,
                     tr("cannot copy %1 (%2)", {described, sqlite3_errstr(rc)})};
    return {};
}

// A sound store of this program at PATH, read-only: ours, no newer than this
// program, and passing SQLite's thorough integrity check.
Status check_copy(const std::string& path, int wait_ms) {
    auto db = Database::open(path, wait_ms, true);
    if (!db)
        return db.error();
    if (auto s = detail::prepare_schema(**db, false); !s)
        return s;
    return detail::check_file_integrity(**db, true);
}

// Opens the file as sqlite3 itself would, for the backup's other end.
Result<sqlite3*> open_plain(const std::string& path) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_close(db);
        return Error{ErrorKind::Io, tr("cannot open %1 (%2)", {path, sqlite3_errstr(rc)})};
    }
    return db;
}

// Makes a checked copy of FROM (an open store) at a new file beside NEAR
// named with WHAT; returns that file.
Result<std::string> checked_copy(sqlite3* from, const std::string& described,
                                 const std::string& near, const char* what, int wait_ms) {
    std::string file = make_beside(near, what);
    if (file.empty())
        return system_error(N_("cannot create a file beside %1: %2"), near);
    auto to = open_plain(file);
    if (!to) {
        discard(file);
        return to.error();
    }
    auto copied = copy_pages(from, *to, described, wait_ms);
    // The copy is one file: its WAL folded in, and on the disk.
    if (copied)
        sqlite3_wal_checkpoint_v2(*to, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    sqlite3_close(*to);
    if (copied)
        copied = check_copy(file, wait_ms);
    if (copied) {
        int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::fsync(fd) != 0)
            copied = system_error(N_("cannot write %1: %2"), file);
        if (fd >= 0)
            ::close(fd);
    }
    if (!copied) {
        discard(file);
        return copied.error();
    }
    return file;
}

bool same_file(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// The folder's entries on the disk, after a rename into it.
void sync_folder(const std::string& path) {
    int fd = ::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// True while another program has the store open: every connection to a
// store in WAL mode holds a read lock on the shared-memory file's DMS byte.
bool open_elsewhere(const std::string& store) {
    int fd = ::open((store + "-shm").c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 128; // SQLite's UNIX_SHM_DMS
    lock.l_len = 1;
    bool held = ::fcntl(fd, F_GETLK, &lock) != 0 || lock.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

} // namespace

Status backup_file_store(const std::string& store, const std::string& target,
                         const Options& options) {
    if (target.empty())
        return Error{ErrorKind::Invalid, tr("no file was given for the backup")};
    if (same_file(store, target))
        return Error{ErrorKind::Invalid,
                     tr("the backup cannot be written over the rights store %1 itself", {store})};
    // The store as every program opens it, so that it is known to be one.
    auto source = RightsStore::open_store(store, Mode::MustExist, options);
    if (!source)
        return source.error();
    auto db = Database::open(store, busy_ms(options), false);
    if (!db)
        return db.error();
    auto copy = checked_copy((*db)->handle(), store, target, ".new-", busy_ms(options));
    if (!copy)
        return copy.error();
    if (::rename(copy->c_str(), target.c_str()) != 0) {
        auto e = system_error(N_("cannot put the backup at %1: %2"), target);
        discard(*copy);
        return e;
    }
    sync_folder(target);
    return {};
}

Result<std::string> restore_file_store(const std::string& backup, const std::string& store,
                                       const Options& options) {
    const int wait_ms = busy_ms(options);
    if (same_file(store, backup))
        return Error{ErrorKind::Invalid, tr("the backup %1 is the rights store itself", {backup})};
    if (auto s = check_copy(backup, wait_ms); !s)
        return Error{s.error().kind, tr("the backup is not usable: %1", {s.error().message})};
    // The store is taken for this program alone (an exclusive lock on the
    // file, kept until the end; the WAL indexed in this program's memory):
    // no other program may read or write it meanwhile.
    auto db = Database::open(store, wait_ms, false);
    if (!db)
        return db.error();
    sqlite3* handle = (*db)->handle();
    if (auto s = (*db)->exec("PRAGMA locking_mode = EXCLUSIVE"); !s)
        return s.error();
    if (auto s = detail::prepare_schema(**db, false); !s)
        return s.error();
    auto in_use = Error{ErrorKind::WrongState,
                        tr("a program has the rights store %1 open; close the programs that use "
                           "it (kesto-host on every workstation) and restore again",
                           {store})};
    sqlite3_busy_timeout(handle, 0);
    if (auto s = (*db)->exec("BEGIN EXCLUSIVE"); !s)
        return s.error().kind == ErrorKind::Locked ? in_use : s.error();
    if (auto s = (*db)->exec("COMMIT"); !s)
        return s.error();
    if (open_elsewhere(store))
        return in_use;
    auto aside = checked_copy(handle, store, store, ".before-restore-", wait_ms);
    if (!aside)
        return aside.error();
    sync_folder(*aside);
    auto from = open_plain(backup);
    if (!from)
        return from.error();
    auto restored = copy_pages(*from, handle, backup, wait_ms);
    sqlite3_close(*from);
    if (!restored)
        return restored.error();
    sqlite3_wal_checkpoint_v2(handle, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    return *aside;
}

} // namespace rights
