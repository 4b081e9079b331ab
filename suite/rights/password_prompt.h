#pragma once
// Reading a password from the person at the terminal or from standard input,
// for the sign-in and for the rights store's admin tool. A password is never
// taken from a command line, never echoed, and wiped from memory when done.

#include "platform/export.h"
#include "platform/result.h"

#include <cstddef>
#include <string_view>

namespace rights {

// A password in memory: one buffer from sodium_malloc (kept out of swap where
// the system allows it), wiped with sodium_memzero when the Password goes.
class KESTO_EXPORT Password {
  public:
    static constexpr std::size_t kCapacity = 4096;

    Password();
    Password(Password&& other) noexcept;
    Password& operator=(Password&& other) noexcept;
    Password(const Password&) = delete;
    Password& operator=(const Password&) = delete;
    ~Password();

    std::string_view view() const { return {data_, size_}; }
    bool empty() const { return size_ == 0; }
    // False when no secure buffer could be had (out of memory).
    bool usable() const { return data_ != nullptr; }
    bool operator==(const Password& other) const;

    // Appends one byte; false when the buffer is full.
    bool push_back(char c);

  private:
    void release();

    char* data_ = nullptr;
    std::size_t size_ = 0;
};

enum class PasswordSource {
    Terminal, // the controlling terminal, /dev/tty, with echo off
    Stdin,    // one line of standard input, no prompt
};

// Reads one password, without its line end. From the terminal the prompt is
// written there and echo is switched off for the line and restored after it,
// also when a signal (Ctrl-C) interrupts the reading; the signal is then
// delivered as usual. Fails when there is no terminal, at end of input before
// any character, or for a line longer than Password::kCapacity bytes.
KESTO_EXPORT platform::Result<Password> read_password(PasswordSource source,
                                                      std::string_view prompt = "Password: ");

// One line of FD as a password (what the Stdin source does on descriptor 0).
KESTO_EXPORT platform::Result<Password> read_password_line(int fd);

} // namespace rights
