#pragma once
// The access-control module's answers from the rights store: who may run
// what, the procedure and control settings, support requests, and the
// access-definition dialog (GUA045) that lets an authorised user change how a
// procedure's controls are offered to a group.
//
// Anything the store does not know is refused: an unknown user, application
// or procedure may run nothing, and a missing setting is an empty answer.
// When the store cannot be read the answers are the strictest ones: O_VERIFI
// refuses, LEERSPR answers "1" (rights apply, so every entry is checked, and
// refused) and LEERSCC answers "1" (the control is hidden).

#include "platform/export.h"
#include "suite/gua71/gua71.h"
#include "suite/rights/rights_store.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace gua71 {

class KESTO_EXPORT StoreProvider : public RightsProvider {
  public:
    // Told, in one Spanish line for the user, when the store stops answering
    // (every answer is then the strictest, and nothing is kept from before)
    // and when it answers again; once each time, from the thread that
    // noticed.
    using Notice = std::function<void(const std::string&)>;

    explicit StoreProvider(rights::RightsStore store, Notice notice = {});

    // Binds the provider to the signed-in user (UTF-8, as in the store): the
    // access checks and support requests then use exactly that user's name,
    // and a user the module names that is not this one (GUA:USUARIO changed,
    // or held another name) is refused everything.
    StoreProvider(rights::RightsStore store, std::string session_user, Notice notice);

    Rights verify(std::string_view procedure, std::string_view application,
                  std::string_view user) override;
    std::string procedure_setting(std::string_view procedure,
                                  std::string_view application) override;
    std::string control_setting(std::string_view group, std::string_view control,
                                std::string_view procedure, std::string_view application,
                                std::optional<std::uint8_t> option) override;
    // Recorded in the store with the signed-in user (GUA:USUARIO) and the
    // time; the safe name is kept as the request's topic.
    std::optional<SupportTicket> support_request(std::string_view procedure,
                                                 std::string_view module,
                                                 std::string_view application,
                                                 std::string_view safe_name) override;
    platform::Status support_comment(std::int64_t number, std::string_view comment) override;
    // The dialog for the procedure in GUA:PROCESO, on the calling thread's
    // display; returns when it closes. It asks the store again whether the
    // user may run GUA045 and shows nothing otherwise.
    void define_access(GUAQUEUECTL_t& controls, GUAQUEUECMP_t& fields) override;

    rights::RightsStore& store() { return store_; }

  private:
    // Whether the store answered; tells the notice when that changes.
    void answered(bool ok);
    // The name to ask the store about for USER (Windows-1252, as the module
    // holds it), or nothing when the session's user is another one.
    std::optional<std::string> store_user(std::string_view user) const;

    rights::RightsStore store_; // serialises its own operations across threads
    Notice notice_;
    std::optional<std::string> session_user_;
    std::atomic<bool> failing_{false};
};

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

} // namespace gua71
