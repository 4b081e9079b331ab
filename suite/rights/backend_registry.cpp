/*
 * Turns a store's location into the set of functions that open it and print it. backend_for
 * matches the location's scheme against a constant table and returns the entry found, or the one
 * for files; callers then work through its function pointers. The server functions first ask
 * pg_entries() for the library's entry points, so a failure there is returned before any
 * connection is tried.
 */
#include "suite/rights/backend_registry.h"

#include "suite/rights/pg_plugin.h"
#include "suite/rights/sqlite_store.h"

namespace rights::detail {
namespace {

// --- A SQLite file -------------------------------------------------------------

Result<std::unique_ptr<Backend>> open_file(const std::string& path, Mode mode,
                                           const Options& options) {
    return open_sqlite(path, mode, options);
}

Result<std::unique_ptr<Backend>> open_file_for_sign_in(const std::string& path,
                                                       const Options& options) {
    return open_sqlite(path, Mode::MustExist, options);
}

std::string path_as_is(std::string_view path) {
    return std::string(path);
}

constexpr BackendKind kFile{{"file", true}, open_file, nullptr, open_file_for_sign_in, path_as_is};

// --- A PostgreSQL server, in a library of its own loaded on first use ----------

Result<std::unique_ptr<Backend>> open_server(const std::string& uri, Mode mode,
                                             const Options& options) {
    KESTO_TRY_ASSIGN(auto* pg, pg_entries());
    // No Login is passed here, unlike in open_server_as.
    return pg->open(uri, mode, std::nullopt, options);
}

Result<std::unique_ptr<Backend>> open_server_as(const std::string& uri, std::string_view user,
                                                std::string_view password, const Options& options) {
    // Tested before the library is asked for; whatever kind of error the check gives, the caller
    // gets Denied with its message.
    if (auto s = check_password_text(password); !s)
        return Error{ErrorKind::Denied, s.error().message};
    KESTO_TRY_ASSIGN(auto* pg, pg_entries());
    KESTO_TRY_ASSIGN(auto role, pg->login_role(user));
    return pg->open(uri, Mode::MustExist, Login{role, password}, options);
}

Result<std::unique_ptr<Backend>> open_server_for_sign_in(const std::string& uri,
                                                         const Options& options) {
    KESTO_TRY_ASSIGN(auto* pg, pg_entries());
    return pg->open_for_sign_in(uri, options);
}

// Read by libpq in the backend; without it, nothing but the scheme.
std::string printable_server(std::string_view uri) {
    auto pg = pg_entries();
    return pg ? (*pg)->printable(uri) : std::string(uri.substr(0, uri.find(':'))) + "://";
}

constexpr BackendKind kServer{{"PostgreSQL server", false},
                              open_server,
                              open_server_as,
                              open_server_for_sign_in,
                              printable_server};

// --- The registrations -----------------------------------------------------------

struct Registration {
    std::string_view scheme; // what a location starts with, up to "://"
    const BackendKind* kind;
};
constexpr Registration kRegistrations[] = {
    {"postgresql", &kServer},
    {"postgres", &kServer},
};

} // namespace

const BackendKind& backend_for(std::string_view location) {
    for (const auto& r : kRegistrations)
        if (location.starts_with(r.scheme) && location.substr(r.scheme.size()).starts_with("://"))
            return *r.kind;
    return kFile;
}

} // namespace rights::detail
