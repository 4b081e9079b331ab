#pragma once
// Result<T> and Status: what a fallible operation gives back, a value or an
// Error that says what kind of failure it was. The kind is a value a caller
// switches on (to tell "not found" from "the store is locked", or the end of
// the input from a read that failed); the message is for the person and is
// never matched to learn the kind.

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace platform {

enum class ErrorKind {
    NotFound,   // no such user, rule, setting, file or name
    Exists,     // it is already there
    Invalid,    // a name, value, argument or line that is not accepted
    WrongState, // cannot be done now (no window open, one already open)
    EndOfInput, // the input ended before what was asked for
    TimedOut,   // what was waited for did not happen in time
    Locked,     // another program held the file longer than the busy timeout
    Corrupt,    // not a database, or it fails its integrity check
    NotAStore,  // a database, but not one of this program's stores
    TooNew,     // a format version newer than this program knows
    Io,         // the file could not be created, opened, read or written
    Denied,     // the store (a database server) does not let this user do it
};

struct Error {
    ErrorKind kind;
    std::string message;
};

template <class T> class [[nodiscard]] Result {
  public:
    Result(T value) : value_(std::move(value)) {}
    Result(Error error) : value_(std::move(error)) {}

    bool ok() const { return value_.index() == 0; }
    explicit operator bool() const { return ok(); }

    // Only when ok().
    T& value() & { return std::get<0>(value_); }
    const T& value() const& { return std::get<0>(value_); }
    T&& value() && { return std::get<0>(std::move(value_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }

    // Only when !ok().
    const Error& error() const { return std::get<1>(value_); }

  private:
    std::variant<T, Error> value_;
};

template <> class [[nodiscard]] Result<void> {
  public:
    Result() = default;
    Result(Error error) : error_(std::move(error)) {}

    bool ok() const { return !error_; }
    explicit operator bool() const { return ok(); }
    // Only when !ok().
    const Error& error() const { return *error_; }

  private:
    std::optional<Error> error_;
};

using Status = Result<void>;

} // namespace platform

// KESTO_TRY(expr): when EXPR (a Status or a Result) failed, returns its error
// from the function at once, as abseil's RETURN_IF_ERROR does.
#define KESTO_TRY(expr)                                                                            \
    do {                                                                                           \
        if (auto kesto_try_ = (expr); !kesto_try_)                                                 \
            return kesto_try_.error();                                                             \
    } while (false)

// KESTO_TRY_ASSIGN(lhs, expr): the value of EXPR (a Result) into LHS (a
// declaration such as `auto x` or a variable), or its error returned from the
// function, as abseil's ASSIGN_OR_RETURN.
#define KESTO_TRY_ASSIGN(lhs, expr) KESTO_TRY_ASSIGN_(KESTO_TRY_NAME_(__LINE__), lhs, expr)
#define KESTO_TRY_ASSIGN_(result, lhs, expr)                                                       \
    auto result = (expr);                                                                          \
    if (!result)                                                                                   \
        return result.error();                                                                     \
    lhs = std::move(result).value()
#define KESTO_TRY_NAME_(line) KESTO_TRY_CONCAT_(kesto_try_, line)
#define KESTO_TRY_CONCAT_(a, b) a##b
