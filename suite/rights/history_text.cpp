/*
 * Turns one history entry into six display strings, and converts between clock times and local
 * calendar text. history_text asks one helper for each column; most of them choose their wording
 * by the entry's object kind, and value_text runs twice, for the old value and the new. Stored
 * values arrive as compact text, which user_value and rule_value unpack. The date functions work
 * in the process's time zone.
 */
#include "suite/rights/history_text.h"
#include "suite/rights/names.h"
#include "suite/rights/wording.h"

#include <cstdio>
#include <ctime>

namespace rights {

namespace {

// "NOM\tEmpresa" as kept for a user: group and company.
std::string user_value(const std::string& value) {
    // "NOM\tEmpresa" has its tab at 3, so the group is the first 3 characters and the company
    // starts at 4. With no tab, substr up to npos takes the whole value as the group.
    auto tab = value.find('\t');
    std::string group = value.substr(0, tab);
    std::string company = tab == std::string::npos ? std::string() : value.substr(tab + 1);
    if (company.empty())
        return tr("group %1, no company", {group});
    return tr("group %1, company %2", {group, company});
}

// "11000" as kept for a rule: run, add, modify, delete, view only.
std::string rule_value(const std::string& flags) {
    // A flag past the end of a short string reads as off, so "11" gives the same text as "11000":
    // "run, adi".
    auto on = [&](std::size_t i) { return i < flags.size() && flags[i] == '1'; };
    if (!on(0))
        return tr("refused");
    std::string text = tr("run");
    // Slot 0 is null because run is already in the text; the loop must start at 1, or a null
    // pointer would be made into a string.
    const char* names[] = {nullptr, "adi", "mod", "bor", "veronly"};
    for (std::size_t i = 1; i < 5; ++i)
        if (on(i))
            text += std::string(", ") + names[i];
    return text;
}

std::string value_text(const HistoryEntry& e, const std::optional<std::string>& v) {
    if (!v)
        return "";
    switch (e.object) {
    case HistoryObject::User:
        return user_value(*v);
    case HistoryObject::Rule:
        return rule_value(*v);
    case HistoryObject::Unlock: {
        // Only the exact text "1" takes the singular. The count stays a string throughout, and tr
        // gets whichever of the two marked sentences was chosen.
        const char* count = *v == "1" ? N_("%1 failed sign-in") : N_("%1 failed sign-ins");
        return tr(count, {*v});
    }
    // Shows nothing even if the entry carries a value.
    case HistoryObject::Password:
        return "";
    case HistoryObject::SupportRequest:
        // An empty value leaves the column blank here, while an empty setting below still shows as
        // a pair of quotes.
        return v->empty() ? std::string() : quoted_for_message(*v);
    case HistoryObject::ProcedureSetting:
    case HistoryObject::ControlSetting:
        return quoted_for_message(*v);
    }
    return *v;
}

// For users, rules and settings, an action other than Added or Removed reads as changed; the other
// kinds have one wording whatever the action.
const char* change_text(const HistoryEntry& e) {
    using O = HistoryObject;
    using A = HistoryAction;
    switch (e.object) {
    case O::User:
        return e.action == A::Added     ? tr("user added")
               : e.action == A::Removed ? tr("user removed")
                                        : tr("user changed");
    case O::Password:
        return tr("password changed");
    case O::Unlock:
        return tr("user unlocked");
    case O::Rule:
        return e.action == A::Added     ? tr("rule added")
               : e.action == A::Removed ? tr("rule removed")
                                        : tr("rule changed");
    case O::ProcedureSetting:
        return e.action == A::Added     ? tr("procedure setting added")
               : e.action == A::Removed ? tr("procedure setting removed")
                                        : tr("procedure setting changed");
    case O::ControlSetting:
        return e.action == A::Added     ? tr("control setting added")
               : e.action == A::Removed ? tr("control setting removed")
                                        : tr("control setting changed");
    case O::SupportRequest:
        return tr("support request closed");
    }
    return "";
}

std::string subject_text(const HistoryEntry& e) {
    if (!e.subject_kind)
        return "";
    return *e.subject_kind == SubjectKind::User ? tr("user %1", {e.subject})
                                                : tr("group %1", {e.subject});
}

std::string object_text(const HistoryEntry& e) {
    // Without an application the procedure stands alone, so no empty parentheses appear.
    std::string where =
        e.application.empty() ? e.procedure : tr("%1 (%2)", {e.procedure, e.application});
    switch (e.object) {
    case HistoryObject::User:
    case HistoryObject::Password:
    case HistoryObject::Unlock:
        return subject_text(e);
    case HistoryObject::Rule:
        return tr("%1: %2", {subject_text(e), where});
    case HistoryObject::ProcedureSetting:
        return where;
    case HistoryObject::ControlSetting:
        return tr("%1: control %2 of %3", {subject_text(e), e.item, where});
    case HistoryObject::SupportRequest:
        // Uses the bare subject, not subject_text, so no "user" or "group" stands before the name.
        return tr("request %1 of %2: %3", {e.item, e.subject, where});
    }
    return "";
}

std::string actor_text(const HistoryEntry& e) {
    switch (e.actor_kind) {
    case ActorKind::User:
        return e.actor;
    case ActorKind::OsAccount:
        return tr("%1 (system account)", {e.actor});
    case ActorKind::DatabaseRole:
        return tr("%1 (database role)", {e.actor});
    // Leaves the switch to share the wording below with any kind not listed.
    case ActorKind::Outside:
        break;
    }
    return tr("another program");
}

} // namespace

std::string local_time_text(std::chrono::system_clock::time_point t) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    // The reentrant form fills our own tm, so another thread's conversion cannot overwrite it.
    localtime_r(&seconds, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

std::optional<std::chrono::system_clock::time_point> local_day_start(std::string_view date) {
    int y = 0, m = 0, d = 0;
    char rest = 0;
    std::string text(date);
    // The trailing %c matches only if something follows the day, so a count of 3 means nothing
    // did. "2027-01-0x" has ten bytes but yields four fields and is refused; "2027-1-3" already
    // fails on length.
    if (text.size() != 10 || std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &rest) != 3)
        return std::nullopt;
    // The clock's time points reach to 2262.
    if (m < 1 || m > 12 || d < 1 || d > 31 || y < 1970 || y > 2199)
        return std::nullopt;
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = m - 1;
    tm.tm_mday = d;
    // Lets mktime work out whether summer time applies on that day; a fixed 0 or 1 could move the
    // start by an hour.
    tm.tm_isdst = -1;
    // mktime normalises the tm it is given, so the carried date ends up in this copy, to be
    // compared with the day and month asked for.
    std::tm check = tm;
    std::time_t t = std::mktime(&check);
    // mktime carries 31 April over to 1 May: such a day is no date.
    if (t == -1 || check.tm_mday != d || check.tm_mon != m - 1)
        return std::nullopt;
    return std::chrono::system_clock::from_time_t(t);
}

HistoryText history_text(const HistoryEntry& e) {
    // Filled by position: the order must follow HistoryText's fields, and since all are strings
    // the compiler would not notice a swap.
    return {local_time_text(e.time),
            actor_text(e),
            change_text(e),
            object_text(e),
            value_text(e, e.old_value),
            value_text(e, e.new_value)};
}

} // namespace rights
