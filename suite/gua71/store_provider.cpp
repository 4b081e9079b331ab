#include "suite/gua71/store_provider.h"

#include "platform/charset.h"
#include "platform/message_box.h"
#include "platform/shared_value.h"
#include "platform/window.h"
#include "platform/window_manager.h"
#include "suite/kd71/kd71.h"
#include "suite/rights/names.h"

#include <map>
#include <mutex>
#include <vector>

namespace gua71 {
namespace {

// A string of the suite (Windows-1252, blank-padded, or zero-terminated) as
// the store takes it: up to its terminating zero, without trailing blanks, in
// UTF-8.
std::string u8(std::string_view cp1252) {
    if (auto end = cp1252.find('\0'); end != std::string_view::npos)
        cp1252 = cp1252.substr(0, end);
    return platform::cp1252_to_utf8(platform::trim_right(cp1252));
}

// The strictest answers, for a store that cannot be read.
constexpr const char* kRightsApply = "1";
constexpr const char* kHidden = "1";

// How a setting offers the control, as the tree window applies it: "1" then
// "D" disables, "1" with anything else hides; other settings are shown as
// they are.
std::string label(const std::string& value) {
    if (value.empty())
        return "Visible";
    if (value[0] == '1')
        return value.size() > 1 && (value[1] == 'D' || value[1] == 'd') ? "Deshabilitado"
                                                                        : "Oculto";
    return "Otro (" + value + ")";
}

void show_problem(const std::string& what, const platform::Error& error) {
    platform::MessageBox box;
    // A store on a server refuses a user who is no administrator: said in one line.
    box.text = error.kind == platform::ErrorKind::Denied
                   ? platform::utf8_to_cp1252("No tiene permiso para cambiar la seguridad; no se "
                                              "guardó ningún cambio.")
                   : what + "|" + platform::utf8_to_cp1252(error.message);
    box.caption = "GUA71";
    box.icon = platform::Icon::Exclamation;
    box.buttons = platform::ButtonOk;
    box.default_button = platform::ButtonOk;
    (void)platform::message(box);
}

// The settings of one group as read from the store and as the user left them,
// one per control of the dialog (Windows-1252, "" for none).
struct GroupSettings {
    std::string name; // Windows-1252, as typed
    std::vector<std::string> stored, shown;
};

class ControlRows : public platform::ListSource {
  public:
    std::vector<std::string> names; // Windows-1252, as handed in
    const std::vector<std::string>* values = nullptr;
    std::uint64_t changes = 0;

    std::int32_t count() const override { return static_cast<std::int32_t>(names.size()); }
    platform::ListRow row(std::int32_t n) const override {
        auto i = static_cast<std::size_t>(n - 1);
        platform::ListRow out;
        out.text = names[i] + "  -  " + label(values ? (*values)[i] : std::string());
        return out;
    }
    void set_level(std::int32_t, std::int32_t) override {}
    std::uint64_t version() const override { return changes; }
};

void register_dialog() {
    static std::once_flag once;
    std::call_once(once, [] {
        using K = platform::ControlKind;
        platform::WindowDef def;
        def.resource = AccessDialogResource;
        def.width = 220;
        def.height = 190;
        def.font = {"MS Sans Serif", 8, 400, -1};
        def.background = 0xE3DEC8;
        def.resizable = false;
        auto add = [&](int id, K kind, const char* text, int x, int y, int w, int h) {
            def.controls.push_back(platform::make_control(id, kind, text, x, y, w, h));
            return &def.controls.back();
        };
        add(AccessDialog::Group, K::Entry, "", 8, 8, 60, 12)->tip = "Grupo";
        add(AccessDialog::Load, K::Button, "&Leer grupo", 72, 7, 50, 14);
        add(AccessDialog::Controls, K::List, "", 8, 26, 204, 100)->format = "200L(2)";
        add(AccessDialog::Visible, K::Button, "&Visible", 8, 130, 64, 14);
        add(AccessDialog::Hidden, K::Button, "&Oculto", 78, 130, 64, 14);
        add(AccessDialog::Disabled, K::Button, "&Deshabilitado", 148, 130, 64, 14);
        add(AccessDialog::PerControl, K::Check, "Derechos por entrada y &control", 8, 150, 150, 12);
        add(AccessDialog::Ok, K::Button, "&Aceptar", 100, 168, 54, 14);
        add(AccessDialog::Cancel, K::Button, "Ca&ncelar", 158, 168, 54, 14);
        platform::register_window_resource(def);
    });
}

class AccessDialogWindow : public platform::WindowManager {
  public:
    AccessDialogWindow(platform::Window& w, rights::RightsStore& store, std::string procedure,
                       std::string application, const GUAQUEUECTL_t& controls)
        : WindowManager(w), store_(store), procedure_(std::move(procedure)),
          application_(std::move(application)), proc8_(u8(procedure_)), app8_(u8(application_)) {
        for (std::int32_t i = 1; i <= controls.count(); ++i)
            rows_.names.emplace_back(controls.at(i).NOMBRECONTROL.trim());
        group_ = kd71::GUA.GRUPO;
        w.bind(AccessDialog::Group, group_);
        w.bind(AccessDialog::Controls, rows_);
        w.bind(AccessDialog::PerControl, per_control_);
    }

    std::uint8_t Init() override {
        if (auto rc = WindowManager::Init())
            return rc;
        FirstField = AccessDialog::Controls;
        auto setting = store_.procedure_setting(proc8_, app8_);
        if (!setting) {
            show_problem("No se pudo leer la seguridad de " + procedure_ + ".", setting.error());
            return platform::Level::Fatal;
        }
        per_control_stored_ = per_control_ = setting->value_or("").rfind('1', 0) == 0 ? 1 : 0;
        if (!show_group())
            return platform::Level::Fatal;
        Open();
        window().set_title("Seguridad de " + procedure_);
        if (!rows_.names.empty())
            window().select(AccessDialog::Controls, 1);
        window().display(); // shown as it stands before the user's first input
        return platform::Level::Benign;
    }

    std::uint8_t TakeAccepted() override {
        auto rc = WindowManager::TakeAccepted();
        auto& w = window();
        switch (w.field()) {
        case AccessDialog::Group:
        case AccessDialog::Load:
            Update();
            if (!show_group())
                group_ = current_->name; // the field goes back to the group shown
            w.display();
            break;
        case AccessDialog::Visible:
            set_selected("");
            break;
        case AccessDialog::Hidden:
            set_selected("1");
            break;
        case AccessDialog::Disabled:
            set_selected("1D");
            break;
        case AccessDialog::Ok:
            if (auto saved = save(); !saved)
                show_problem("No se guardaron los cambios.", saved.error());
            else
                SetResponse(platform::Request::RequestCompleted);
            break;
        case AccessDialog::Cancel:
            SetResponse(platform::Request::RequestCancelled);
            break;
        default:
            break;
        }
        return rc;
    }

  private:
    // Shows the group in the field, read from the store the first time; false
    // (with a message) when it cannot be read.
    bool show_group() {
        std::string name(group_.trim());
        auto key = rights::name_key(u8(name));
        auto it = groups_.find(key);
        if (it == groups_.end()) {
            GroupSettings g;
            g.name = name;
            if (!name.empty()) {
                auto list = store_.control_settings(proc8_, app8_, u8(name));
                if (!list) {
                    show_problem("No se pudo leer la seguridad del grupo " + name + ".",
                                 list.error());
                    return false;
                }
                std::map<std::string, std::string> by_control;
                for (const auto& s : *list)
                    by_control.emplace(rights::name_key(s.control),
                                       platform::utf8_to_cp1252(s.value));
                for (const auto& control : rows_.names) {
                    auto found = by_control.find(rights::name_key(u8(control)));
                    g.stored.push_back(found == by_control.end() ? std::string() : found->second);
                }
            } else {
                g.stored.assign(rows_.names.size(), std::string());
            }
            g.shown = g.stored;
            it = groups_.emplace(key, std::move(g)).first;
        }
        current_ = &it->second;
        rows_.values = &current_->shown;
        ++rows_.changes;
        return true;
    }

    void set_selected(const char* value) {
        std::int32_t n = window().selected(AccessDialog::Controls);
        if (n < 1 || n > rows_.count())
            return;
        current_->shown[static_cast<std::size_t>(n - 1)] = value;
        ++rows_.changes;
        window().display();
    }

    // All or nothing, and only what the user changed, so that settings another
    // administrator changed meanwhile are left as they are.
    platform::Status save() {
        return store_.transaction([&]() -> platform::Status {
            for (const auto& [key, g] : groups_) {
                for (std::size_t i = 0; i < rows_.names.size(); ++i) {
                    if (g.shown[i] == g.stored[i])
                        continue;
                    auto group = u8(g.name), control = u8(rows_.names[i]);
                    auto st = g.shown[i].empty()
                                  ? store_.clear_control_setting(group, control, proc8_, app8_)
                                  : store_.set_control_setting(group, control, proc8_, app8_,
                                                               u8(g.shown[i]));
                    if (!st && st.error().kind != platform::ErrorKind::NotFound)
                        return st;
                }
            }
            if (per_control_ != per_control_stored_)
                return store_.set_procedure_setting(proc8_, app8_, per_control_ ? "1" : "0");
            return {};
        });
    }

    rights::RightsStore& store_;
    std::string procedure_, application_; // Windows-1252
    std::string proc8_, app8_;            // as the store takes them
    platform::FixedString<4> group_;
    std::uint8_t per_control_ = 0, per_control_stored_ = 0;
    std::map<std::string, GroupSettings> groups_; // by the group's name key
    GroupSettings* current_ = nullptr;
    ControlRows rows_;
};

} // namespace

StoreProvider::StoreProvider(rights::RightsStore store, Notice notice)
    : store_(std::move(store)), notice_(std::move(notice)) {}

void StoreProvider::answered(bool ok) {
    if (failing_.exchange(!ok) == !ok || !notice_)
        return;
    notice_(ok ? "El almacén de derechos responde de nuevo."
               : "El almacén de derechos no responde: se niega todo hasta que vuelva.");
}

Rights StoreProvider::verify(std::string_view procedure, std::string_view application,
                             std::string_view user) {
    auto v = store_.verify(u8(procedure), u8(application), u8(user));
    answered(v.reason != rights::Reason::StoreError);
    if (!v.allowed)
        return Rights{};
    return Rights{true, static_cast<std::uint8_t>(v.add), static_cast<std::uint8_t>(v.modify),
                  static_cast<std::uint8_t>(v.remove), static_cast<std::uint8_t>(v.view_only)};
}

std::string StoreProvider::procedure_setting(std::string_view procedure,
                                             std::string_view application) {
    auto value = store_.procedure_setting(u8(procedure), u8(application));
    answered(value.ok());
    return value ? platform::utf8_to_cp1252(value->value_or("")) : kRightsApply;
}

std::string StoreProvider::control_setting(std::string_view group, std::string_view control,
                                           std::string_view procedure, std::string_view application,
                                           std::optional<std::uint8_t>) {
    auto value = store_.control_setting(u8(group), u8(control), u8(procedure), u8(application));
    answered(value.ok());
    return value ? platform::utf8_to_cp1252(value->value_or("")) : kHidden;
}

void StoreProvider::support_request(std::string_view procedure, std::string_view module,
                                    std::string_view application, std::string_view safe_name) {
    // The operation reports nothing back; a request the store refuses is lost.
    (void)store_.add_support_request(u8(procedure), u8(module), u8(application),
                                     u8(kd71::GUA.USUARIO), u8(safe_name));
}

void StoreProvider::define_access(GUAQUEUECTL_t& controls, GUAQUEUECMP_t&) {
    if (!verify("GUA045", kd71::GUA.APLICACION.view(), kd71::GUA.USUARIO).allowed)
        return;
    register_dialog();
    auto window = platform::Window::create(AccessDialogResource);
    if (!window)
        return;
    AccessDialogWindow dialog(*window, store_,
                              std::string(platform::load_shared(kd71::GUA.PROCESO).trim()),
                              std::string(kd71::GUA.APLICACION.trim()), controls);
    dialog.Run();
}

} // namespace gua71
