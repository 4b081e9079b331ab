/*
 * Opens files under type, owner and size rules and reads them whole into a string.
 * open_regular_file wraps the descriptor at once, so an error return after a failed check also
 * closes it. read_regular_file opens through it, then counts the bytes itself, because the size
 * seen at the open can be out of date by the time the data arrives.
 */
#include "platform/regular_file.h"

#include "platform/language.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    // Without this test a self-move would close the descriptor and then keep its dead number.
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0)
        ::close(fd_);
}

int FileDescriptor::release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

Result<FileDescriptor> open_regular_file(const std::string& path, int flags, const FileRules& rules,
                                         mode_t mode) {
    FileDescriptor fd(::open(
        path.c_str(), (flags & ~O_TRUNC) | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode));
    if (!fd) {
        // Saved first, since building the message may change errno.
        int err = errno;
        if (err == ENOENT)
            return Error{ErrorKind::NotFound, text("there is no file %1", {path})};
        // ELOOP: the last component is a link; ENXIO: a FIFO nobody reads.
        if (err == ELOOP || err == ENXIO)
            return Error{ErrorKind::Invalid, text("%1 is not a regular file", {path})};
        return Error{ErrorKind::Io, text("cannot open %1: %2", {path, std::strerror(err)})};
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return Error{ErrorKind::Io, text("cannot examine %1: %2", {path, std::strerror(errno)})};
    if (!S_ISREG(st.st_mode))
        return Error{ErrorKind::Invalid, text("%1 is not a regular file", {path})};
    if (st.st_uid != ::geteuid() && !(rules.owner == FileOwner::UserOrRoot && st.st_uid == 0))
        return Error{ErrorKind::Invalid, text("%1 belongs to another user", {path})};
    if (static_cast<std::size_t>(st.st_size) > rules.max_bytes)
        return Error{ErrorKind::Corrupt,
                     text("%1 is larger than %2 bytes", {path, std::to_string(rules.max_bytes)})};
    return fd;
}

Result<std::string> read_regular_file(const std::string& path, const FileRules& rules) {
    auto fd = open_regular_file(path, O_RDONLY, rules);
    if (!fd)
        return fd.error();
    // Read into the string itself: readers run on threads with small stacks.
    // One byte past the cap tells a file that grew beyond it.
    const std::size_t limit = rules.max_bytes == SIZE_MAX ? SIZE_MAX : rules.max_bytes + 1;
    std::string data;
    for (;;) {
        const std::size_t had = data.size();
        // Doubles the string from 4096 bytes up to the limit. With a cap of 10000 and full reads
        // it asks for 4096, 4096, then 1809, which makes 10001 and is refused. Below the cap at
        // least one byte is asked for, so a read of 0 means the end of the file.
        const std::size_t want = std::min(std::max<std::size_t>(had, 4096), limit - had);
        data.resize(had + want);
        ssize_t n = ::read(fd->get(), data.data() + had, want);
        // Cuts off the unfilled part; after a failed read the old length returns, so a retry on
        // EINTR continues at the same place.
        data.resize(had + (n > 0 ? static_cast<std::size_t>(n) : 0));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Error{ErrorKind::Io, text("cannot read %1: %2", {path, std::strerror(errno)})};
        if (data.size() > rules.max_bytes)
            return Error{ErrorKind::Corrupt,
                         text("%1 is larger than %2 bytes", {path, std::to_string(rules.max_bytes)})};
        if (n == 0)
            return data;
    }
}

} // namespace platform
