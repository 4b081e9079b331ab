#pragma once
// The access-control module's own windows, shown on the calling thread's
// display over the window that asked: the support request's window, and the
// box that tells the user the rights store refused or failed.

#include "platform/export.h"
#include "platform/message_box.h"
#include "platform/result.h"
#include "suite/gua71/gua71.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace gua71 {

// The support window's resource name and its controls, for scripted users.
//
// It says that the request was recorded, with its number, the procedure and
// the time, and offers a field for what is wrong. When what was done in the
// window was kept with the request, a ticked box says so with its size;
// untick it and it is taken off again. Cerrar (also Enter and Esc, or
// closing the window) keeps the comment with the request when one was typed
// and takes the script off when the box was unticked; when either cannot be
// done it says so and stays open.
inline constexpr const char* SupportWindowResource = "GUA71$SOPORTE";
namespace SupportWindow {
enum : int {
    Recorded = 1, // "Su solicitud de soporte quedó registrada."
    Number,       // "Número: 12"
    Procedure,    // "Procedimiento: Kesto:TreeApp"
    Time,         // "Fecha y hora: 24/12/2026 03:12"
    Question,     // "¿Qué ocurre? (opcional)"
    Comment,      // what the user types
    Attach,       // "Adjuntar lo hecho en esta ventana (3 KB)"; hidden when nothing is attached
    Close,
};
}

// Runs the support window for a recorded request until it closes.
// `attached`: the size in bytes of the script kept with it, if one was.
void show_support_window(RightsProvider& provider, const SupportTicket& ticket,
                         std::string_view procedure, std::optional<std::size_t> attached);

// The box's text for a script of `bytes` (Windows-1252).
KESTO_EXPORT std::string attach_text(std::size_t bytes);

// The caption of the access-control module's message boxes (Windows-1252):
// the product's name.
KESTO_EXPORT std::string box_caption();

// The support request could not be recorded: a message box with the store's
// words, Reintentar and Cancelar; true when the user chose Reintentar.
KESTO_EXPORT bool ask_retry_support_request(const platform::Error& error);

// A message box: `what` (Windows-1252), then the store's own words as a
// sentence; or, when the store refused the user and `denied` is given, that
// one line instead.
KESTO_EXPORT void show_problem(const std::string& what, const platform::Error& error,
                               const std::string& denied = {});

// A box with TEXT (Windows-1252), the product's caption, ICON and OK.
KESTO_EXPORT void show_notice(const std::string& text, platform::Icon icon);

} // namespace gua71
