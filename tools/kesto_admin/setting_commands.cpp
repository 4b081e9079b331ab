// spr and scc: the procedure settings and the control settings of groups.

#include "tools/kesto_admin/admin.h"
#include "tools/kesto_admin/commands.h"
#include "tools/kesto_admin/i18n.h"
#include "tools/kesto_admin/messages.h"

#include <iostream>

namespace kesto_admin {

using rights::RightsStore;

namespace {

int list_control_settings(RightsStore& store, const Values& v) {
    std::optional<std::string_view> g;
    if (v.group)
        g = *v.group;
    auto list = store.control_settings(v.words[0], *v.app, g);
    if (!list)
        return fail(list.error());
    Table table;
    if (!list->empty())
        table.add({tr("GROUP"), tr("CONTROL"), tr("SETTING")});
    for (const auto& c : *list)
        table.add({c.group, c.control, in_quotes(c.value)});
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
    if (pos.empty() || pos.size() > 3 || (v.clear && pos.size() != 2))
        return usage(tr("scc takes a procedure name, then a control name and, to set it, a value "
                        "(or --clear)"));
    if (pos.size() >= 2 && !v.group)
        return usage(tr("scc needs --group for a control"));
    auto store = session.store();
    if (!store)
        return store_failed(session, store.error());
    if (pos.size() == 1)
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
    if (pos.size() == 3) {
        if (auto s = (*store)->set_control_setting(group, control, procedure, app, pos[2]); !s)
            return fail(s.error());
        std::cout << tr("%1: %2", {where, in_quotes(pos[2])}) << '\n';
        return kOk;
    }
    auto value = (*store)->control_setting(group, control, procedure, app);
    if (!value)
        return fail(value.error());
    if (!*value)
        return fail(kRefused, tr("%1 has no setting", {where}));
    std::cout << **value << '\n';
    return kOk;
}

} // namespace kesto_admin
