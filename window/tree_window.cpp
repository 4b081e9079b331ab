/*
 * Runs one opening of the tree window, from building its data to tearing it down. TreeApp makes
 * the run's data, a frame that creates and binds the window, and then the controller, and passes
 * the controller's result to the caller through kd71::GlobalResponse. Init checks the user's
 * access before it opens the window, then loads the rows, applies the control settings and moves
 * to the procedure that was current before. Run and Kill wrap the base operations with the
 * view-only rule and the clean-up. The steps share the TreeAppData of the run, while GUA, GLO and
 * the kd71 globals are shared with the suite.
 */
#include "window/tree_window.h"

#include "lifecycle/module.h"
#include "platform/charset.h"
#include "platform/shared_value.h"
#include "platform/threads.h"
#include "platform/window.h"
#include "platform/wipe.h"
#include "suite/gua71/gua71.h"
#include "suite/kd71/kd71.h"
#include "suite/siblings/siblings.h"
#include "tree/controls.h"
#include "tree/icons.h"
#include "tree/menu.h"
#include "tree/search.h"
#include "window/access_definition.h"
#include "window/launcher.h"
#include "window/tree_window_definition.h"

#include <memory>

namespace kesto {
namespace {

namespace Level = platform::Level;
using kd71::GLO;
using kd71::GUA;

// First character of a text, blank when it is empty.
std::string first_char(std::string_view s) {
    return s.empty() ? std::string(" ") : std::string(s.substr(0, 1));
}

} // namespace

std::uint8_t TreeWindow::Init() {
    auto& global_request = kd71::GlobalRequest;
    auto& global_response = kd71::GlobalResponse;
    auto& vcr_request = kd71::VCRRequest;
    if (ModuleErrors)
        ModuleErrors->SetProcedureName(TreeProcedure);
    // GUA:PROCESO and the right flags are one per process; other windows
    // write them from their own threads meanwhile.
    d_.LOC.PREVPROC = platform::load_shared(GUA.PROCESO);
    // Copied before the shared request is set to zero below; ApplyControlRights later compares
    // this copy with 2.
    Request = global_request;
    if (auto rc = WindowManager::Init(); rc != Level::Benign)
        return rc;
    FirstField = BUTTON1;
    VCRRequest = &vcr_request;
    Errors = ModuleErrors;
    toolbar_item_ = AddItem(d_.Toolbar);
    global_request = 0;
    global_response = 0;
    translator_item_ = AddItem(ModuleTranslator());
    // PREVPROC has to be read before this store, or the search at the end of Init would look for
    // this window's own name.
    platform::store_shared(GUA.PROCESO, TreeProcedure);

    // The opening's checks, read together; each is still made (and journalled) below.
    gua71::Opening opening(OpeningChecks());
    // A refusal returns before Open(), so no rows are loaded and no settings are fetched.
    if (!gua71::O_VERIFI(TreeProcedure, GUA.APLICACION.view(), kd71::zstring(GUA.USUARIO)))
        return Level::Fatal; // the user may not run the window
    // Run reads a sum of zero as a user who may only view. A single flag set to 1 gives 1, which
    // leaves the request as it was.
    d_.LOC.RIGHTS = static_cast<std::uint8_t>(
        platform::load_shared(GUA.A_ADI) + platform::load_shared(GUA.A_MOD) +
        platform::load_shared(GUA.A_BOR) + platform::load_shared(GUA.A_VERONLY));

    Open();
    auto& w = window();
    w.set_title("Multimportacion");
    if (AdministrationHidden()) {
        w.set_prop(0, Prop::P7A48, std::int64_t{16});
        w.set_prop(0, Prop::P7A47, std::int64_t{19});
    }
    w.set_prop(0, Prop::P7C86, std::int64_t{0});

    {
        auto params = kd71::session_admin_parameters();
        d_.LOC.ADMINPARAMS = params.text;
        // The length leaves out trailing blanks. The copy and the length both come from
        // params.text, so the wipe must follow them.
        d_.LOC.ADMINPARAMSLEN = platform::trim_right(params.text).size();
        d_.LOC.PASSWORDAT = params.password_at;
        d_.LOC.PASSWORDLEN = params.password_length;
        platform::wipe_string(params.text);
    }
    d_.LOC.VERIFY = first_char(gua71::LEERSPR(TreeProcedure, GUA.APLICACION.view()));

    d_.TreeQueue.clear();
    LoadTree(d_);
    AssignIcons(d_);
    CollapseAll(d_);

    w.set_focus(LOC_FIND);
    d_.LOC.HIDETREE = first_char(kd71::zstring(GUA.OCULTAARBOL));
    w.alert(platform::Key::AltF12);
    w.set_prop(LIST1, Prop::P7CFD, std::int64_t{10});

    d_.GUAQUEUECTL.clear();
    // ApplyControlRights tests this field, so it must be filled before the call.
    d_.LOC.VERIFYCTL = first_char(gua71::LEERSPR(TreeProcedure, GUA.APLICACION.view()));
    ApplyControlRights();

    w.alert(platform::Key::AltF11);
    if (ModuleSettings)
        ModuleSettings->Fetch(TreeProcedure, w);
    SetAlerts();
    platform::notify(kd71::Notification::MainThread, kd71::Notification::TreeReady,
                     kd71::Notification::NoParameter);

    // Open the tree at the procedure the suite names as current.
    if (!d_.LOC.PREVPROC.blank()) {
        d_.QPRC.PROCEDIMIENTO = d_.LOC.PREVPROC.upper_trim();
        if (FindByProcedure(d_)) {
            // The row number is kept across ExpandAll, which works on the same queue, and the row
            // is then fetched again so that the queue and the list agree on it. If the procedure
            // isn't found, the tree stays collapsed.
            std::int32_t row = d_.TreeQueue.position();
            ExpandAll(d_);
            d_.TreeQueue.fetch(row);
            w.select(LIST1, row);
        }
    }
    return Level::Benign;
}

// Lists the window's own check and setting, one check for each menu procedure and one setting for
// each control in kRightsControls. The control settings are listed whatever VERIFYCTL will say,
// because Init reads that field only later. Arguments here should stay the same as in the calls
// Init and ApplyControlRights make.
std::vector<gua71::Check> TreeWindow::OpeningChecks() const {
    using gua71::Check;
    const std::string_view app = GUA.APLICACION.view();
    const std::string_view user = kd71::zstring(GUA.USUARIO);
    std::vector<Check> checks{Check::verify(TreeProcedure, app, user),
                              Check::procedure_setting(TreeProcedure, app)};
    for (const auto& procedure : MenuProcedures())
        checks.push_back(Check::verify(procedure, app, user));
    for (const auto& rc : kRightsControls)
        checks.push_back(
            Check::control_setting(GUA.GRUPO.view(), rc.rights_name, TreeProcedure, app));
    return checks;
}

// Turns each control's two-character setting into its state. "1D" or "1d" disables the control,
// and "1" followed by anything else hides it. "2" with a non-blank second character disables it,
// but only when Request is 2. Other answers, an empty one included, leave the control alone.
void TreeWindow::ApplyControlRights() {
    auto& w = window();
    for (const auto& rc : kRightsControls) {
        // The name is queued before the VERIFYCTL test, so the queue gets a row for each control
        // even when the settings aren't consulted.
        d_.GUAQUEUECTL.buffer.NOMBRECONTROL = platform::trim_right(rc.rights_name);
        d_.GUAQUEUECTL.append();
        if (d_.LOC.VERIFYCTL.view() != "1")
            continue;
        std::string answer =
            gua71::LEERSCC(GUA.GRUPO.view(), rc.rights_name, TreeProcedure, GUA.APLICACION.view());
        // Cut or padded to exactly two characters, so both substr calls below are valid: "1"
        // becomes "1 " and hides the control.
        std::string padded = answer.substr(0, std::min<std::size_t>(answer.size(), 2));
        padded.resize(2, ' ');
        d_.LOC.SCC.SCCNOEJEC = padded.substr(0, 1);
        d_.LOC.SCC.SCCVER = padded.substr(1, 1);
        if (d_.LOC.SCC.SCCNOEJEC.view() == "1") {
            if (d_.LOC.SCC.SCCVER.upper_trim() == "D")
                w.set_disabled(rc.id, true);
            else
                w.set_hidden(rc.id, true);
        } else if (d_.LOC.SCC.SCCNOEJEC.view() == "2" && Request == 2 &&
                   !d_.LOC.SCC.SCCVER.blank()) {
            w.set_disabled(rc.id, true);
        }
    }
}

// With no rights the request passed in is replaced, whatever it was.
std::uint8_t TreeWindow::Run(std::uint16_t number, std::uint8_t request) {
    if (d_.LOC.RIGHTS == 0)
        request = platform::Request::ViewRecord;
    return WindowManager::Run(number, request);
}

std::uint8_t TreeWindow::Kill() {
    if (auto rc = WindowManager::Kill(); rc != Level::Benign)
        return rc;
    // Settings are saved only for a window that was opened, and while it still exists, since the
    // frame destroys it after the controller has gone.
    if (Opened && ModuleSettings)
        ModuleSettings->Update(TreeProcedure, window());
    d_.TreeQueue.clear();
    platform::store_shared(GLO.TIPOPLT, "");
    if (ModuleErrors)
        ModuleErrors->SetProcedureName();
    return Level::Benign;
}

// Both lists are bound to the one row source, so they draw on the same TreeQueue. When the window
// can't be created, nothing is bound and TreeApp sees a null window().
TreeRunFrame::TreeRunFrame(TreeAppData& data)
    : d_(data), rows_(data.TreeQueue), window_(platform::Window::create(TreeWindowResource)),
      inspected_(data) {
    if (!window_)
        return;
    window_->bind(LIST1, rows_);
    window_->bind(LIST2, rows_);
    window_->bind(LOC_EXACT, d_.LOC.EXACT);
    window_->bind(LOC_FIND, d_.LOC.FIND);
    d_.window = window_.get();
}

// May be called twice. TreeApp closes the frame before it frees the data, and the destructor's
// later call finds window_ null and returns without touching d_.
void TreeRunFrame::close() {
    if (!window_)
        return;
    d_.window = nullptr;
    window_.reset();
}

std::string MessageCaption() {
    return std::string("KESTO") + " VERSION " + std::string(GUA.CNFOPCION.trim());
}

void TreeApp() {
    auto& response = kd71::GlobalResponse;
    auto data = std::make_unique<TreeAppData>();
    TreeRunFrame frame(*data);
    if (!frame.window()) {
        response = Level::Fatal; // the module's resources are not registered
        return;
    }
    auto controller = std::make_unique<TreeWindow>(*frame.window(), *data);
    data->counters = Counters{};

    response = controller->Run();

    data->counters = Counters{};
    // The controller refers to the window and the data, so it goes first, then the window, whose
    // lists are bound to the queue, and the data last.
    controller.reset();
    frame.close();
    data->GUAQUEUECMP.clear();
    data->GUAQUEUECTL.clear();
    data->TreeQueue.clear();
    data.reset();
}

} // namespace kesto
