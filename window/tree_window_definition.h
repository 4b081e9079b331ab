#pragma once
// The tree window's definition, registered among the module's resources as
// "KESTO$KESTO001" when the module loads.

namespace kesto {

inline constexpr const char* TreeWindowResource = "KESTO$KESTO001";

void register_tree_window();
void unregister_tree_window();

} // namespace kesto
