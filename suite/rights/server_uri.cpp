/*
 * Recognises PostgreSQL connection URIs by their prefix and makes a copy of one without its
 * passwords. The copy is built in two parts: the text before the question mark loses the password
 * of its user part, then the parameters are added one by one except the secret ones.
 */
#include "suite/rights/server_uri.h"

#include <algorithm>

namespace rights::detail {

namespace {

// A URI's key as libpq reads it: percent-encoding decoded ("pass%77ord" is
// password). A malformed escape is kept as it is.
std::string decoded_key(std::string_view key) {
    std::string out;
    for (std::size_t i = 0; i < key.size(); ++i) {
        auto hex = [](char c) -> int {
            if (c >= '0' && c <= '9')
                return c - '0';
            if (c >= 'a' && c <= 'f')
                return c - 'a' + 10;
            if (c >= 'A' && c <= 'F')
                return c - 'A' + 10;
            return -1;
        };
        if (key[i] == '%' && i + 2 < key.size() && hex(key[i + 1]) >= 0 &&
            hex(key[i + 2]) >= 0) {
            out += static_cast<char>(hex(key[i + 1]) * 16 + hex(key[i + 2]));
            i += 2;
        } else {
            out += key[i];
        }
    }
    return out;
}

// The keys whose values are secrets.
bool secret_key(std::string_view item) {
    // An item without an equals sign is taken as a key as a whole.
    auto key = decoded_key(item.substr(0, item.find('=')));
    return key == "password" || key == "sslpassword";
}

} // namespace

bool is_server_uri(std::string_view location) {
    return location.rfind("postgresql://", 0) == 0 || location.rfind("postgres://", 0) == 0;
}

std::string redact_uri(std::string_view uri) {
    std::string out(uri.substr(0, uri.find('?')));
    // user:password@host -> user@host
    if (auto scheme = out.find("://"); scheme != std::string::npos) {
        auto start = scheme + 3;
        auto end = std::min(out.find('/', start), out.size());
        auto at = out.rfind('@', end);
        if (at != std::string::npos && at >= start)
            if (auto colon = out.find(':', start); colon < at)
                out.erase(colon, at - colon);
    }
    // ?a=1&password=x&b=2 -> ?a=1&b=2, also sslpassword and encoded keys
    if (auto query = uri.find('?'); query != std::string_view::npos) {
        // Changes to & only once an item is kept, so ?password=x&b=2 becomes ?b=2, and no question
        // mark remains when all items are dropped.
        char separator = '?';
        for (auto rest = uri.substr(query + 1); !rest.empty();) {
            auto amp = rest.find('&');
            auto item = rest.substr(0, amp);
            rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
            if (item.empty() || secret_key(item))
                continue;
            out += separator;
            out += item;
            separator = '&';
        }
    }
    return out;
}

} // namespace rights::detail
