#include "suite/gua71/store_provider.h"

#include "platform/charset.h"
#include "platform/window.h"
#include "platform/window_manager.h"
#include "suite/kd71/kd71.h"

#include <map>
#include <vector>

namespace gua71 {
namespace {

// The suite's strings are Windows-1252; the store's are UTF-8.
std::string u8(std::string_view cp1252) {
    return platform::cp1252_to_utf8(platform::trim_right(cp1252));
}

// One control of the procedure and its setting for the group shown.
struct ControlRow {
    std::string name;  // Windows-1252, as handed in
    std::string value; // "" visible, "1" hidden, "1D" disabled, or another setting
};

const char* label(const std::string& value) {
    if (value.empty())
        return "Visible";
    if (value == "1D" || value == "1d")
        return "Deshabilitado";
    if (value[0] == '1')
        return "Oculto";
    return "Otro";
}

class ControlRows : public platform::ListSource {
  public:
    std::vector<ControlRow> rows;
    std::uint64_t changes = 0;
    std::int32_t count() const override { return static_cast<std::int32_t>(rows.size()); }
    platform::ListRow row(std::int32_t n) const override {
        const auto& r = rows[static_cast<std::size_t>(n - 1)];
        platform::ListRow out;
        out.text = r.name + "  -  " + label(r.value);
        return out;
    }
    void set_level(std::int32_t, std::int32_t) override {}
    std::uint64_t version() const override { return changes; }
};

void register_dialog() {
    if (platform::find_window_resource(AccessDialogResource))
        return;
    using K = platform::ControlKind;
    platform::WindowDef def;
    def.resource = AccessDialogResource;
    def.width = 220;
    def.height = 190;
    def.font = {"MS Sans Serif", 8, 400, -1};
    def.background = 0xE3DEC8;
    def.resizable = false;
    auto add = [&](int id, K kind, const char* text, int x, int y, int w, int h) {
        platform::ControlDef c;
        c.id = id;
        c.kind = kind;
        c.text = text;
        c.x = x;
        c.y = y;
        c.width = w;
        c.height = h;
        def.controls.push_back(c);
        return &def.controls.back();
    };
    add(AccessDialog::Group, K::Entry, "", 8, 8, 60, 12)->tip = "Grupo";
    add(AccessDialog::Load, K::Button, "&Leer grupo", 72, 7, 50, 14);
    add(AccessDialog::Controls, K::List, "", 8, 26, 204, 100)->format = "200L(2)";
    add(AccessDialog::Visible, K::Button, "&Visible", 8, 130, 64, 14);
    add(AccessDialog::Hidden, K::Button, "&Oculto", 78, 130, 64, 14);
    add(AccessDialog::Disabled, K::Button, "&Deshabilitado", 148, 130, 64, 14);
    add(AccessDialog::PerControl, K::Check, "Derechos por &control", 8, 150, 120, 12);
    add(AccessDialog::Ok, K::Button, "&Aceptar", 100, 168, 54, 14);
    add(AccessDialog::Cancel, K::Button, "Ca&ncelar", 158, 168, 54, 14);
    platform::register_window_resource(def);
}

class AccessDialogWindow : public platform::WindowManager {
  public:
    AccessDialogWindow(platform::Window& w, rights::RightsStore& store, std::string procedure,
                       std::string application, const GUAQUEUECTL_t& controls)
        : WindowManager(w), store_(store), procedure_(std::move(procedure)),
          application_(std::move(application)) {
        for (std::int32_t i = 1; i <= controls.count(); ++i)
            rows_.rows.push_back({std::string(controls.at(i).NOMBRECONTROL.trim()), {}});
        group_ = kd71::GUA.GRUPO;
        w.bind(AccessDialog::Group, group_);
        w.bind(AccessDialog::Controls, rows_);
        w.bind(AccessDialog::PerControl, per_control_);
    }

    std::uint8_t Init() override {
        if (auto rc = WindowManager::Init())
            return rc;
        FirstField = AccessDialog::Controls;
        per_control_ =
            store_.procedure_setting(u8(procedure_), u8(application_)).rfind("1", 0) == 0;
        load_group();
        Open();
        window().set_title("Seguridad de " + procedure_);
        if (!rows_.rows.empty())
            window().select(AccessDialog::Controls, 1);
        return 0;
    }

    std::uint8_t TakeAccepted() override {
        auto rc = WindowManager::TakeAccepted();
        auto& w = window();
        switch (w.field()) {
        case AccessDialog::Load:
            Update();
            load_group();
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
            Update();
            save();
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
    void load_group() {
        loaded_group_ = std::string(group_.trim());
        for (auto& r : rows_.rows)
            r.value = store_.control_setting(u8(loaded_group_), u8(r.name), u8(procedure_),
                                             u8(application_));
        ++rows_.changes;
    }

    void set_selected(const char* value) {
        std::int32_t n = window().selected(AccessDialog::Controls);
        if (n < 1 || n > rows_.count())
            return;
        rows_.rows[static_cast<std::size_t>(n - 1)].value = value;
        ++rows_.changes;
        window().display();
    }

    // All or nothing: the settings of the group and whether rights apply.
    void save() {
        std::string group = u8(loaded_group_);
        std::string proc = u8(procedure_), app = u8(application_);
        (void)store_.transaction([&]() -> rights::Status {
            for (const auto& r : rows_.rows) {
                auto st = r.value.empty()
                              ? store_.clear_control_setting(group, u8(r.name), proc, app)
                              : store_.set_control_setting(group, u8(r.name), proc, app, r.value);
                if (!st && st.error().kind != rights::ErrorKind::NotFound)
                    return st;
            }
            return store_.set_procedure_setting(proc, app, per_control_ ? "1" : "0");
        });
    }

    rights::RightsStore& store_;
    std::string procedure_, application_;
    platform::FixedString<4> group_;
    std::string loaded_group_;
    std::uint8_t per_control_ = 0;
    ControlRows rows_;
};

} // namespace

StoreProvider::StoreProvider(rights::RightsStore store) : store_(std::move(store)) {}

Rights StoreProvider::verify(std::string_view procedure, std::string_view application,
                             std::string_view user) {
    auto v = store_.verify(u8(procedure), u8(application), u8(user));
    return Rights{v.allowed, static_cast<std::uint8_t>(v.add), static_cast<std::uint8_t>(v.modify),
                  static_cast<std::uint8_t>(v.remove), static_cast<std::uint8_t>(v.view_only)};
}

std::string StoreProvider::procedure_setting(std::string_view procedure,
                                             std::string_view application) {
    return platform::utf8_to_cp1252(store_.procedure_setting(u8(procedure), u8(application)));
}

std::string StoreProvider::control_setting(std::string_view group, std::string_view control,
                                           std::string_view procedure, std::string_view application,
                                           std::optional<std::uint8_t>) {
    return platform::utf8_to_cp1252(
        store_.control_setting(u8(group), u8(control), u8(procedure), u8(application)));
}

void StoreProvider::support_request(std::string_view procedure, std::string_view module,
                                    std::string_view application, std::string_view safe_name) {
    (void)store_.add_support_request(u8(procedure), u8(module), u8(application),
                                     u8(kd71::GUA.USUARIO), u8(safe_name));
}

void StoreProvider::define_access(GUAQUEUECTL_t& controls, GUAQUEUECMP_t&) {
    // The dialog itself asks again whether the user may run it.
    auto self = verify("GUA045", kd71::GUA.APLICACION.view(), kd71::GUA.USUARIO);
    if (!self.allowed)
        return;
    register_dialog();
    auto window = platform::Window::create(AccessDialogResource);
    if (!window)
        return;
    AccessDialogWindow dialog(*window, store_, std::string(kd71::GUA.PROCESO.trim()),
                              std::string(kd71::GUA.APLICACION.trim()), controls);
    dialog.Run();
}

} // namespace gua71
