#include "suite/rights/pg_uri.h"

#include <libpq-fe.h>

#include <optional>
#include <utility>
#include <vector>

namespace rights::detail {
namespace {

using Settings = std::vector<std::pair<std::string, std::string>>;

// The settings libpq reads in TEXT, in its own order, without those it
// would show as stars; nullopt when it cannot read TEXT. Its error message
// is dropped: it quotes what it could not read.
std::optional<Settings> parse(const std::string& text) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(text.c_str(), &error);
    if (error)
        PQfreemem(error);
    if (!options)
        return std::nullopt;
    Settings out;
    for (auto* o = options; o->keyword; ++o)
        if (o->val && std::string_view(o->dispchar) != "*")
            out.emplace_back(o->keyword, o->val);
    PQconninfoFree(options);
    return out;
}

// Later settings win, as in libpq.
void merge(Settings& into, Settings from) {
    for (auto& [key, value] : from) {
        std::erase_if(into, [&](const auto& s) { return s.first == key; });
        into.emplace_back(std::move(key), std::move(value));
    }
}

std::string encoded(std::string_view text, std::string_view also_plain = {}) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     std::string_view("-._~").find(static_cast<char>(c)) != std::string_view::npos ||
                     also_plain.find(static_cast<char>(c)) != std::string_view::npos;
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// A host that may stand in the URI's authority as it is: one name or IPv4
// address (a socket folder, an IPv6 address or a list go in the query).
bool plain_host(std::string_view host) {
    return !host.empty() && host.find_first_not_of("abcdefghijklmnopqrstuvwxyz"
                                                   "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-") ==
                                std::string_view::npos;
}

std::string as_uri(std::string_view scheme, Settings settings) {
    auto take = [&](std::string_view key) -> std::optional<std::string> {
        for (auto it = settings.begin(); it != settings.end(); ++it)
            if (it->first == key) {
                std::string value = std::move(it->second);
                settings.erase(it);
                return value;
            }
        return std::nullopt;
    };
    std::string out = std::string(scheme) + "://";
    if (auto user = take("user"))
        out += encoded(*user) + "@";
    std::string query;
    auto add = [&](std::string_view key, std::string_view value) {
        query += query.empty() ? "?" : "&";
        query += std::string(key) + "=" + encoded(value, "/:,@");
    };
    if (auto host = take("host")) {
        if (plain_host(*host)) {
            out += *host;
            if (auto port = take("port"))
                out += ":" + encoded(*port);
        } else {
            add("host", *host);
        }
    }
    // libpq's reading of a host list without ports: one empty port each
    if (auto port = take("port"); port && port->find_first_not_of(',') != std::string::npos)
        add("port", *port);
    if (auto dbname = take("dbname"))
        out += "/" + encoded(*dbname);
    for (const auto& [key, value] : settings)
        add(key, value);
    return out + query;
}

} // namespace

std::string printable_uri(std::string_view uri) {
    const bool is_uri = uri.starts_with("postgresql://") || uri.starts_with("postgres://");
    const std::string_view scheme = is_uri ? uri.substr(0, uri.find(':')) : "postgresql";
    if (auto all = parse(std::string(uri)))
        return as_uri(scheme, std::move(*all));
    if (!is_uri) // nothing of it is read alone
        return as_uri(scheme, {});
    // The base (up to the query), else the base with its user but no
    // password, else nothing of it.
    const std::string prefix = std::string(scheme) + "://";
    const auto question = uri.find('?');
    const std::string base(uri.substr(0, question));
    auto settings = parse(base);
    if (!settings) {
        const auto slash = base.find('/', prefix.size());
        const auto at = base.rfind('@', slash);
        if (at != std::string::npos && at >= prefix.size()) {
            std::string user = base.substr(prefix.size(), at - prefix.size());
            user.resize(std::min(user.find(':'), user.size()));
            settings = parse(prefix + user + base.substr(at));
        }
    }
    Settings kept = settings ? std::move(*settings) : Settings{};
    if (question != std::string_view::npos)
        for (auto rest = uri.substr(question + 1); !rest.empty();) {
            const auto amp = rest.find('&');
            if (auto one = parse(prefix + "?" + std::string(rest.substr(0, amp))))
                merge(kept, std::move(*one));
            rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
        }
    return as_uri(scheme, std::move(kept));
}

} // namespace rights::detail
