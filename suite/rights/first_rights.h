#pragma once
// What the administrators' group (kAdministratorsGroup) is given when a store
// is made, by the host's first run on a file and by kesto-admin init on a
// server: the tree window with every right, the access-definition dialog
// (GUA045), the administration program and every entry of the tree window's
// menu, named as the menu writes them; and the tree window's procedure setting
// "1", so that rights apply to its entries and controls.

#include "platform/export.h"
#include "platform/result.h"
#include "suite/rights/rights_store.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace rights {

struct FirstRight {
    const char* procedure;
    Rights rights;
};

// The rules, in the order they are written.
KESTO_EXPORT std::span<const FirstRight> first_rights();

// Writes the rules and the setting for APPLICATION, in one transaction.
KESTO_EXPORT platform::Status give_first_rights(RightsStore& store, std::string_view application);

// The procedure as the tree window's menu writes it ("Multi:Registro" for
// "MULTI:REGISTRO"), for a procedure of the menu; nullopt for others.
KESTO_EXPORT std::optional<std::string> menu_spelling(std::string_view procedure);

} // namespace rights
