#pragma once
// A server store's location: a libpq connection URI. Pure text, kept in the
// rights store itself (the server backend, pg_plugin.h, is loaded only for
// such a location). Internal to the rights store.

#include "platform/export.h"

#include <string>
#include <string_view>

namespace rights::detail {

// True for a libpq connection URI (postgresql:// or postgres://).
bool is_server_uri(std::string_view location);
// The URI without any password (of its user part or a password= parameter),
// as it may be printed. Exported for the server backend.
KESTO_EXPORT std::string redact_uri(std::string_view uri);

} // namespace rights::detail
