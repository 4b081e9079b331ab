/*
 * Tells a server location by its URI prefix and makes a printable copy of one. The copy takes the
 * part before '?' with its password cut out, then appends the query parameters that are kept.
 */
#include "suite/rights/server_uri.h"

#include <algorithm>

namespace rights::detail {

bool is_server_uri(std::string_view location) {
    return location.rfind("postgresql://", 0) == 0 || location.rfind("postgres://", 0) == 0;
}

std::string redact_uri(std::string_view uri) {
    std::string out(uri.substr(0, uri.find('?')));
    // user:password@host -> user@host
    if (auto scheme = out.find("://"); scheme != std::string::npos) {
        auto start = scheme + 3;
        auto end = std::min(out.find('/', start), out.size());
        // Searching backwards finds the last '@' before the path, so a password that itself
        // contains '@' is cut whole.
        auto at = out.rfind('@', end);
        if (at != std::string::npos && at >= start)
            if (auto colon = out.find(':', start); colon < at)
                out.erase(colon, at - colon);
    }
    // ?a=1&password=x&b=2 -> ?a=1&b=2
    if (auto query = uri.find('?'); query != std::string_view::npos) {
        char separator = '?';
        for (auto rest = uri.substr(query + 1); !rest.empty();) {
            auto amp = rest.find('&');
            auto item = rest.substr(0, amp);
            rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
            if (item.empty() || item.rfind("password=", 0) == 0)
                continue;
            // Written before each kept item, so ?password=x&b=2 becomes ?b=2.
            out += separator;
            out += item;
            separator = '&';
        }
    }
    return out;
}

} // namespace rights::detail
