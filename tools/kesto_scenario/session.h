#pragma once
// One scenario session: the suite's state and rights as the script sets
// them, the real module loaded as the host loads it, the tree window run on
// its own thread on the headless display, and the scripted user acting on
// it. Every command runs to completion before the next: a user action waits
// until the window has handled everything it caused and is idle again.

#include "entries/loaded_module.h"
#include "platform/classes.h"
#include "platform/headless/headless_display.h"
#include "platform/ini_class.h"
#include "platform/result.h"
#include "tools/kesto_scenario/script.h"
#include "tools/kesto_scenario/transcript.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace gua71 {
class ScriptedProvider;
}

namespace scenario {

// A command's outcome is a platform::Status: ok, or what made it impossible
// (Invalid for a malformed line, WrongState for one the session's state does
// not allow, TimedOut when the module did not get there in time).
using platform::Status;

class Session {
  public:
    // Must be constructed on the thread that runs the script; it becomes
    // platform thread 1, the suite's main thread. `settings_dir` holds the
    // host's settings file.
    Session(Transcript& out, std::string module_path, const std::string& settings_dir);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    Status run(const Line& line);
    // The end of the script: closes a window still open, ends the procedures
    // the module started and unloads the module.
    Status finish();
    // Whether the module really left the process when it was last unloaded.
    bool module_unloaded_cleanly() const { return !module_.loaded() && unloaded_cleanly_; }

  private:
    using Tokens = std::vector<Token>;

    // Suite state.
    Status set(const Tokens& t);
    Status verifi(const Tokens& t);
    Status leerspr(const Tokens& t);
    Status leerscc(const Tokens& t);
    Status answer(const Tokens& t);
    Status support(const Tokens& t);
    Status threads(const Tokens& t);
    Status module_build(const Tokens& t);
    // Module.
    Status init(const Tokens& t);
    Status kill(const Tokens& t);
    Status unload(const Tokens& t);
    Status open(const Tokens& t);
    Status close(const Tokens& t);
    // User.
    Status user_action(const Tokens& t); // select, accept, press, type, ...
    Status post(const Tokens& t);
    Status dump(const Tokens& t);

    Status ensure_loaded();
    Status need_window() const;
    // After input reached the window: waits until it is idle again (or its
    // run ended), then checks for unanswered message boxes.
    Status act_and_wait(const platform::UserAction& action);
    Status wait_until_idle();
    Status settle();
    Status wait_run_end();
    void drain_notifications();
    // Closes the windows of the procedures the module started and waits for
    // their threads; false when they did not end in time.
    bool end_procedures();

    Transcript& out_;
    Watcher watcher_;
    platform::Registration watching_;
    std::shared_ptr<platform::HeadlessDisplay> display_;
    std::shared_ptr<gua71::ScriptedProvider> provider_;
    kesto::LoadedModule module_;
    bool unloaded_cleanly_ = true;

    platform::ErrorStatusClass host_status_;
    platform::ErrorClass host_errors_;
    platform::INIClass host_settings_;

    std::atomic<bool> threads_ok_{true};
    std::atomic<bool> box_failed_{false};
    std::optional<std::uint8_t> next_request_;

    // The run of TreeApp on its own thread, and its window once open.
    std::mutex run_mutex_;
    std::condition_variable run_cv_;
    bool running_ = false;
    bool run_done_ = false;
    std::optional<platform::WindowId> window_;

    std::chrono::milliseconds timeout_{15000};
};

// On a tree window's own thread: writes what `dump` writes of it (its view
// and the module's snapshot of its run); false when the module has no
// snapshot of the run to give.
bool dump_on_window_thread(Transcript& out, const platform::Window& window,
                           KestoSnapshotEntry entry);

} // namespace scenario
