/*
 * Keeps a group's rights as plain values that can be edited apart from the store. load_group takes
 * a snapshot, changes lists what differs between two snapshots, and save_group carries that list
 * out in one transaction. preview_group answers the tree-loading code from the edited snapshot, so
 * unsaved edits show up in the preview. Rules are keyed by name_key of the procedure, and a lookup
 * must build its key the same way.
 */
#include "host/rights/group_rights.h"

#include "platform/charset.h"
#include "suite/gua71/gua71.h"
#include "suite/rights/names.h"

#include <memory>
#include <mutex>

namespace host::rights_window {

using rights::name_key;

// A rule whose run flag is off is a refusal; it gives false here just as a missing rule does,
// though the two differ in the map.
bool GroupRights::grants(const std::string& procedure) const {
    auto it = rules.find(name_key(procedure));
    return it != rules.end() && it->second.second.run;
}

// Granting a procedure that has a rule turns on run alone and leaves its other flags; without a
// rule, a new one is made under the name as given.
void GroupRights::set_granted(const std::string& procedure, bool granted) {
    auto key = name_key(procedure);
    auto it = rules.find(key);
    if (granted) {
        if (it == rules.end())
            rules[key] = {procedure, rights::Rights{true}};
        else
            it->second.second.run = true;
    } else if (it != rules.end() && it->second.second.run) {
        // The rule is erased and not set to run = false, because that would turn "no rule" into a
        // refusal. A refusal does not meet the condition above and stays as it is.
        rules.erase(it);
    }
}

platform::Result<GroupRights> load_group(rights::RightsStore& store, const std::string& group,
                                         const std::string& application) {
    GroupRights g;
    g.group = group;
    g.application = application;
    auto all = store.rules(application);
    if (!all)
        return all.error();
    // The store gives the rules of all subjects for the application, so the group's own are picked
    // out here, comparing names by their keys. If two rules had the same procedure key, the later
    // would replace the earlier.
    for (auto& r : *all)
        if (r.kind == rights::SubjectKind::Group && name_key(r.subject) == name_key(group))
            g.rules[name_key(r.procedure)] = {r.procedure, r.rights};
    auto setting = store.procedure_setting(kesto_admin::kTreeProcedure, application);
    if (!setting)
        return setting.error();
    g.tree_setting = *setting;
    return g;
}

// Compares the snapshots without touching the store. With rules A and B stored and A and C edited,
// the list is Grant C, then Revoke B; a change of the tree setting comes last.
std::vector<GroupChange> changes(const GroupRights& stored, const GroupRights& edited) {
    std::vector<GroupChange> list;
    for (const auto& [key, rule] : edited.rules) {
        auto it = stored.rules.find(key);
        // The whole Rights value is compared, so a rule whose flags alone changed is granted again
        // with the new ones.
        if (it == stored.rules.end() || !(it->second.second == rule.second))
            list.push_back({GroupChange::Kind::Grant, rule.first, rule.second, {}});
    }
    for (const auto& [key, rule] : stored.rules)
        if (!edited.rules.count(key))
            list.push_back({GroupChange::Kind::Revoke, rule.first, {}, {}});
    // No setting and an empty setting are different values: going to an empty string is a
    // SetSetting, going to nullopt a ClearSetting.
    if (edited.tree_setting != stored.tree_setting) {
        if (edited.tree_setting)
            list.push_back({GroupChange::Kind::SetSetting,
                            kesto_admin::kTreeProcedure,
                            {},
                            *edited.tree_setting});
        else
            list.push_back({GroupChange::Kind::ClearSetting, kesto_admin::kTreeProcedure, {}, {}});
    }
    return list;
}

platform::Result<int> save_group(rights::RightsStore& store, const GroupRights& stored,
                                 const GroupRights& edited) {
    auto list = changes(stored, edited);
    const auto group = rights::SubjectKind::Group;
    // The first step that fails ends the loop, and its status is handed to the transaction, whose
    // result becomes the error returned below.
    auto s = store.transaction([&]() -> platform::Status {
        for (const auto& c : list) {
            platform::Status done;
            switch (c.kind) {
            case GroupChange::Kind::Grant:
                done = store.grant(edited.application, c.procedure, group, edited.group, c.rights);
                break;
            case GroupChange::Kind::Revoke:
                done = store.revoke(edited.application, c.procedure, group, edited.group);
                break;
            case GroupChange::Kind::SetSetting:
                done = store.set_procedure_setting(c.procedure, edited.application, c.value);
                break;
            case GroupChange::Kind::ClearSetting:
                done = store.clear_procedure_setting(c.procedure, edited.application);
                break;
            }
            if (!done)
                return done;
        }
        return {};
    });
    if (!s)
        return s.error();
    // The number of steps carried out; equal snapshots give 0.
    return static_cast<int>(list.size());
}

namespace {

// The answers for a member of the group who has no rules of its own: the
// group's rule, else a refusal, as the store answers.
class MemberAnswers final : public gua71::RightsProvider {
  public:
    explicit MemberAnswers(GroupRights g) : g_(std::move(g)) {}

    // The procedure arrives in code page 1252 and is turned into UTF-8 before its key is made, to
    // match the keys of the map. The other two arguments are ignored, since the answer is the same
    // for whichever member asks.
    gua71::Rights verify(std::string_view procedure, std::string_view, std::string_view) override {
        auto it = g_.rules.find(name_key(platform::cp1252_to_utf8(procedure)));
        if (it == g_.rules.end() || !it->second.second.run)
            return {};
        const auto& r = it->second.second;
        // The values are matched by position, so this order must follow the fields of
        // gua71::Rights.
        return {true, r.add, r.modify, r.remove, r.view_only};
    }
    // The tree procedure is the one setting a snapshot holds; other procedures get an empty
    // string, as does a tree setting that is absent.
    std::string procedure_setting(std::string_view procedure, std::string_view) override {
        if (name_key(platform::cp1252_to_utf8(procedure)) != name_key(kesto_admin::kTreeProcedure))
            return {};
        return platform::utf8_to_cp1252(g_.tree_setting.value_or(""));
    }
    // The snapshot has no control settings, so the preview answers as if none were set.
    std::string control_setting(std::string_view, std::string_view, std::string_view,
                                std::string_view, std::optional<std::uint8_t>) override {
        return {};
    }
    std::optional<gua71::SupportTicket> support_request(std::string_view, std::string_view,
                                                        std::string_view,
                                                        std::string_view) override {
        return std::nullopt;
    }
    // The support calls do nothing and report success, so a preview leaves no trace through them.
    platform::Status support_comment(std::int64_t, std::string_view) override { return {}; }
    platform::Status support_script(std::int64_t, std::string_view) override { return {}; }
    void define_access(gua71::GUAQUEUECTL_t&, gua71::GUAQUEUECMP_t&) override {}

  private:
    GroupRights g_;
};

} // namespace

// The provider gets its own copy of EDITED in a shared_ptr, so it does not depend on the caller's
// object staying alive.
platform::Result<kesto_admin::TreePreview>
preview_group(const GroupRights& edited, const std::vector<kesto_admin::MenuRow>& full) {
    // The name of a member: none of the store's users, the answers are the group's.
    return kesto_admin::preview_tree(std::make_shared<MemberAnswers>(edited), full, "MIEMBRO",
                                     edited.application);
}

} // namespace host::rights_window
