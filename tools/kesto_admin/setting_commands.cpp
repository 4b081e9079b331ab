// spr and scc: the procedure settings and the control settings of groups.

#include "tools/kesto_admin/admin.h"
#include "tools/kesto_admin/commands.h"
#include "tools/kesto_admin/i18n.h"
#include "tools/kesto_admin/messages.h"
#include "tools/kesto_admin/tree_analysis.h"

#include <iostream>
#include <optional>

namespace kesto_admin {

using rights::RightsStore;

namespace {

// What the tree window does with a control setting: the first character "1"
// refuses the control (hides it, or disables it when the second is "D"), "2"
// with a second character disables it while the window is opened with
// request 2; anything else leaves the control as it is.
struct ControlSettingWord {
    const char* value; // as stored
    const char* word;  // what the administrator may write instead, and reads
};
constexpr ControlSettingWord kControlSettings[] = {
    {"1", N_("hidden")},
    {"1D", N_("disabled")},
    {"2D", N_("disabled-with-request-2")},
};

// The stored form of what the administrator wrote: one of the settings the
// tree window knows, as its code (case aside) or its word.
std::optional<std::string> control_setting_value(const std::string& written) {
    for (const auto& s : kControlSettings)
        if (same(written, s.value) || same(written, s.word) || same(written, tr(s.word)))
            return std::string(s.value);
    return std::nullopt;
}

// "1D" (disabled); a setting the tree window does not know stays as it is.
std::string control_setting_text(const std::string& value) {
    for (const auto& s : kControlSettings)
        if (same(value, s.value))
            return tr("%1 (%2)", {in_quotes(value), tr(s.word)});
    return in_quotes(value);
}

int list_control_settings(RightsStore& store, const Values& v) {
    std::optional<std::string_view> g;
    if (v.group)
        g = *v.group;
    const bool every = v.words.empty();
    auto list = store.control_settings(every ? std::string_view() : v.words[0], *v.app, g);
    if (!list)
        return fail(list.error());
    Table table;
    if (!list->empty()) {
        if (every)
            table.add({tr("PROCEDURE"), tr("GROUP"), tr("CONTROL"), tr("SETTING")});
        else
            table.add({tr("GROUP"), tr("CONTROL"), tr("SETTING")});
    }
    for (const auto& c : *list) {
        if (every)
            table.add({c.procedure, c.group, c.control, control_setting_text(c.value)});
        else
            table.add({c.group, c.control, control_setting_text(c.value)});
    }
    table.print(std::cout);
    return kOk;
}

} // namespace

int cmd_spr(Session& session, const Values& v) {
    if (!v.app)
        return usage(tr("spr needs --app"));
    const auto& pos = v.words;
    if (pos.empty() || pos.size() > 2 || (v.clear && pos.size() != 1))
        return usage(tr("spr takes a procedure name and, to set it, a value (or --clear)"));
    // The tree window asks about its entries and controls when the setting
    // begins with "1"; anything else is off, written as "0".
    if (pos.size() == 2 && pos[1] != "1" && pos[1] != "0")
        return usage(tr("spr: %1 is not a procedure setting: 1 (rights apply to its entries and "
                        "controls) or 0 (they do not)",
                        {in_quotes(pos[1])}));
    auto store = session.store();
    if (!store)
        return store_failed(session, store.error());
    const std::string& procedure = pos[0];
    std::string where = tr("%1 in application %2", {in_quotes(procedure), in_quotes(*v.app)});
    if (v.clear) {
        if (auto s = (*store)->clear_procedure_setting(procedure, *v.app); !s)
            return fail_not_found(s.error(), tr("%1 has no procedure setting", {where}));
        std::cout << tr("removed the procedure setting of %1", {where}) << '\n';
        return kOk;
    }
    if (pos.size() == 2) {
        if (auto s = (*store)->set_procedure_setting(procedure, *v.app, pos[1]); !s)
            return fail(s.error());
        std::cout << tr("procedure setting of %1: %2", {where, in_quotes(pos[1])}) << '\n';
        return kOk;
    }
    auto value = (*store)->procedure_setting(procedure, *v.app);
    if (!value)
        return fail(value.error());
    if (!*value)
        return fail(kRefused, tr("%1 has no procedure setting", {where}));
    std::cout << **value << '\n';
    return kOk;
}

int cmd_scc(Session& session, const Values& v) {
    const auto& pos = v.words;
    if (!v.app)
        return usage(tr("scc needs --app"));
    if (pos.size() > 3 || (v.clear && pos.size() != 2))
        return usage(tr("scc takes a procedure name, then a control name and, to set it, a value "
                        "(or --clear)"));
    if (pos.size() >= 2 && !v.group)
        return usage(tr("scc needs --group for a control"));
    std::optional<std::string> value;
    if (pos.size() == 3 && !(value = control_setting_value(pos[2])))
        return usage(tr("scc: %1 is not a control setting: hidden (1), disabled (1D) or disabled "
                        "while the window is opened with request 2 (2D)",
                        {in_quotes(pos[2])}));
    auto store = session.store();
    if (!store)
        return store_failed(session, store.error());
    if (pos.size() <= 1)
        return list_control_settings(**store, v);
    const std::string& procedure = pos[0];
    const std::string& control = pos[1];
    const std::string& group = *v.group;
    const std::string& app = *v.app;
    std::string where =
        tr("control %1 of %2 for group %3 in application %4",
           {in_quotes(control), in_quotes(procedure), in_quotes(group), in_quotes(app)});
    if (v.clear) {
        if (auto s = (*store)->clear_control_setting(group, control, procedure, app); !s)
            return fail_not_found(s.error(), tr("%1 has no setting", {where}));
        std::cout << tr("removed the setting of %1", {where}) << '\n';
        return kOk;
    }
    if (value) {
        if (auto s = (*store)->set_control_setting(group, control, procedure, app, *value); !s)
            return fail(s.error());
        std::cout << tr("%1: %2", {where, control_setting_text(*value)}) << '\n';
        return kOk;
    }
    auto stored = (*store)->control_setting(group, control, procedure, app);
    if (!stored)
        return fail(stored.error());
    if (!*stored)
        return fail(kRefused, tr("%1 has no setting", {where}));
    std::cout << control_setting_text(**stored) << '\n';
    return kOk;
}

} // namespace kesto_admin
