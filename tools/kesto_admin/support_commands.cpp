// support list and close: the support requests users made (show and replay
// are in support_replay_commands.cpp).

#include "tools/kesto_admin/admin.h"
#include "tools/kesto_admin/commands.h"
#include "tools/kesto_admin/i18n.h"
#include "tools/kesto_admin/messages.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <iostream>

namespace kesto_admin {

// Lists the support requests of the store as a table, or marks one as done by its number. Both
// commands check their words before they ask the session for the store, so a usage error is told
// without opening it. The time format and the number check sit outside an unnamed namespace
// because show and replay use them too, which keeps times and accepted numbers alike in all four
// commands.
std::string utc_time(std::chrono::system_clock::time_point t) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

std::optional<std::int64_t> request_number(const std::string& word) {
    char* end = nullptr;
    // strtoll sets errno on overflow but doesn't clear it on success, so an older error would
    // otherwise make a good number look bad.
    errno = 0;
    long long id = std::strtoll(word.c_str(), &end, 10);
    // The whole word must be a positive number that fits: "12" gives 12, while "12x" stops at the
    // x and is refused, as are "", "0" and "-3".
    if (word.empty() || *end != '\0' || errno != 0 || id <= 0)
        return std::nullopt;
    return id;
}

int support_list(Session& session, const Values& v) {
    if (!v.words.empty())
        return usage(tr("support list takes no arguments"));
    auto store = session.store();
    if (!store)
        return store_failed(session, store.error());
    auto list = (*store)->support_requests();
    if (!list)
        return fail(list.error());
    Table table;
    // The heading goes in only with rows below it, so an empty list adds nothing to the table and
    // still ends with kOk.
    if (!list->empty())
        table.add({tr("ID"), tr("TIME (UTC)"), tr("USER"), tr("APPLICATION"), tr("MODULE"),
                   tr("PROCEDURE"), tr("TOPIC"), tr("DONE (UTC)"), tr("COMMENT")});
    for (const auto& r : *list)
        table.add({std::to_string(r.id), utc_time(r.time), r.user, r.application, r.module,
                   r.procedure, r.topic, r.closed ? utc_time(*r.closed) : std::string("-"),
                   r.comment});
    table.print(std::cout);
    return kOk;
}

int support_close(Session& session, const Values& v) {
    if (v.words.size() != 1)
        return usage(tr("support close takes one request number"));
    const std::string& word = v.words[0];
    auto id = request_number(word);
    if (!id)
        return usage(tr("support close: %1 is not a request number", {in_quotes(word)}));
    auto store = session.store();
    if (!store)
        return store_failed(session, store.error());
    if (auto s = (*store)->close_support_request(*id); !s)
        return fail_not_found(s.error(),
                              tr("there is no support request %1", {std::to_string(*id)}));
    std::cout << tr("support request %1 is done", {std::to_string(*id)}) << '\n';
    return kOk;
}

} // namespace kesto_admin
