#pragma once
// The transcript: one line per observation on standard output, in the order
// things happen, whichever thread saw them. The watcher turns what the
// journal and the platform report into transcript lines.

#include "platform/observer.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace suite {
struct Entry;
}

namespace scenario {

class Transcript {
  public:
    explicit Transcript(std::FILE* out) : out_(out) {}
    void line(std::string_view text);

  private:
    std::mutex mutex_;
    std::FILE* out_;
};

// The administration parameters TEXT with the session's password in stars,
// found by its place in them (after GLO:USUARIO and its comma), never by
// searching for it; Windows-1252 in and out.
std::string mask_password(std::string text);

// Observes the platform for the transcript: starts of procedures by the
// module (not the scenario's own start of the window's thread), programs
// run, notifications, message boxes and the tree window's visibility.
class Watcher : public platform::Observer {
  public:
    Watcher(Transcript& out, std::thread::id main_thread) : out_(out), main_(main_thread) {}

    void thread_started(const char* name, std::size_t stack, int number) override;
    void program_run(const std::string& file, const std::vector<std::string>& args,
                     bool started) override;
    void notified(int thread, std::int32_t code, std::int32_t param) override;
    void message_box(const platform::MessageBox& box, platform::Button answer) override;
    void visibility(platform::WindowId id, const std::string& resource, bool visible) override;

    // Journal entries: calls, SetErrors runs and VSY; lifecycle steps are not shown.
    void journal_entry(const suite::Entry& entry);

  private:
    Transcript& out_;
    std::thread::id main_;
};

} // namespace scenario
