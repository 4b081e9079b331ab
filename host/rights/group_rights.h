#pragma once
// A group's rights as the rights window edits them: its rules on the
// procedures of one application and the tree window's procedure setting;
// the changes from what the store holds, saved in one transaction; and the
// tree a member of the group (with no rules of its own) will see, by the
// same menu and loading as kesto-admin can --tree.

#include "platform/result.h"
#include "suite/rights/rights_store.h"
#include "tools/kesto_admin/tree_preview.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace host::rights_window {

struct GroupRights {
    std::string group;
    std::string application;
    // The group's rules by the procedure's name key: the name as written and the rights.
    std::map<std::string, std::pair<std::string, rights::Rights>> rules;
    // The procedure setting of the tree window (Kesto:TreeApp); nullopt: none.
    std::optional<std::string> tree_setting;

    // Whether the group may run PROCEDURE; a refusal or no rule is false.
    bool grants(const std::string& procedure) const;
    // Lets the group run PROCEDURE (keeping the flags of a rule it had), or
    // takes the grant away (a refusal stays one).
    void set_granted(const std::string& procedure, bool granted);
};

// The group's rules and setting in the store.
platform::Result<GroupRights> load_group(rights::RightsStore& store, const std::string& group,
                                         const std::string& application);

struct GroupChange {
    enum class Kind { Grant, Revoke, SetSetting, ClearSetting } kind;
    std::string procedure;
    rights::Rights rights; // Grant
    std::string value;     // SetSetting
};

// What saving EDITED over STORED does, in the order it is done.
std::vector<GroupChange> changes(const GroupRights& stored, const GroupRights& edited);

// Saves the changes in one transaction; how many there were.
platform::Result<int> save_group(rights::RightsStore& store, const GroupRights& stored,
                                 const GroupRights& edited);

// The tree a member of the group will see with EDITED. Installs its own
// answers as the process's rights provider: for a program of its own, on
// one thread.
platform::Result<kesto_admin::TreePreview>
preview_group(const GroupRights& edited, const std::vector<kesto_admin::MenuRow>& full);

} // namespace host::rights_window
