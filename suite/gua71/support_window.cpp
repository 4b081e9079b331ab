/*
 * Confirms a recorded support request in a small window, where the user may add a comment or take
 * the attached script off, and puts up the module's message boxes. show_support_window registers
 * the layout, creates the window, fills in its texts and runs a manager until it closes. The
 * manager sends the comment and the removal to the RightsProvider when the window is being left,
 * and a failed send holds it open behind an error box. Accented UTF-8 literals pass through cp
 * first, because controls and boxes take Windows-1252.
 */
#include "platform/charset.h"
#include "platform/message_box.h"
#include "platform/window.h"
#include "platform/window_manager.h"
#include "suite/gua71/windows.h"

#include <ctime>
#include <mutex>

namespace gua71 {
namespace {

std::string cp(std::string_view utf8) {
    return platform::utf8_to_cp1252(utf8);
}

void register_support_window() {
    static std::once_flag once;
    std::call_once(once, [] {
        using K = platform::ControlKind;
        namespace S = SupportWindow;
        platform::WindowDef def;
        def.resource = SupportWindowResource;
        def.title = "Solicitud de soporte";
        def.width = 200;
        def.height = 124;
        def.font = {"MS Sans Serif", 8, 400, -1};
        def.background = 0xE3DEC8;
        def.resizable = false;
        // Takes y before x because most rows share the default left edge and width. The pointer
        // refers to an element of def.controls, so use it before the next add, which may move the
        // elements.
        auto add = [&](int id, K kind, std::string text, int y, int x = 8, int w = 184, int h = 9) {
            def.controls.push_back(platform::make_control(id, kind, std::move(text), x, y, w, h));
            return &def.controls.back();
        };
        add(S::Recorded, K::Prompt, cp("Su solicitud de soporte quedó registrada."), 8);
        add(S::Number, K::Prompt, "", 22);
        add(S::Procedure, K::Prompt, "", 32);
        add(S::Time, K::Prompt, "", 42);
        add(S::Question, K::Prompt, cp("¿Qué ocurre? (opcional)"), 58);
        auto* comment = add(S::Comment, K::Entry, "", 68, 8, 184, 12);
        // The 255 matches the FixedString<255> bound to this entry; change both together.
        comment->picture = "@s255";
        comment->tip = cp("¿Qué ocurre?");
        // Left without text because the size is known only when a request is shown:
        // show_support_window then fills it in or hides the box.
        add(S::Attach, K::Check, "", 86, 8, 184, 10);
        add(S::Close, K::Button, "&Cerrar", 102, 142, 50, 14);
        def.default_button = S::Close;
        def.cancel_button = S::Close;
        platform::register_window_resource(def);
    });
}

std::string local_time(std::chrono::system_clock::time_point t) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    localtime_r(&seconds, &tm);
    // The format gives 16 characters and a terminator for a four-digit year, well within the 32
    // bytes.
    char text[32];
    std::strftime(text, sizeof text, "%d/%m/%Y %H:%M", &tm);
    return text;
}

// attach_ is the box as the user leaves it, while attached_ says whether the request still carries
// the script; keep_script acts on the difference. The provider is held by reference and must
// outlive the manager.
class SupportWindowManager : public platform::WindowManager {
  public:
    SupportWindowManager(platform::Window& w, RightsProvider& provider, std::int64_t number,
                         bool attached)
        : WindowManager(w), provider_(provider), number_(number), attached_(attached),
          attach_(attached ? 1 : 0) {
        w.bind(SupportWindow::Comment, comment_);
        w.bind(SupportWindow::Attach, attach_);
    }

    std::uint8_t Init() override {
        if (auto rc = WindowManager::Init())
            return rc;
        FirstField = SupportWindow::Comment;
        Open();
        return platform::Level::Benign;
    }

    // The comment goes first, and if it fails the script is not tried. The response is set only
    // when both succeed, so a failure leaves the user in the window to try again.
    std::uint8_t TakeAccepted() override {
        auto rc = WindowManager::TakeAccepted();
        if (window().field() == SupportWindow::Close && keep_comment() && keep_script())
            SetResponse(platform::Request::RequestCompleted);
        return rc;
    }

    std::uint8_t TakeCloseEvent() override {
        // Closed by the window's own close: the comment is kept all the same.
        if (Response == 0 && !(keep_comment() && keep_script()))
            return platform::Level::Notify;
        return WindowManager::TakeCloseEvent();
    }

  private:
    // An unticked box takes the script off the request.
    bool keep_script() {
        Update();
        // Nothing to send: the request carries no script, or the box is still ticked. The first
        // test also covers the hidden box, which starts at 0.
        if (!attached_ || attach_ != 0)
            return true;
        if (auto taken = provider_.support_script(number_, ""); !taken) {
            show_problem(cp("No se quitó lo hecho en esta ventana de la solicitud."),
                         taken.error());
            return false;
        }
        attached_ = false;
        return true;
    }

    bool keep_comment() {
        Update();
        std::string text(comment_.trim());
        // The comparison with kept_ avoids sending a comment twice, for example when it was stored
        // but removing the script failed and the user presses Cerrar again.
        if (text.empty() || text == kept_)
            return true;
        auto kept = provider_.support_comment(number_, text);
        if (!kept) {
            show_problem(cp("No se guardó el comentario."), kept.error());
            return false;
        }
        // Set only after the provider accepted the text, so a refused comment is sent again at the
        // next attempt.
        kept_ = text;
        return true;
    }

    RightsProvider& provider_;
    std::int64_t number_;
    bool attached_;
    std::uint8_t attach_;
    platform::FixedString<255> comment_;
    std::string kept_;
};

} // namespace

// For example, 1023 gives "1023 bytes", 1024 gives "1 KB" and 1025 gives "2 KB".
std::string attach_text(std::size_t bytes) {
    // Whole kilobytes, rounded up, so that a small script never reads as 0.
    std::string size = bytes < 1024 ? std::to_string(bytes) + " bytes"
                                    : std::to_string((bytes + 1023) / 1024) + " KB";
    return "&Adjuntar lo hecho en esta ventana (" + size + ")";
}

void show_support_window(RightsProvider& provider, const SupportTicket& ticket,
                         std::string_view procedure, std::optional<std::size_t> attached) {
    register_support_window();
    auto window = platform::Window::create(SupportWindowResource);
    if (!window)
        return;
    window->set_text(SupportWindow::Number, cp("Número: ") + std::to_string(ticket.number));
    window->set_text(SupportWindow::Procedure,
                     "Procedimiento: " + std::string(platform::trim_right(procedure)));
    window->set_text(SupportWindow::Time, "Fecha y hora: " + local_time(ticket.time));
    if (attached)
        window->set_text(SupportWindow::Attach, attach_text(*attached));
    else
        window->set_hidden(SupportWindow::Attach, true);
    // Passes whether there is a script, not its size, so an attached script of 0 bytes still
    // counts as attached.
    SupportWindowManager manager(*window, provider, ticket.number, attached.has_value());
    manager.Run();
}

std::string box_caption() {
    return cp("KESTO Personal y nómina");
}

// Returns true only for Reintentar. The error's words are a clause inside the sentence here, so
// they keep their small initial and gain a full stop only if they lack one.
bool ask_retry_support_request(const platform::Error& error) {
    platform::MessageBox box;
    std::string words = platform::utf8_to_cp1252(error.message);
    if (!words.empty() && words.back() != '.')
        words += '.';
    box.text = cp("No se pudo registrar la solicitud de soporte: ") + words + "|" +
               cp("Pulse Reintentar para intentarlo de nuevo, o Cancelar para dejarlo; si sigue "
                  "sin poderse, avise al administrador.");
    box.caption = box_caption();
    box.icon = platform::Icon::Exclamation;
    box.buttons = platform::ButtonRetry | platform::ButtonCancel;
    // Enter leaves it: a key held down or a script without answers never
    // retries for ever.
    box.default_button = platform::ButtonCancel;
    return platform::message(box) == platform::ButtonRetry;
}

// A Denied error shows DENIED alone, without the store's words; when DENIED is empty, or for
// another kind of error, the box shows WHAT, a bar and the reason.
void show_problem(const std::string& what, const platform::Error& error,
                  const std::string& denied) {
    // The store's words are a clause ("el almacén ... está bloqueado"): here
    // they are a sentence of their own.
    std::string why = platform::utf8_to_cp1252(error.message);
    if (!why.empty()) {
        // Done after the conversion, when each letter is one byte; in UTF-8 an accented initial
        // would be cut in half.
        why = platform::upper(why.substr(0, 1)) + why.substr(1);
        if (why.back() != '.')
            why += '.';
    }
    show_notice(error.kind == platform::ErrorKind::Denied && !denied.empty() ? denied
                                                                             : what + "|" + why,
                platform::Icon::Exclamation);
}

// TEXT goes to the box as given, so callers must already have it in Windows-1252.
void show_notice(const std::string& text, platform::Icon icon) {
    platform::MessageBox box;
    box.text = text;
    box.caption = box_caption();
    box.icon = icon;
    box.buttons = platform::ButtonOk;
    box.default_button = platform::ButtonOk;
    (void)platform::message(box);
}

} // namespace gua71
