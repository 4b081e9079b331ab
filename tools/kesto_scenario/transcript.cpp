/*
 * Turns calls from the journal and the platform into text lines and writes them to one stream. A
 * Watcher callback builds its whole line before it calls Transcript::line, where the lock is held
 * for the text, its newline and the flush. Callbacks on different threads can therefore alternate
 * lines but cannot mix parts of them.
 */
#include "tools/kesto_scenario/transcript.h"

#include "platform/charset.h"
#include "suite/common/journal.h"
#include "suite/kd71/kd71.h"
#include "window/tree_window_definition.h"

namespace scenario {

void Transcript::line(std::string_view text) {
    std::lock_guard lock(mutex_);
    std::fwrite(text.data(), 1, text.size(), out_);
    std::fputc('\n', out_);
    // Flushed line by line, so what was already observed has left the process's buffer if the
    // module brings the process down.
    std::fflush(out_);
}

std::string mask_password(std::string text) {
    // The password's place in the session's administration parameters.
    auto params = kd71::session_admin_parameters();
    return suite::masked(std::move(text), params.password_at, params.password_length);
}

void Watcher::thread_started(const char* name, std::size_t stack, int number) {
    if (std::this_thread::get_id() == main_)
        return; // the scenario's own thread for the window
    // A null name prints as nothing; adding a null pointer to a std::string would be undefined.
    out_.line(std::string("start ") + (name ? name : "") + " stack=" + std::to_string(stack) +
              " thread=" + std::to_string(number));
}

void Watcher::program_run(const std::string& file, const std::vector<std::string>& args, bool) {
    // Program names and arguments are UTF-8; the transcript quotes Windows-1252.
    std::string text = "run " + suite::quote(platform::utf8_to_cp1252(file));
    // Converted before masking because the password's place counts Windows-1252 bytes: an accented
    // letter ahead of it takes two bytes in UTF-8 but one here, which would shift the stars.
    for (const auto& a : args)
        text += " " + suite::quote(mask_password(platform::utf8_to_cp1252(a)));
    out_.line(text);
}

void Watcher::notified(int thread, std::int32_t code, std::int32_t param) {
    out_.line("notify thread=" + std::to_string(thread) + " code=" + std::to_string(code) +
              " param=" + std::to_string(param));
}

void Watcher::message_box(const platform::MessageBox& box, platform::Button answer) {
    out_.line("msgbox text=" + suite::quote(box.text) + " caption=" + suite::quote(box.caption) +
              " icon=" + platform::icon_name(box.icon) +
              " buttons=" + platform::buttons_name(box.buttons) +
              " default=" + platform::button_name(box.default_button) +
              " extra=" + std::to_string(box.extra) + " -> " + platform::button_name(answer));
}

void Watcher::visibility(platform::WindowId, const std::string& resource, bool visible) {
    // Only the tree window; the procedures it starts open windows of their own.
    if (resource == kesto::TreeWindowResource)
        out_.line(visible ? "window shown" : "window hidden");
}

void Watcher::journal_entry(const suite::Entry& entry) {
    if (entry.kind == suite::Entry::Kind::Lifecycle)
        return;
    out_.line(entry.line());
}

} // namespace scenario
