#pragma once
// The access-control module's answers from the rights store: who may run
// what, the procedure and control settings, support requests, and the
// access-definition dialog (GUA045, access_dialog.h) that lets an authorised
// user change how a procedure's controls are offered to a group.
//
// Anything the store does not know is refused: an unknown user, application
// or procedure may run nothing, and a missing setting is an empty answer.
// When the store cannot be read the answers are the strictest ones: O_VERIFI
// refuses, LEERSPR answers "1" (rights apply, so every entry is checked, and
// refused) and LEERSCC answers "1" (the control is hidden).

#include "platform/export.h"
#include "suite/gua71/access_dialog.h"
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

    // All in one call of the store (RightsStore::answer).
    std::optional<std::vector<CheckAnswer>>
    answer_together(const std::vector<Check>& checks) override;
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
    platform::Status support_script(std::int64_t number, std::string_view script) override;
    // The dialog for the procedure in GUA:PROCESO, on the calling thread's
    // display; returns when it closes. It asks the store again whether the
    // user may run GUA045 and shows nothing otherwise.
    void define_access(GUAQUEUECTL_t& controls, GUAQUEUECMP_t& fields) override;

    rights::RightsStore& store() { return store_; }
    // Whether the store failed to answer the last question asked of it.
    bool failing() const { return failing_.load(); }

    // The session ends: from any thread, whatever waits on the store fails
    // now and every later answer is the strictest at once
    // (RightsStore::abandon); nothing more is said in the notices, and a
    // support request is not offered again.
    void abandon();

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
    std::atomic<bool> abandoned_{false};
};

} // namespace gua71
