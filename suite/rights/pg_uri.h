#pragma once
// A server store's location as it may be printed: read with libpq's own
// parser, so that a key is a secret exactly when libpq takes it for one,
// however it is spelt. Internal to the server backend.

#include <string>
#include <string_view>

namespace rights::detail {

// URI (postgresql:// or postgres://) as libpq reads it, without the values libpq shows only as stars (password,
// sslpassword), rebuilt as a URI of the same scheme. Of a location libpq
// cannot read, only the parts it reads on their own are kept (the URI's
// base, its user without the password, each query parameter alone), so no
// malformed value is ever echoed.
std::string printable_uri(std::string_view uri);

} // namespace rights::detail
