#pragma once
// The window that a stand-in procedure of a sibling module opens on its own
// thread: a title saying what it is, one line of text and a close button
// ("Cerrar", also pressed by Enter and Esc). It opens beside the window that
// started the procedure. The procedure ends when the window is closed.

#include "platform/export.h"

namespace suite {

// Runs the window's loop on the calling thread until the user closes it.
// `procedure` names it ("BROK:BRWPSAD"); its resource is "STANDIN$" + procedure.
KESTO_EXPORT void run_standin_window(const char* procedure, const char* title);

} // namespace suite
