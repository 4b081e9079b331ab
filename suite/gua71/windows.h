#pragma once
// The access-control module's own windows, shown on the calling thread's
// display over the window that asked: the support request's window, and the
// box that tells the user the rights store refused or failed.

#include "platform/export.h"
#include "platform/result.h"
#include "suite/gua71/gua71.h"

#include <string>
#include <string_view>

namespace gua71 {

// The support window's resource name and its controls, for scripted users.
//
// It says that the request was recorded, with its number, the procedure and
// the time, and offers a field for what is wrong. Cerrar (also Enter and Esc,
// or closing the window) keeps the comment with the request when one was
// typed; when the comment cannot be kept it says so and stays open.
inline constexpr const char* SupportWindowResource = "GUA71$SOPORTE";
namespace SupportWindow {
enum : int {
    Recorded = 1, // "Su solicitud de soporte quedó registrada."
    Number,       // "Número: 12"
    Procedure,    // "Procedimiento: Kesto:TreeApp"
    Time,         // "Hora: 24/12/2026 03:12"
    Question,     // "¿Qué ocurre? (opcional)"
    Comment,      // what the user types
    Close,
};
}

// Runs the support window for a recorded request until it closes.
void show_support_window(RightsProvider& provider, const SupportTicket& ticket,
                         std::string_view procedure);

// A message box: `what` (Windows-1252), then the store's own words; or, when
// the store refused the user and `denied` is given, that one line instead.
KESTO_EXPORT void show_problem(const std::string& what, const platform::Error& error,
                               const std::string& denied = {});

} // namespace gua71
