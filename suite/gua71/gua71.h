#pragma once
// The access-control module GUA71 (stand-in): who may run which procedure
// and how each control of a procedure is offered. The answers come from a
// rights provider chosen when the suite starts: a scripted one for tests and
// scenarios, or the rights store. Every call is journalled with its exact
// arguments. Strings are Windows-1252 and pass by value.

#include "platform/export.h"
#include "platform/fixed_string.h"
#include "platform/ini_class.h"
#include "platform/queue.h"
#include "platform/registration.h"
#include "platform/result.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class ErrorClass;
}

namespace gua71 {

struct GUAQUEUECTL_Record {
    platform::FixedString<41> NOMBRECONTROL;
};
struct GUAQUEUECMP_Record {
    platform::FixedString<41> NOMBRECAMPO;
    platform::FixedString<41> ARCHIVO;
};
using GUAQUEUECTL_t = platform::Queue<GUAQUEUECTL_Record>;
using GUAQUEUECMP_t = platform::Queue<GUAQUEUECMP_Record>;

struct Rights {
    bool allowed = false;
    std::uint8_t add = 0, modify = 0, remove = 0, view_only = 0;
};

// A support request as it was recorded.
struct SupportTicket {
    std::int64_t number = 0;
    std::chrono::system_clock::time_point time;
};

// One check an opening of a window makes, as it will pass it (Windows-1252).
struct Check {
    enum class Kind { Verify, ProcedureSetting, ControlSetting }; // O_VERIFI, LEERSPR, LEERSCC
    Kind kind = Kind::Verify;
    std::string procedure, application;
    std::string user;           // Verify
    std::string group, control; // ControlSetting
    bool operator==(const Check&) const = default;

    static Check verify(std::string_view procedure, std::string_view application,
                        std::string_view user) {
        return {Kind::Verify,
                std::string(procedure),
                std::string(application),
                std::string(user),
                {},
                {}};
    }
    static Check procedure_setting(std::string_view procedure, std::string_view application) {
        return {
            Kind::ProcedureSetting, std::string(procedure), std::string(application), {}, {}, {}};
    }
    static Check control_setting(std::string_view group, std::string_view control,
                                 std::string_view procedure, std::string_view application) {
        return {Kind::ControlSetting, std::string(procedure), std::string(application), {},
                std::string(group),   std::string(control)};
    }
};

struct CheckAnswer {
    Rights rights;       // Verify
    std::string setting; // the settings, as procedure_setting and control_setting answer
};

// Where the answers come from.
class RightsProvider {
  public:
    virtual ~RightsProvider() = default;
    // The answers of an opening's checks, read together before the first of
    // them is made; nothing when this provider answers each when it is made.
    virtual std::optional<std::vector<CheckAnswer>> answer_together(const std::vector<Check>&) {
        return std::nullopt;
    }
    virtual Rights verify(std::string_view procedure, std::string_view application,
                          std::string_view user) = 0;
    virtual std::string procedure_setting(std::string_view procedure,
                                          std::string_view application) = 0;
    virtual std::string control_setting(std::string_view group, std::string_view control,
                                        std::string_view procedure, std::string_view application,
                                        std::optional<std::uint8_t> option) = 0;
    // Records a support request; nothing when it was not recorded.
    virtual std::optional<SupportTicket> support_request(std::string_view procedure,
                                                         std::string_view module,
                                                         std::string_view application,
                                                         std::string_view safe_name) = 0;
    // Keeps what the user said about a recorded request (Windows-1252).
    virtual platform::Status support_comment(std::int64_t number, std::string_view comment) = 0;
    // Keeps what was done in the window with a recorded request (a scenario
    // script, UTF-8; "" takes it off again).
    virtual platform::Status support_script(std::int64_t number, std::string_view script) = 0;
    virtual void define_access(GUAQUEUECTL_t& controls, GUAQUEUECMP_t& fields) = 0;
};

// Installs the provider for the process (the previous one is released).
// Before any is installed, every procedure is refused.
KESTO_EXPORT void install_provider(std::shared_ptr<RightsProvider> provider);
std::shared_ptr<RightsProvider> provider();

// Answers set per procedure (by name, without regard to case and trailing
// blanks), for tests and scenarios.
class KESTO_EXPORT ScriptedProvider : public RightsProvider {
  public:
    void set_default(bool allowed);
    void set_verify(std::string_view procedure, bool allowed, std::uint8_t add = 0,
                    std::uint8_t modify = 0, std::uint8_t remove = 0, std::uint8_t view_only = 0);
    // The first and later answers of LEERSPR within one opening of a window are
    // given in turn; the last one repeats.
    void set_procedure_setting(std::string first, std::optional<std::string> second = {});
    void set_control_setting(std::string_view control, std::string answer);
    // LEERSPR's answers start again from the first (a window opens).
    void restart_procedure_settings();

    Rights verify(std::string_view procedure, std::string_view application,
                  std::string_view user) override;
    std::string procedure_setting(std::string_view procedure,
                                  std::string_view application) override;
    std::string control_setting(std::string_view group, std::string_view control,
                                std::string_view procedure, std::string_view application,
                                std::optional<std::uint8_t> option) override;
    // Support requests are recorded (numbered from 1) only when one is
    // expected, one expectation per request; the others are not recorded and
    // show no window. The listener hears each request recorded and each
    // comment kept, on the calling thread.
    struct SupportRecord {
        std::int64_t number = 0;
        std::string procedure, module, application, user, comment; // Windows-1252
        std::string script;                                         // UTF-8
    };
    void expect_support_request();
    void set_support_listener(std::function<void(const SupportRecord&)> listener);
    std::vector<SupportRecord> support_requests() const;
    std::optional<SupportTicket> support_request(std::string_view procedure,
                                                 std::string_view module,
                                                 std::string_view application,
                                                 std::string_view safe_name) override;
    platform::Status support_comment(std::int64_t number, std::string_view comment) override;
    platform::Status support_script(std::int64_t number, std::string_view script) override;
    void define_access(GUAQUEUECTL_t&, GUAQUEUECMP_t&) override {}

  private:
    mutable std::mutex mutex_;
    bool default_allowed_ = true;
    int support_expected_ = 0;
    std::vector<SupportRecord> support_;
    std::function<void(const SupportRecord&)> support_listener_;
    std::map<std::string, Rights> verify_;
    std::string spr_first_;
    std::optional<std::string> spr_second_;
    int spr_calls_ = 0;
    std::map<std::string, std::string> scc_;
};

// The checks of one opening of a window on the calling thread, named before
// the first of them: while this lives, O_VERIFI, LEERSPR and LEERSCC made
// with exactly these arguments take the answers the provider gave for all
// of them together (one read of the rights store instead of one each);
// every call is journalled as before, and any other call is asked as it is made.
class KESTO_EXPORT Opening {
  public:
    explicit Opening(std::vector<Check> checks);
    ~Opening();
    Opening(const Opening&) = delete;
    Opening& operator=(const Opening&) = delete;

    // The answer given for CHECK, or nothing.
    const CheckAnswer* find(const Check& check) const;

  private:
    std::vector<Check> checks_;
    std::vector<CheckAnswer> answers_; // empty: the provider answers each check as it is made
    Opening* outer_;
};

// The operations KESTO calls.
KESTO_EXPORT std::uint8_t O_VERIFI(std::string_view procedure, std::string_view application,
                                   std::string_view user);
KESTO_EXPORT std::string LEERSPR(std::string_view procedure, std::string_view application);
KESTO_EXPORT std::string LEERSCC(std::string_view group, std::string_view control,
                                 std::string_view procedure, std::string_view application,
                                 std::optional<std::uint8_t> option = {});
// Whoever records the calling thread's window's session: it hears each
// answer given on that thread to the three calls above, as it is given, and
// gives what was done so far in the window as a scenario script (UTF-8),
// which a support request made from the thread keeps (the user may take it
// off in the support window). One per thread, until the registration goes;
// the registration goes on that same thread.
class SessionRecording {
  public:
    virtual ~SessionRecording() = default;
    virtual void verified(std::string_view procedure, const Rights& rights) = 0;
    virtual void procedure_setting(std::string_view answer) = 0;
    virtual void control_setting(std::string_view control, std::string_view answer) = 0;
    virtual std::string script() const = 0;
};
KESTO_EXPORT platform::Registration attach_session(SessionRecording& recording);

// Records the support request and, when it was recorded, shows the caller
// its number, procedure and time with a field for a comment, until closed;
// the calling thread's session script, if any, is kept with the request.
KESTO_EXPORT void O_TRAERTF(std::string_view procedure, std::string_view module,
                            std::string_view application, std::string_view safe_name);
KESTO_EXPORT void GUA045(GUAQUEUECTL_t& controls, GUAQUEUECMP_t& fields);

} // namespace gua71

extern "C" {
KESTO_EXPORT void GUA71_INIT(platform::ErrorClass* errors, platform::INIClass* settings);
KESTO_EXPORT void GUA71_KILL();
}
