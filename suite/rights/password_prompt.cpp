/*
 * Reads one password, byte by byte, into a sodium buffer, either from the controlling terminal
 * with echo off or from a given descriptor. Both ways fill a Password through read_line, and each
 * turns the LineEnd it gets back into a result or an error in its own wording. The terminal way
 * borrows two process-wide things, the terminal's settings and four signal dispositions, and gives
 * both back before it looks at how the line ended.
 */
#include "suite/rights/password_prompt.h"
#include "suite/rights/wording.h"

#include <sodium.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace rights {

using platform::Error;
using platform::ErrorKind;
using platform::Result;

Password::Password() {
    // sodium_init returns 0 the first time and 1 when it was done before; only a negative value is
    // a failure. data_ then stays null, as after a failed sodium_malloc, and usable() tells the
    // caller.
    if (sodium_init() >= 0)
        data_ = static_cast<char*>(sodium_malloc(kCapacity));
}

// The source keeps a null buffer and size 0, so its destructor has nothing to free.
Password::Password(Password&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

Password& Password::operator=(Password&& other) noexcept {
    // Without this test a self-move would free the buffer it is about to take.
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

Password::~Password() {
    release();
}

void Password::release() {
    if (data_) {
        sodium_memzero(data_, kCapacity);
        sodium_free(data_);
    }
    data_ = nullptr;
    size_ = 0;
}

// The 4096th byte still fits and the 4097th is refused. No terminating zero is stored, so the
// bytes mean nothing without size_.
bool Password::push_back(char c) {
    if (!data_ || size_ >= kCapacity)
        return false;
    data_[size_++] = c;
    return true;
}

bool Password::operator==(const Password& other) const {
    // sodium_memcmp takes the same time wherever the bytes differ, but needs equal lengths, hence
    // the size test first. Two empty passwords are equal without touching data_, which may be
    // null.
    return size_ == other.size_ && (size_ == 0 || sodium_memcmp(data_, other.data_, size_) == 0);
}

namespace {

enum class LineEnd { Newline, EndOfInput, Interrupted, Failed, TooLong };

// volatile sig_atomic_t is a type a signal handler may write; 0 means that no signal has come.
volatile std::sig_atomic_t g_signal = 0;

extern "C" void note_signal(int sig) {
    g_signal = sig;
}

// Reads up to a line end, one byte at a time so that nothing after the line
// is taken from the descriptor (and no copy sits in a stdio buffer).
LineEnd read_line(int fd, Password& out, bool stop_on_signal) {
    for (;;) {
        char c = 0;
        auto n = ::read(fd, &c, 1);
        if (n < 0) {
            // A signal that note_signal did not record, such as a window resize with a handler
            // elsewhere, only restarts the read. With stop_on_signal false every EINTR does.
            if (errno == EINTR && !(stop_on_signal && g_signal != 0))
                continue;
            return errno == EINTR ? LineEnd::Interrupted : LineEnd::Failed;
        }
        if (n == 0)
            return LineEnd::EndOfInput;
        if (c == '\n')
            return LineEnd::Newline;
        // Carriage returns are dropped wherever they stand, so "abc\r\n" and "abc\n" give the same
        // password.
        if (c == '\r')
            continue;
        if (!out.push_back(c))
            return LineEnd::TooLong;
    }
}

Error too_long() {
    return Error{ErrorKind::Invalid,
                 tr("the password is longer than %1 bytes", {std::to_string(Password::kCapacity)})};
}

Error no_memory() {
    return Error{ErrorKind::Io, tr("no memory for reading a password")};
}

Result<Password> read_from_terminal(std::string_view prompt) {
    Password password;
    if (!password.usable())
        return no_memory();
    int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return Error{ErrorKind::Io, tr("there is no terminal to ask for the password")};
    termios saved{};
    if (::tcgetattr(fd, &saved) != 0) {
        ::close(fd);
        return Error{ErrorKind::Io, tr("there is no terminal to ask for the password")};
    }

    // Signals that end the program would leave the terminal without echo:
    // catch them while echo is off, restore the terminal, then deliver them.
    constexpr int kSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};
    struct sigaction catcher {};
    catcher.sa_handler = note_signal;
    sigemptyset(&catcher.sa_mask);
    catcher.sa_flags = 0; // no SA_RESTART: read() returns on a signal
    struct sigaction previous[4]{};
    // Cleared before the handlers go in, so that a signal noted during an earlier prompt does not
    // end this one.
    g_signal = 0;
    for (std::size_t i = 0; i < 4; ++i)
        ::sigaction(kSignals[i], &catcher, &previous[i]);

    // The handlers are already in place when echo goes off. TCSAFLUSH discards unread input both
    // times: what was typed before the prompt, and afterwards the rest of a line that was too
    // long.
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ICANON;
    (void)!::write(fd, prompt.data(), prompt.size());
    ::tcsetattr(fd, TCSAFLUSH, &quiet);

    auto end = read_line(fd, password, true);

    ::tcsetattr(fd, TCSAFLUSH, &saved);
    (void)!::write(fd, "\n", 1); // the line end the user typed was not echoed
    ::close(fd);
    for (std::size_t i = 0; i < 4; ++i)
        ::sigaction(kSignals[i], &previous[i], nullptr);
    // Raised only after the old dispositions are back, so the signal has its usual effect. If that
    // effect does not end the program, the caller gets an error, even when a whole line had been
    // read.
    if (g_signal != 0) {
        int sig = g_signal;
        g_signal = 0;
        ::raise(sig);
        return Error{ErrorKind::Invalid, tr("reading the password was interrupted")};
    }

    switch (end) {
    case LineEnd::TooLong:
        return too_long();
    case LineEnd::Failed:
    case LineEnd::Interrupted:
        return Error{ErrorKind::Io, tr("the password could not be read from the terminal")};
    // End of input after some characters counts as a line end. An empty line is no error here: it
    // gives an empty Password.
    case LineEnd::EndOfInput:
        if (password.empty())
            return Error{ErrorKind::EndOfInput, tr("no password was typed")};
        [[fallthrough]];
    case LineEnd::Newline:
        break;
    }
    return password;
}

} // namespace

Result<Password> read_password_line(int fd) {
    Password password;
    if (!password.usable())
        return no_memory();
    auto end = read_line(fd, password, false);
    switch (end) {
    case LineEnd::TooLong:
        return too_long();
    case LineEnd::Failed:
    case LineEnd::Interrupted:
        // errno is still the one read() left, so no call that could change it belongs between
        // read_line and this message.
        return Error{ErrorKind::Io,
                     tr("the password could not be read: %1", {std::strerror(errno)})};
    case LineEnd::EndOfInput:
        if (password.empty())
            return Error{ErrorKind::EndOfInput, tr("no password on standard input")};
        [[fallthrough]];
    case LineEnd::Newline:
        break;
    }
    return password;
}

Result<Password> read_password(PasswordSource source, std::string_view prompt) {
    if (source == PasswordSource::Stdin)
        return read_password_line(STDIN_FILENO);
    return read_from_terminal(prompt);
}

} // namespace rights
