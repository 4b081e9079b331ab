#pragma once
// SessionRecorder: one tree window's session, recorded as it happens as a
// scenario script that replays it (kesto-scenario, kesto-admin support
// replay). Made on the window's thread just before TreeApp runs there, it
// hears, on that thread only: the suite's globals the window reads (at the
// start, and each change before the next input; the password only as a mask
// of the same length), the access-control service's answers (verifi,
// leerspr, leerscc), the user's input to the tree window, the answers to the
// window's message boxes, events other threads posted to it and the starts
// of procedures that failed. Input to the access-control service's own
// windows, and their boxes, are not the window's and are left out.
//
// The script is held in memory, at most `limit` bytes: when it would grow
// beyond, the oldest inputs go (a comment says how many lines), while the
// globals and answers in force, and the opening, stay. Nothing is written
// anywhere; while the recorder stands, a support request made from its
// thread keeps script() (gua71::attach_session_script).

#include "platform/display.h"
#include "platform/observer.h"
#include "platform/registration.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace suite {
struct Entry;
}

namespace scenario {

class SessionRecorder : public platform::Observer {
  public:
    static constexpr std::size_t kDefaultLimit = 65536;
    // How many of the suite's globals the script sets (recorder.cpp).
    static constexpr std::size_t kGlobalCount = 15;

    // `module_build`: the build of the module in the process
    // (kesto::LoadedModule::build_id); the replay refuses another.
    explicit SessionRecorder(std::string module_build, std::size_t limit = kDefaultLimit);
    ~SessionRecorder() override;
    SessionRecorder(const SessionRecorder&) = delete;
    SessionRecorder& operator=(const SessionRecorder&) = delete;

    // The script so far (UTF-8, at most `limit` bytes); any thread.
    std::string script() const;

    // platform::Observer, each heard only on the recorder's thread.
    void thread_started(const char* name, std::size_t stack, int number) override;
    void message_box(const platform::MessageBox& box, platform::Button answer) override;
    void visibility(platform::WindowId id, const std::string& resource, bool visible) override;
    void input_taken(platform::WindowId id, const std::string& resource,
                     const platform::Input& input) override;
    void posted_event_taken(platform::WindowId id, const std::string& resource, std::int32_t event,
                            int control) override;

  private:
    // One step of the session: the lines it needs before its command (a
    // changed global, a box's answer, a failing start), the command, and
    // what undoes those after it.
    struct Step {
        std::vector<std::string> before;
        std::string command;
        std::vector<std::string> after;
        std::size_t size() const;
    };

    void journal_entry(const suite::Entry& entry);
    void begin_step(std::string command); // under mutex_
    void fit();                           // under mutex_
    std::size_t fixed_size() const;       // under mutex_
    bool own_thread() const;

    const int thread_;
    const std::size_t limit_;
    std::string header_;

    mutable std::mutex mutex_;
    std::array<std::string, kGlobalCount> globals_; // as last recorded (each_global)
    std::vector<std::string> opening_globals_;      // their `set` lines at the start
    std::size_t opening_globals_size_ = 0;
    // The answers as heard (Windows-1252), turned into lines by script().
    struct Verify {
        std::string procedure;
        bool allowed = false;
        std::uint8_t flags[4] = {0, 0, 0, 0};
    };
    std::map<std::string, Verify> verifi_;                               // by procedure key
    std::map<std::string, std::pair<std::string, std::string>> leerscc_; // by control key
    std::vector<std::string> leerspr_;                                   // the first two answers
    std::size_t answers_size_ = 0; // about what their lines take
    Step opening_;
    std::deque<Step> steps_;
    std::size_t steps_size_ = 0;
    std::size_t dropped_lines_ = 0;
    std::set<platform::WindowId> other_windows_; // the service's own windows shown now

    platform::Registration observing_, journal_, attached_;
};

// The module build a recorded script names (its "module build=ID" line);
// empty when it names none.
std::string recorded_module_build(std::string_view script);

// A Windows-1252 text as a script's string ("..." in UTF-8 with \" \\ \t).
std::string script_string(std::string_view cp1252);

} // namespace scenario
