#pragma once
// The access-control module's answers from the rights store: who may run
// what, the procedure and control settings, support requests, and the
// access-definition dialog (GUA045) that lets an authorised user change how a
// procedure's controls are offered to a group.

#include "suite/gua71/gua71.h"
#include "suite/rights/rights_store.h"

#include <memory>

namespace gua71 {

class StoreProvider : public RightsProvider {
  public:
    explicit StoreProvider(rights::RightsStore store);

    Rights verify(std::string_view procedure, std::string_view application,
                  std::string_view user) override;
    std::string procedure_setting(std::string_view procedure,
                                  std::string_view application) override;
    std::string control_setting(std::string_view group, std::string_view control,
                                std::string_view procedure, std::string_view application,
                                std::optional<std::uint8_t> option) override;
    void support_request(std::string_view procedure, std::string_view module,
                         std::string_view application, std::string_view safe_name) override;
    // Shows the dialog on the calling thread's display and returns when it closes.
    void define_access(GUAQUEUECTL_t& controls, GUAQUEUECMP_t& fields) override;

    rights::RightsStore& store() { return store_; }

  private:
    rights::RightsStore store_; // serialises its own operations across threads
};

// The dialog's resource name and its controls, for scripted users.
inline constexpr const char* AccessDialogResource = "GUA71$GUA045";
namespace AccessDialog {
enum : int {
    Controls = 1, // list of the procedure's controls and how each is offered
    Group,        // the group whose settings are shown
    Load,         // show the settings of the group typed in
    Visible,      // the selected control is offered normally
    Hidden,       // ... hidden
    Disabled,     // ... shown disabled
    PerControl,   // rights apply to the procedure's entries and controls
    Ok,
    Cancel,
};
}

} // namespace gua71
