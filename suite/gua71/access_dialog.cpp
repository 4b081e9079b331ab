/*
 * Lets an administrator choose, group by group, whether each control of a procedure is visible,
 * hidden or disabled, and whether the procedure uses rights per control at all. Each group is read
 * from the store when first shown and then kept in a map with its stored and its edited values, so
 * edits survive a change of group. The buttons change only the edited values; accepting writes the
 * differences for all groups looked at in one transaction. Names and values are held in
 * Windows-1252 for the window and converted with u8() and cp() on the way to and from the store.
 */
#include "suite/gua71/access_dialog.h"

#include "platform/charset.h"
#include "platform/message_box.h"
#include "platform/threads.h"
#include "platform/window.h"
#include "platform/window_manager.h"
#include "suite/gua71/store_text.h"
#include "suite/gua71/windows.h"
#include "suite/kd71/kd71.h"
#include "suite/rights/names.h"

#include <map>
#include <mutex>
#include <vector>

namespace gua71 {
namespace {

// How a setting offers the control, as the tree window applies it: "1" then
// "D" disables, "1" with anything else hides; other settings are shown as
// they are.
std::string label(const std::string& value) {
    // No setting means the control is offered normally. "1" gives "Oculto", "1D" gives
    // "Deshabilitado" and "0" gives "Otro (0)".
    if (value.empty())
        return "Visible";
    if (value[0] == '1')
        return value.size() > 1 && (value[1] == 'D' || value[1] == 'd') ? "Deshabilitado"
                                                                        : "Oculto";
    return "Otro (" + value + ")";
}

// The settings of one group as read from the store and as the user left them,
// one per control of the dialog (Windows-1252, "" for none).
struct GroupSettings {
    std::string name; // Windows-1252, as typed
    std::vector<std::string> stored, shown;
    std::size_t changes() const {
        std::size_t n = 0;
        // Both vectors have one element per control in the same order; show_group() sizes stored
        // and copies it to shown, so one index serves both.
        for (std::size_t i = 0; i < shown.size(); ++i)
            n += shown[i] != stored[i] ? 1 : 0;
        return n;
    }
};

// The procedure's controls, each with what it is, its name and how it is
// offered to the group shown.
class ControlRows : public platform::ListSource {
  public:
    std::vector<std::string> names, captions; // Windows-1252
    // Points to the edited values of the group on display and is moved by show_group(). While it
    // is null, row() labels each control as having no setting.
    const std::vector<std::string>* values = nullptr;
    // Must be raised whenever the values or the group shown change, since version() reports it to
    // the list as the state of its rows.
    std::uint64_t changes = 0;

    std::int32_t count() const override { return static_cast<std::int32_t>(names.size()); }
    platform::ListRow row(std::int32_t n) const override {
        // List rows count from 1, the vectors from 0. A control OK with the caption "Guardar" and
        // the value "1" reads "Guardar", a dash (0x97 in Windows-1252), then "OK: Oculto".
        auto i = static_cast<std::size_t>(n - 1);
        platform::ListRow out;
        out.text = captions[i].empty() ? names[i] : captions[i] + " \x97 " + names[i];
        out.text += ": " + label(values ? (*values)[i] : std::string());
        return out;
    }
    void set_level(std::int32_t, std::int32_t) override {}
    std::uint64_t version() const override { return changes; }
};

// The groups the administrator may choose from (Windows-1252).
class GroupRows : public platform::ListSource {
  public:
    std::vector<std::string> names;
    std::uint64_t changes = 0;

    std::int32_t count() const override { return static_cast<std::int32_t>(names.size()); }
    platform::ListRow row(std::int32_t n) const override {
        platform::ListRow out;
        out.text = names[static_cast<std::size_t>(n - 1)];
        return out;
    }
    void set_level(std::int32_t, std::int32_t) override {}
    std::uint64_t version() const override { return changes; }
    // The row of a group, 0 when it is not listed.
    std::int32_t find(const std::string& key) const {
        // Compares name keys rather than spelling, the same keys that index the map of groups, so
        // the list and the map agree on what counts as one group.
        for (std::size_t i = 0; i < names.size(); ++i)
            if (rights::name_key(u8(names[i])) == key)
                return static_cast<std::int32_t>(i + 1);
        return 0;
    }
};

// What each control of the calling window is, by its name in that window's
// definition ("" where the window does not say).
std::vector<std::string> control_captions(const std::vector<std::string>& names) {
    std::vector<std::string> out(names.size());
    const platform::WindowDef* def = nullptr;
    if (auto owner = platform::thread_window(platform::current_thread()))
        for (const auto& w : platform::open_windows())
            if (w.id == owner)
                def = platform::find_window_resource(w.resource);
    // Without a definition the captions stay empty, and the rows then show the bare control names.
    if (!def)
        return out;
    // Names match without regard to case or trailing blanks, and controls without a name are
    // passed over. When two controls share a name, the later one gives the caption.
    for (std::size_t i = 0; i < names.size(); ++i)
        for (const auto& c : def->controls)
            if (!c.name.empty() && platform::upper(platform::trim_right(c.name)) ==
                                       platform::upper(platform::trim_right(names[i])))
                out[i] = platform::control_caption(c);
    return out;
}

void register_dialog() {
    static std::once_flag once;
    // run_access_dialog() comes here on each opening, but the definition is built and registered
    // only the first time in the process.
    std::call_once(once, [] {
        using K = platform::ControlKind;
        namespace D = AccessDialog;
        platform::WindowDef def;
        def.resource = AccessDialogResource;
        def.width = 240;
        def.height = 244;
        def.font = {"MS Sans Serif", 8, 400, -1};
        def.background = 0xE3DEC8;
        def.resizable = false;
        // The pointer returned is for use before the next add(), because a further push_back may
        // move the controls.
        auto add = [&](int id, K kind, std::string text, int x, int y, int w, int h) {
            def.controls.push_back(platform::make_control(id, kind, std::move(text), x, y, w, h));
            return &def.controls.back();
        };
        add(D::GroupLabel, K::Prompt, "Grupo:", 8, 8, 60, 9);
        add(D::Group, K::Entry, "", 8, 18, 56, 12)->tip = "Grupo";
        add(D::Load, K::Button, "&Leer grupo", 68, 17, 56, 14);
        auto* groups = add(D::Groups, K::List, "", 8, 34, 116, 42);
        groups->format = "112L(2)";
        groups->tip = "Grupos existentes";
        add(D::ControlsLabel, K::Prompt, cp("Controles de la ventana y cómo se ofrecen al grupo:"),
            8, 82, 224, 9);
        add(D::Controls, K::List, "", 8, 92, 224, 76)->format = "220L(2)";
        add(D::Visible, K::Button, "&Visible", 8, 172, 70, 14);
        add(D::Hidden, K::Button, "&Oculto", 85, 172, 70, 14);
        add(D::Disabled, K::Button, "&Deshabilitado", 162, 172, 70, 14);
        add(D::PerControl, K::Check, "Derechos por entrada y &control", 8, 192, 224, 12);
        add(D::Status, K::Prompt, "", 8, 208, 224, 9);
        add(D::Ok, K::Button, "&Aceptar", 124, 222, 52, 14);
        add(D::Cancel, K::Button, "Ca&ncelar", 180, 222, 52, 14);
        def.default_button = D::Ok;
        def.cancel_button = D::Cancel;
        platform::register_window_resource(def);
    });
}

class AccessDialogWindow : public platform::WindowManager {
  public:
    // procedure_ and application_ are declared before proc8_ and app8_ and so are initialised
    // first. The converted copies must read the members, as the parameters have been moved from by
    // then.
    AccessDialogWindow(platform::Window& w, rights::RightsStore& store, std::string procedure,
                       std::string application, const GUAQUEUECTL_t& controls)
        : WindowManager(w), store_(store), procedure_(std::move(procedure)),
          application_(std::move(application)), proc8_(u8(procedure_)), app8_(u8(application_)) {
        // The list of controls is fixed here. Its order gives the index used in the captions and
        // in each group's stored and shown values, so it must not change while the dialog runs.
        for (std::int32_t i = 1; i <= controls.count(); ++i)
            rows_.names.emplace_back(controls.at(i).NOMBRECONTROL.trim());
        rows_.captions = control_captions(rows_.names);
        group_ = kd71::GUA.GRUPO;
        w.bind(AccessDialog::Group, group_);
        w.bind(AccessDialog::Groups, groups_list_);
        w.bind(AccessDialog::Controls, rows_);
        w.bind(AccessDialog::PerControl, per_control_);
    }

    // Reads the setting, the groups and the first group before Open(), so a failed read ends with
    // a message and Fatal before the window is opened.
    std::uint8_t Init() override {
        if (auto rc = WindowManager::Init())
            return rc;
        FirstField = AccessDialog::Controls;
        auto setting = store_.procedure_setting(proc8_, app8_);
        if (!setting) {
            show_problem("No se pudo leer la seguridad de " + procedure_ + ".", setting.error());
            return platform::Level::Fatal;
        }
        // Only the first character counts: "1" turns the check box on, while "0", an empty value
        // or no setting leaves it off. The stored copy lets save() see whether the user changed
        // it.
        per_control_stored_ = per_control_ = setting->value_or("").rfind('1', 0) == 0 ? 1 : 0;
        auto groups = store_.groups();
        if (!groups) {
            show_problem("No se pudieron leer los grupos.", groups.error());
            return platform::Level::Fatal;
        }
        for (const auto& g : *groups)
            groups_list_.names.push_back(cp(g));
        // Sets current_, which the later handlers use without a null test, so the dialog may not
        // go on if this fails.
        if (!show_group(std::string(group_.trim())))
            return platform::Level::Fatal;
        Open();
        window().set_title("Seguridad de " + procedure_);
        if (!rows_.names.empty())
            window().select(AccessDialog::Controls, 1);
        window().display(); // shown as it stands before the user's first input
        return platform::Level::Benign;
    }

    std::uint8_t TakeNewSelection() override {
        auto rc = WindowManager::TakeNewSelection();
        auto& w = window();
        std::int32_t n = w.selected(AccessDialog::Groups);
        // The selection may be empty, and n is used as an index from 1, so both ends are checked
        // before the name is taken.
        if (w.field() == AccessDialog::Groups && n >= 1 && n <= groups_list_.count()) {
            group_ = groups_list_.names[static_cast<std::size_t>(n - 1)];
            if (show_group(std::string(group_.trim())))
                say("");
            w.display();
        }
        return rc;
    }

    std::uint8_t TakeAccepted() override {
        auto rc = WindowManager::TakeAccepted();
        auto& w = window();
        const int field = w.field();
        // Handled before the typed group is looked at, so the user can leave without first giving
        // a valid group name.
        if (field == AccessDialog::Cancel) {
            SetResponse(platform::Request::RequestCancelled);
            return rc;
        }
        if (field == AccessDialog::Groups || field == AccessDialog::Controls ||
            field == AccessDialog::PerControl)
            return rc;
        // A group typed in is shown before anything is done to it.
        Update();
        // The press that brings in another group is used up by showing it. Typing a group and
        // pressing "Oculto" changes no control; the user sees the group's settings and presses
        // again.
        if (typed_another_group()) {
            take_typed_group();
            w.display();
            return rc;
        }
        switch (field) {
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
            // On failure no response is set, so the dialog stays open with the edits still in
            // groups_, and the user can try again or cancel.
            if (auto saved = save(); !saved) {
                show_problem("No se guardaron los cambios.", saved.error(),
                             cp("No tiene permiso para cambiar la seguridad; no se guardó ningún "
                                "cambio."));
            } else {
                // The text is built from the differences between shown and stored, which save()
                // leaves as they were.
                tell(saved_text());
                SetResponse(platform::Request::RequestCompleted);
            }
            break;
        default:
            break;
        }
        return rc;
    }

  private:
    static std::string key_of(const std::string& name) { return rights::name_key(u8(name)); }

    // One line (Windows-1252) naming what the group's name may not hold and
    // where; the name is echoed with control bytes escaped.
    static std::string group_name_refusal(const std::string& name, const rights::NameFault& f) {
        std::string what = cp("El nombre de grupo ") +
                           platform::utf8_to_cp1252(rights::quoted_for_message(u8(name))) +
                           " no sirve";
        // Used only for faults that lie at one character; an empty or overlong name has no single
        // place to point to.
        std::string at = cp(" en la posición ") + std::to_string(f.position);
        switch (f.kind) {
        case rights::NameFault::Empty:
            return what + cp(": está vacío.");
        case rights::NameFault::TooLong:
            return what + cp(": tiene más de ") +
                   std::to_string(rights::max_length(rights::NameKind::Group)) + cp(" caracteres.");
        case rights::NameFault::Comma:
            return what + cp(": lleva una coma") + at + ".";
        default:
            return what + cp(": lleva el carácter ") + rights::character_code(f) + at + ".";
        }
    }

    bool typed_another_group() const {
        // Compared by key, so another spelling with the same key does not count as another group.
        return key_of(std::string(group_.trim())) != key_of(current_->name);
    }

    // The group typed in: shown when the store knows it, or (asked first)
    // as a new group, which the store gets with its first setting.
    void take_typed_group() {
        std::string name(group_.trim());
        // A group counts as known if it was already shown in this dialog or is in the list. Only
        // an unknown name is checked for faults and confirmed, so existing groups open without
        // questions.
        bool known = groups_.count(key_of(name)) || groups_list_.find(key_of(name)) != 0;
        if (!known) {
            if (auto fault = rights::name_fault(rights::NameKind::Group, u8(name))) {
                group_ = current_->name;
                say(group_name_refusal(name, *fault));
                return;
            }
            if (!confirm_new_group(name)) {
                group_ = current_->name; // the field goes back to the group shown
                say("El grupo " + name + " no existe.");
                return;
            }
        }
        if (!show_group(name)) {
            // show_group() returns before it moves current_ when the read fails, so the field can
            // go back to the group still on display.
            group_ = current_->name;
            return;
        }
        say(known ? std::string() : cp("Grupo nuevo ") + name + cp(": se crea al guardar."));
    }

    bool confirm_new_group(const std::string& name) {
        platform::MessageBox box;
        box.text = "El grupo " + name + cp(" no existe.|¿Crearlo? Existirá cuando se guarde ") +
                   cp("su primer cambio.");
        box.caption = box_caption();
        box.icon = platform::Icon::Question;
        box.buttons = platform::ButtonYes | platform::ButtonNo;
        // No is the default, so confirming the box without choosing does not start a new group.
        // Even Yes writes nothing to the store yet.
        box.default_button = platform::ButtonNo;
        return platform::message(box) == platform::ButtonYes;
    }

    void tell(const std::string& text) { show_notice(text, platform::Icon::Asterisk); }

    // One line under the controls (Windows-1252).
    void say(const std::string& text) { window().set_text(AccessDialog::Status, text); }

    // Shows a group, read from the store the first time; false (with a
    // message) when it cannot be read.
    bool show_group(const std::string& name) {
        auto key = key_of(name);
        // A group already in the map is not read again; a second read would lose the unsaved edits
        // made to it.
        auto it = groups_.find(key);
        if (it == groups_.end()) {
            GroupSettings g;
            g.name = name;
            // One empty value per control keeps the indexes in step with rows_. With an empty
            // group name nothing is read, and all controls appear as visible.
            g.stored.assign(rows_.names.size(), std::string());
            if (!name.empty()) {
                auto list = store_.control_settings(proc8_, app8_, u8(name));
                if (!list) {
                    show_problem("No se pudo leer la seguridad del grupo " + name + ".",
                                 list.error());
                    return false;
                }
                // Each name's key once; a later setting of the same control wins.
                std::map<std::string, std::string> by_control;
                for (const auto& s : *list)
                    by_control[rights::name_key(s.control)] = cp(s.value);
                for (std::size_t i = 0; i < rows_.names.size(); ++i)
                    if (auto found = by_control.find(key_of(rows_.names[i]));
                        found != by_control.end())
                        g.stored[i] = found->second;
            }
            // Both start equal, so a group that was only looked at has no changes and save()
            // writes nothing for it.
            g.shown = g.stored;
            it = groups_.emplace(key, std::move(g)).first;
        }
        // A std::map does not move its elements when others are added, so this pointer and
        // rows_.values stay valid as more groups are read.
        current_ = &it->second;
        rows_.values = &current_->shown;
        ++rows_.changes;
        // A new group joins the list at once, so that it can be selected below and found again
        // later, although the store does not have it yet.
        if (!name.empty() && groups_list_.find(key) == 0) {
            groups_list_.names.push_back(name);
            ++groups_list_.changes;
        }
        // The list shows which group this is, without taking the focus.
        int focus = window().focus();
        window().select(AccessDialog::Groups, groups_list_.find(key));
        window().set_focus(focus);
        return true;
    }

    void set_selected(const char* value) {
        std::int32_t n = window().selected(AccessDialog::Controls);
        if (n < 1 || n > rows_.count())
            return;
        // Only the edited value changes. Going from a stored "1" to "" and back to "1" leaves no
        // difference, so nothing is written for that control.
        current_->shown[static_cast<std::size_t>(n - 1)] = value;
        ++rows_.changes;
        window().display();
    }

    // All or nothing, and only what the user changed, so that settings another
    // administrator changed meanwhile are left as they are.
    platform::Status save() {
        return store_.transaction([&]() -> platform::Status {
            // Goes through all groups shown since the dialog opened, not only the one on display.
            for (const auto& [key, g] : groups_) {
                for (std::size_t i = 0; i < rows_.names.size(); ++i) {
                    if (g.shown[i] == g.stored[i])
                        continue;
                    auto group = u8(g.name), control = u8(rows_.names[i]);
                    // An empty value stands for no setting, so the entry is removed instead of
                    // being written as an empty string.
                    auto st = g.shown[i].empty()
                                  ? store_.clear_control_setting(group, control, proc8_, app8_)
                                  : store_.set_control_setting(group, control, proc8_, app8_,
                                                               u8(g.shown[i]));
                    // NotFound is passed over, for instance when the setting to be cleared is
                    // already gone; any other error is returned from the transaction at once.
                    if (!st && st.error().kind != platform::ErrorKind::NotFound)
                        return st;
                }
            }
            if (per_control_ != per_control_stored_)
                return store_.set_procedure_setting(proc8_, app8_, per_control_ ? "1" : "0");
            return {};
        });
    }

    // What the save changed, in one sentence: "Se guardaron 2 cambios para el
    // grupo NOM.", "Se guardaron 3 cambios: 1 para el grupo ADM y 2 para el
    // grupo CLK."
    std::string saved_text() const {
        auto changes = [](std::size_t n) {
            return std::to_string(n) + (n == 1 ? " cambio" : " cambios");
        };
        std::vector<std::string> parts;
        std::size_t total = 0;
        // One change for ADM and two for CLK give a total of 3 and the parts "1 para el grupo ADM"
        // and "2 para el grupo CLK", in the order of the groups' keys.
        for (const auto& [key, g] : groups_)
            if (auto n = g.changes()) {
                total += n;
                parts.push_back(std::to_string(n) + " para el grupo " + g.name);
            }
        if (per_control_ != per_control_stored_) {
            ++total;
            parts.push_back("el uso de derechos por entrada y control");
        }
        if (total == 0)
            return cp("No había cambios que guardar.");
        std::string text = (total == 1 ? cp("Se guardó ") : "Se guardaron ") + changes(total);
        // With a single group the total already gives the number, so the part is cut at its first
        // space: "2 para el grupo NOM" adds only " para el grupo NOM" after "Se guardaron 2
        // cambios".
        if (parts.size() == 1 && per_control_ == per_control_stored_)
            return text + parts[0].substr(parts[0].find(' ')) + ".";
        // The one part left here is the check box, which has no number to cut off and follows a
        // colon whole.
        if (parts.size() == 1)
            return text + ": " + parts[0] + ".";
        text += ": ";
        // The last part is joined with " y " and those between with a comma: three parts read "a,
        // b y c", two read "a y b".
        for (std::size_t i = 0; i < parts.size(); ++i)
            text += (i == 0 ? "" : i + 1 == parts.size() ? " y " : ", ") + parts[i];
        return text + ".";
    }

    rights::RightsStore& store_;
    std::string procedure_, application_; // Windows-1252
    std::string proc8_, app8_;            // as the store takes them
    // Bound to the entry field, so it can differ from current_ until the typed name is taken or
    // put back. It is padded or cut to four characters, hence the trim() wherever it is read.
    platform::FixedString<4> group_;
    std::uint8_t per_control_ = 0, per_control_stored_ = 0;
    std::map<std::string, GroupSettings> groups_; // by the group's name key
    GroupSettings* current_ = nullptr;
    ControlRows rows_;
    GroupRows groups_list_;
};

} // namespace

void run_access_dialog(rights::RightsStore& store, std::string procedure,
                       std::string application, const GUAQUEUECTL_t& controls) {
    // The window is created from this definition by its resource name, so it must be registered
    // first.
    register_dialog();
    auto window = platform::Window::create(AccessDialogResource);
    if (!window)
        return;
    // The dialog holds references to the window and the store, so both must outlive it; the window
    // is declared first and is therefore destroyed last.
    AccessDialogWindow dialog(*window, store, std::move(procedure), std::move(application),
                              controls);
    dialog.Run();
}

} // namespace gua71
