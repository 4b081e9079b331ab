// history: the store's own record of every change, as a table or as CSV for
// an auditor, and the removal of old entries (on a server, by the database's
// owner only).

#include "tools/kesto_admin/admin.h"
#include "tools/kesto_admin/commands.h"
#include "tools/kesto_admin/i18n.h"
#include "tools/kesto_admin/messages.h"

#include "suite/rights/history_text.h"

#include <iostream>

namespace kesto_admin {

using platform::Error;
using platform::ErrorKind;
using platform::Result;

namespace {

// One CSV field (RFC 4180): quoted when it holds a comma, a quote or a line end.
std::string csv_field(const std::string& text) {
    // A field without a comma, quote or line end goes out as it is, so plain names and numbers
    // stay unquoted.
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (char c : text) {
        // A quote inside the field is doubled, so that a reader does not take it for the closing
        // one: a"b becomes "a""b".
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

// Heading and rows list the same seven fields in the same order, so a column added to one must be
// added to the other. Empty before and after values stay empty here, where the table shows "-".
void print_csv(const std::vector<rights::HistoryEntry>& entries, std::ostream& out) {
    auto line = [&](const std::vector<std::string>& fields) {
        for (std::size_t i = 0; i < fields.size(); ++i)
            out << (i ? "," : "") << csv_field(fields[i]);
        out << "\r\n";
    };
    line({tr("number"), tr("time"), tr("who"), tr("change"), tr("of"), tr("before"), tr("after")});
    for (const auto& e : entries) {
        auto t = rights::history_text(e);
        line({std::to_string(e.id), t.time, t.actor, t.change, t.object, t.before, t.after});
    }
}

// The error already holds the whole sentence, naming the option and the text typed; both callers
// pass it to usage(), so a bad date exits with 2.
Result<std::chrono::system_clock::time_point> day(const std::string& text, const char* option) {
    auto start = rights::local_day_start(text);
    if (!start)
        return Error{ErrorKind::Invalid,
                     tr("%1: %2 is not a date (YYYY-MM-DD)", {option, in_quotes(text)})};
    return *start;
}

// The date is read before the store is opened, so a mistyped one ends the command with nothing
// removed.
int purge(Session& session, const std::string& date) {
    auto before = day(date, "--purge-before");
    if (!before)
        return usage(before.error().message);
    auto store = session.store();
    if (!store)
        return store_failed(session, store.error());
    auto removed = (*store)->purge_history(*before);
    if (!removed)
        return fail(removed.error());
    // Only a count of exactly 1 takes the singular; 0 reads "removed 0 history entries".
    std::cout << tr(*removed == 1 ? N_("removed %1 history entry recorded before %2")
                                  : N_("removed %1 history entries recorded before %2"),
                    {std::to_string(*removed), std::string_view(date)})
              << '\n';
    return kOk;
}

} // namespace

int cmd_history(Session& session, const Values& v) {
    // Purging replaces the listing: the filters and --csv are not looked at on this path.
    if (v.purge_before)
        return purge(session, *v.purge_before);
    rights::HistoryFilter filter;
    if (v.since) {
        auto since = day(*v.since, "--since");
        if (!since)
            return usage(since.error().message);
        filter.since = *since;
    }
    filter.user = v.user.value_or("");
    filter.group = v.group.value_or("");
    filter.procedure = v.procedure.value_or("");
    auto store = session.store();
    if (!store)
        return store_failed(session, store.error());
    auto entries = (*store)->history(filter);
    if (!entries)
        return fail(entries.error());
    if (v.csv) {
        print_csv(*entries, std::cout);
        return kOk;
    }
    Table table;
    // The heading is added only when there are entries, so an empty history prints nothing as a
    // table, while the CSV still gets its heading line.
    if (!entries->empty())
        table.add({tr("TIME"), tr("WHO"), tr("CHANGE"), tr("OF"), tr("BEFORE"), tr("AFTER")});
    for (const auto& e : *entries) {
        auto t = rights::history_text(e);
        // An empty cell would leave only blanks between the columns, and none at the end of the
        // line, where Table::print trims them; "-" keeps it visible.
        table.add({t.time, t.actor, t.change, t.object, t.before.empty() ? "-" : t.before,
                   t.after.empty() ? "-" : t.after});
    }
    table.print(std::cout);
    return kOk;
}

} // namespace kesto_admin
