#pragma once
// The rights store on a PostgreSQL server lives in a library of its own,
// librights_store_pg.so, linked against libpq; the rights store loads it
// (pg_loader.cpp) the first time a location is a server URI, so that a
// program on a store file never maps libpq and what libpq pulls in. The
// library exports one C entry, which hands out its entry points; the two are
// built and installed together, side by side. Internal to the rights store.

#include "suite/rights/backend.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace rights::detail {

// Who connects: the URI's user (or libpq's default and ~/.pgpass), or a
// login role with the password the user typed.
struct Login {
    std::string role;
    std::string_view password;
};

struct PgEntries {
    // Connects to the server of uri, as login when given, and checks (or
    // makes) the schema.
    Result<std::unique_ptr<Backend>> (*open)(const std::string& uri, Mode mode,
                                             const std::optional<Login>& login,
                                             const Options& options);
    // Connects to the server of uri as the sign-in role, which may only
    // count tries (RightsStore::open_for_sign_in).
    Result<std::unique_ptr<Backend>> (*open_for_sign_in)(const std::string& uri,
                                                         const Options& options);
    // The login role of a suite user: the user's name key. Invalid when the
    // key is longer than the server's 63 bytes.
    Result<std::string> (*login_role)(std::string_view name);
    // The location as it may be printed (pg_uri.h).
    std::string (*printable)(std::string_view uri);
};

// The server backend's entry points, its library loaded on the first call.
// Io, naming the library, when it cannot be loaded.
Result<const PgEntries*> pg_entries();

} // namespace rights::detail

// The C entry of librights_store_pg.so.
extern "C" KESTO_EXPORT const rights::detail::PgEntries* kesto_rights_pg_entries();
