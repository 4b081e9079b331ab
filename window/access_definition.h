#pragma once
// Alt+F12: the access-definition dialog of the access-control service for the
// tree window's procedure, for users who may run that dialog.

#include "tree/tree_app_data.h"

namespace kesto {

// Asks the question and, on Yes, hands the window's controls to the dialog.
// Returns `base` (the base event result) or 5 when the event is dealt with.
std::uint8_t AccessDefinition(TreeAppData& d, std::uint8_t base);

} // namespace kesto
