#pragma once
// Result<T> and Status: what a rights-store operation gives back, a value or
// an Error that says what kind of failure it was, so a caller (the admin tool,
// the access-control module) can tell "not found" from "the store is locked".

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace rights {

enum class ErrorKind {
    NotFound,  // no such user, rule or setting
    Exists,    // the user is already there
    Invalid,   // a name, value or password the store does not accept
    Locked,    // another program held the store longer than the busy timeout
    Corrupt,   // not a SQLite database, or it fails its integrity check
    NotAStore, // a SQLite database, but not a rights store
    TooNew,    // a schema version newer than this program knows
    Io,        // the file could not be created, opened, read or written
};

struct Error {
    ErrorKind kind;
    std::string message;
};

// True for the failures of the store itself, as opposed to a refused request.
inline bool is_store_failure(ErrorKind kind) {
    switch (kind) {
    case ErrorKind::NotFound:
    case ErrorKind::Exists:
    case ErrorKind::Invalid:
        return false;
    default:
        return true;
    }
}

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
    const Error& error() const { return *error_; }

  private:
    std::optional<Error> error_;
};

using Status = Result<void>;

} // namespace rights
