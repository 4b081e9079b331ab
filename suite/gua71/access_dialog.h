#pragma once
// The access-definition dialog (GUA045), opened by StoreProvider::define_access:
// it lets an authorised user change how the calling window's controls are
// offered to a group, and whether rights apply to the procedure's entries and
// controls, in the rights store.

#include "suite/gua71/gua71.h"
#include "suite/rights/rights_store.h"

#include <string>

namespace gua71 {

// The dialog's resource name and its controls (in tab order), for scripted
// users.
//
// It opens over the window that asked for it, on the group in GUA:GRUPO, and
// shows each of the window's controls with what it is (from the calling
// window's definition: its text, else its tip), its name and how it is
// offered to the group (Visible / Oculto / Deshabilitado). Another group is
// chosen from the store's groups, or typed in and shown with "Leer grupo"
// (or Enter, or any button: a group typed in is shown before anything is
// done to it); a group the store does not know is refused with one line
// unless the administrator confirms creating it (it comes into being with
// its first setting). Changes made to each group shown are kept until the
// dialog closes. "Aceptar" (Enter) saves every change, of every group, and
// the per-control tick, in one transaction, writes only what was changed,
// then says what it saved; "Cancelar" (Esc) or closing the window saves
// nothing. When the store refuses the save, the dialog says so and stays open.
inline constexpr const char* AccessDialogResource = "GUA71$GUA045";
namespace AccessDialog {
enum : int {
    GroupLabel = 1,
    Group,  // the group whose settings are shown, as typed
    Load,   // show the settings of the group typed in
    Groups, // the store's groups; choosing one shows it
    ControlsLabel,
    Controls,   // the procedure's controls and how each is offered
    Visible,    // the selected control is offered normally
    Hidden,     // ... hidden
    Disabled,   // ... shown disabled
    PerControl, // rights apply to the procedure's entries and controls
    Status,     // one line: the group refused or new
    Ok,
    Cancel,
};
}


// Runs the dialog for PROCEDURE of APPLICATION (Windows-1252) and the calling
// window's CONTROLS on the calling thread's display, over the store; returns
// when it closes.
void run_access_dialog(rights::RightsStore& store, std::string procedure,
                       std::string application, const GUAQUEUECTL_t& controls);

} // namespace gua71
