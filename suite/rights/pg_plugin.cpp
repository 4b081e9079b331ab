/*
 * Hands the loader a static table of the server backend's functions, listed in the field order of
 * PgEntries.
 */
#include "suite/rights/pg_plugin.h"
#include "suite/rights/pg_store.h"
#include "suite/rights/pg_uri.h"

const rights::detail::PgEntries* kesto_rights_pg_entries() {
    using namespace rights::detail;
    static constexpr PgEntries entries{open_pg, open_pg_for_sign_in, login_role,
                                         printable_uri};
    return &entries;
}
