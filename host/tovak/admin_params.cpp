#include "host/tovak/admin_params.h"

namespace tovak {

std::optional<AdminParams> parse_admin_params(std::string_view text) {
    auto first = text.find(',');
    if (first == std::string_view::npos)
        return std::nullopt;
    // The last three fields, from the right.
    std::size_t cut[3];
    std::size_t end = text.size();
    for (auto& c : cut) {
        if (end == 0)
            return std::nullopt;
        auto p = text.rfind(',', end - 1);
        if (p == std::string_view::npos || p <= first)
            return std::nullopt;
        c = p;
        end = p;
    }
    // cut[0] is the last comma, cut[2] the one after the password.
    AdminParams p;
    p.user = text.substr(0, first);
    p.password = text.substr(first + 1, cut[2] - first - 1);
    p.paso = text.substr(cut[2] + 1, cut[1] - cut[2] - 1);
    p.group = text.substr(cut[1] + 1, cut[0] - cut[1] - 1);
    p.company = text.substr(cut[0] + 1);
    return p;
}

} // namespace tovak
