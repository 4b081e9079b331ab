#pragma once
// The module's menu, fixed in the module as two branches (administration and
// multi-import), and its loading into TreeQueue under the access checks of
// the signed-in user.

#include "tree/tree_app_data.h"

#include <string>
#include <vector>

namespace kesto {

// Fills the (empty) TreeQueue with the entries the user may run, then numbers
// the rows ("001", ...) and colours them. LOC:VERIFY must be set: "1" asks the
// access-control service about every entry.
void LoadTree(TreeAppData& d);
// The procedures LoadTree may ask the access-control service about, as it
// passes them, so that an opening can name its checks beforehand.
std::vector<std::string> MenuProcedures();
// Whether the suite keeps the administration branch out of the module: the
// 41st character of GLO:BOTON, without trailing blanks, in upper case, is "S".
bool AdministrationHidden();
// Appends the entry in the record buffer, if the access rule allows it.
void AddEntry(TreeAppData& d);
// The colours every entry gets.
void SetEntryColours(TreeAppData& d);

constexpr std::int32_t EntryNormalFg = 0;          // black
constexpr std::int32_t EntryNormalBg = -1;         // the list's own
constexpr std::int32_t EntrySelectedFg = 0xFFFFFF; // white
constexpr std::int32_t EntrySelectedBg = 0x2FAAFB; // orange: red 251, green 170, blue 47

} // namespace kesto
