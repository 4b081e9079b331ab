/*
 * Sweeps one folder for leftover temporary files, deleting those that pass a test of the name and
 * then of type, owner and age. The folder is opened once, and listing, examining and unlinking all
 * go through that descriptor, so renaming the folder midway does not redirect a deletion. An entry
 * that cannot be examined or removed is passed over and not counted.
 */
#include "platform/temporaries.h"

#include <cctype>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// The suffix must be the whole rest of the name: with prefix "KESTO.INI." and six random
// characters, "KESTO.INI.aB3xY9-wal" matches only if "-wal" is listed.
bool matches(std::string_view name, const TemporaryPattern& p) {
    if (!name.starts_with(p.prefix) || name.size() < p.prefix.size() + p.random)
        return false;
    std::string_view random = name.substr(p.prefix.size(), p.random);
    for (char c : random)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            return false;
    std::string_view suffix = name.substr(p.prefix.size() + p.random);
    for (auto s : p.suffixes)
        if (suffix == s)
            return true;
    return false;
}

} // namespace

int remove_stale_temporaries(const std::string& folder, const TemporaryPattern& pattern,
                             std::chrono::seconds age) {
    int dir_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir_fd < 0)
        return 0;
    // On success the stream owns dir_fd and closedir() closes it; only after a failure is it
    // closed by hand.
    DIR* dir = ::fdopendir(dir_fd);
    if (!dir) {
        ::close(dir_fd);
        return 0;
    }
    const std::time_t now = std::time(nullptr);
    int removed = 0;
    while (dirent* e = ::readdir(dir)) {
        if (!matches(e->d_name, pattern))
            continue;
        struct stat st {};
        // A file exactly `age` seconds old still stays.
        if (::fstatat(dir_fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::geteuid() || now - st.st_mtime <= age.count())
            continue;
        if (::unlinkat(dir_fd, e->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(dir);
    return removed;
}

} // namespace platform
