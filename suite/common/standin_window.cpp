/*
 * Shows a small window with one line of text and a close button, and runs its manager on the
 * calling thread. run_standin_window() registers a resource the first time a procedure needs one,
 * creates the window from it, then fills, places and runs it. StandinWindow opens the window and
 * answers the close button with a completed request.
 */
#include "suite/common/standin_window.h"

#include "platform/threads.h"
#include "platform/window.h"
#include "platform/window_manager.h"

#include <mutex>
#include <string>

namespace suite {
namespace {

constexpr int kClose = 1;
constexpr int kInfo = 2;

class StandinWindow : public platform::WindowManager {
  public:
    using WindowManager::WindowManager;
    std::uint8_t Init() override {
        auto rc = WindowManager::Init();
        if (rc)
            return rc;
        FirstField = kClose;
        Open();
        return 0;
    }
    // The base class handles the event first and its result is returned unchanged; the request to
    // end travels through SetResponse().
    std::uint8_t TakeAccepted() override {
        auto rc = WindowManager::TakeAccepted();
        if (window().field() == kClose)
            SetResponse(platform::Request::RequestCompleted);
        return rc;
    }
};

} // namespace

void run_standin_window(const char* procedure, const char* title) {
    std::string resource = std::string("STANDIN$") + procedure;
    if (!platform::find_window_resource(resource)) {
        static std::mutex m;
        std::lock_guard lock(m);
        // Checked again under the lock, because another thread may have registered the same
        // resource while this one waited.
        if (!platform::find_window_resource(resource)) {
            platform::WindowDef def;
            def.resource = resource;
            def.width = 180;
            def.height = 60;
            def.font = {"MS Sans Serif", 8, 400, -1};
            def.background = 0xE3DEC8; // the suite's window colour
            def.title = title;
            auto info =
                platform::make_control(kInfo, platform::ControlKind::Entry, "", 8, 10, 164, 12);
            // The button is centred: 66 + 48 + 66 makes the window's width of 180.
            auto close = platform::make_control(kClose, platform::ControlKind::Button, "&Cerrar",
                                                66, 36, 48, 14);
            def.controls = {info, close};
            def.default_button = kClose; // Enter and Esc close it too
            def.cancel_button = kClose;
            platform::register_window_resource(def);
        }
    }
    auto window = platform::Window::create(resource);
    if (!window)
        return;
    std::string text = std::string("Procedimiento ") + procedure;
    // The resource keeps the title of its first registration, so the title of this call is set on
    // the window itself.
    window->set_title(title);
    window->set_text(kInfo, "");
    // The getter holds its own copy of the text, and the setter discards whatever is written back.
    window->bind_text(
        kInfo, [text] { return text; }, [](std::string_view) {});
    window->set_disabled(kInfo, true);
    // Beside the window that started the procedure, also when that one has
    // hidden itself meanwhile.
    if (auto starter = platform::thread_window(platform::starting_thread(), false))
        window->set_owner(starter, platform::Placement::BesideOwner);
    // Declared after window, so it is destroyed before the window it refers to.
    StandinWindow manager(*window);
    manager.Run();
}

} // namespace suite
