#pragma once
// Opening the files the programs read and write (settings and their lock,
// the rights store, icons, password files, the journal) so that a file
// someone planted cannot redirect, block or swamp them: the last component of
// the path is never followed as a link, a FIFO or a device never blocks the
// open, the checks are made on the very file opened (fstat), and reading
// stops at a size cap.

#include "platform/export.h"
#include "platform/result.h"

#include <cstddef>
#include <string>
#include <sys/types.h>

namespace platform {

// A file descriptor that closes itself; move-only.
class KESTO_EXPORT FileDescriptor {
  public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor();

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release();

  private:
    int fd_ = -1;
};

// Who may own a file that is opened.
enum class FileOwner {
    User,       // this process's user only (the user's own files)
    UserOrRoot, // also root (files installed with the programs)
};

struct FileRules {
    std::size_t max_bytes; // a larger file is refused
    FileOwner owner = FileOwner::User;
};

// The size caps of the files the programs read.
inline constexpr std::size_t kMaxSettingsBytes = 1 << 20;
inline constexpr std::size_t kMaxIconBytes = 1 << 20;
inline constexpr std::size_t kMaxPasswordFileBytes = 64 << 10;

// Opens `path` with `flags` (O_RDONLY, O_RDWR or O_WRONLY, with O_CREAT,
// O_APPEND as needed; never O_TRUNC, which would act before the checks) and
// O_NOFOLLOW, O_NONBLOCK, O_NOCTTY and O_CLOEXEC added; a created file gets
// `mode`. The file opened must be a regular file of the owner the rules allow
// and no larger than their cap. Errors: NotFound (no such file), Invalid (a
// link, a FIFO, a device or a folder; another owner), Corrupt (too large), Io.
KESTO_EXPORT Result<FileDescriptor> open_regular_file(const std::string& path, int flags,
                                                      const FileRules& rules, mode_t mode = 0600);

// The whole content of a file opened as above for reading; Corrupt when it
// holds more than the cap (also when it grew after it was opened).
KESTO_EXPORT Result<std::string> read_regular_file(const std::string& path, const FileRules& rules);

} // namespace platform
