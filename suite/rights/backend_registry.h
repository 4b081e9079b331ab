#pragma once
// The kinds of store and the URI schemes that name them, as SQLite finds a
// VFS by its name: each backend registers its schemes in one table
// (backend_registry.cpp) and RightsStore looks a location's kind up once,
// instead of asking which backend it has. A location without a registered
// scheme is a file's path. Internal to the rights store.

#include "suite/rights/backend.h"

#include <memory>
#include <string>
#include <string_view>

namespace rights::detail {

struct BackendKind {
    StoreKind kind;
    Result<std::unique_ptr<Backend>> (*open)(const std::string& location, Mode mode,
                                             const Options& options);
    // For a store that checks a password by connecting as the user: that
    // connection, or Denied. nullptr: the password is checked against the
    // store's own record (Backend::authenticate).
    Result<std::unique_ptr<Backend>> (*open_as)(const std::string& location, std::string_view user,
                                                std::string_view password, const Options& options);
    // The store through which users sign in (RightsStore::open_for_sign_in).
    Result<std::unique_ptr<Backend>> (*open_for_sign_in)(const std::string& location,
                                                         const Options& options);
    // The location as it may be printed.
    std::string (*printable)(std::string_view location);
};

// The kind of store LOCATION names.
const BackendKind& backend_for(std::string_view location);

} // namespace rights::detail
