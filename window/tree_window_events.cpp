/*
 * Handles the tree window's events once Init has set it up: resizing, alert keys, selection, and
 * accepted controls. The handlers share the queue's buffer: fetching a row loads it, and the
 * search text and the launch then work from that row. Choosing in the drop list can feed back into
 * the tree list through a posted event.
 */
#include "window/tree_window.h"

#include "platform/threads.h"
#include "platform/window.h"
#include "suite/gua71/gua71.h"
#include "suite/kd71/kd71.h"
#include "suite/siblings/siblings.h"
#include "tree/controls.h"
#include "tree/icons.h"
#include "tree/search.h"
#include "tree/tree_list.h"
#include "window/access_definition.h"
#include "window/launcher.h"

// The tree window's answers to its user: each operation runs the base one and
// adds the window's own behaviour, returning the base result unless it dealt
// with the event itself (5).

namespace kesto {

namespace Level = platform::Level;
using kd71::GLO;
using kd71::GUA;

// The event is read before the base operation runs, so the later tests concern the event that
// arrived.
std::uint8_t TreeWindow::TakeWindowEvent() {
    auto& w = window();
    std::int32_t event = w.event();
    if (event == platform::Event::Sized) {
        // The list follows the window by fixed margins: a window of 300 by 400 gives a list of 291
        // by 311.
        w.set_width(LIST1, w.width() - TreeListMargin::Width);
        w.set_height(LIST1, w.height() - TreeListMargin::Height);
    }
    if (event == SuiteEvent::Refresh && GLO.GLO_QVARIA.FLAG != 0)
        w.set_prop(0, Prop::P7C97, std::int64_t{1});
    std::uint8_t rc = WindowManager::TakeWindowEvent();
    if (event == platform::Event::AlertKey) {
        if (w.keycode() == platform::Key::AltF11) {
            // Replaces the colon, so "Kesto:TreeApp" becomes "Kesto_TreeApp"; the call below
            // receives both forms.
            std::string safe = TreeProcedure;
            for (char& c : safe)
                if (c == ':')
                    c = '_';
            d_.LOC.SAFENAME = safe;
            gua71::O_TRAERTF(TreeProcedure, "KESTO", GUA.APLICACION.view(), d_.LOC.SAFENAME.trim());
            return rc;
        }
        if (w.keycode() == platform::Key::AltF12)
            return AccessDefinition(d_, rc);
        return rc;
    }
    // Brings back a window that BUTTON4 hid; its run and data were kept meanwhile.
    if (event == SuiteEvent::ShowAgain) {
        w.unhide();
        w.display();
    }
    return rc;
}

std::uint8_t TreeWindow::TakeNewSelection() {
    std::uint8_t rc = WindowManager::TakeNewSelection();
    auto& w = window();
    if (w.field() == LIST1) {
        d_.LOC.ROW = w.selected(LIST1);
        // Loads the row into the buffer, from which its text goes to LOC.FIND. That field is bound
        // to the search entry, so display() shows it there.
        d_.TreeQueue.fetch(d_.LOC.ROW);
        d_.LOC.FIND = d_.QPRC.TEXTO.trim();
        w.display();
    }
    return rc;
}

std::uint8_t TreeWindow::TakeFieldEvent() {
    std::uint8_t rc = WindowManager::TakeFieldEvent();
    auto& w = window();
    std::int32_t event = w.event();
    if (w.field() == LIST1 &&
        (event == platform::Event::Expanded || event == platform::Event::Contracted)) {
        // The icon the buffer would show for an open or closed branch; it is
        // not written back, so the tree keeps showing each entry's own icon.
        d_.QPRC.ICONO = event == platform::Event::Expanded ? FcIcon : FaIcon;
        w.display();
    }
    return rc;
}

// Returns the base result for each control except when LIST1 has no row to fetch, which gives
// Notify.
std::uint8_t TreeWindow::TakeAccepted() {
    std::uint8_t rc = WindowManager::TakeAccepted();
    auto& w = window();
    switch (w.field()) {
    case BUTTON1:
        Update();
        platform::start(siblings::DUNEK_BRWBAT, ProcedureStack);
        Reset(0);
        break;
    case BUTTON7:
        Update();
        ExpandAll(d_);
        // Row 1 is fetched again so that the buffer does not stay on whichever row the expansion
        // touched last.
        d_.LOC.ROW = 1;
        d_.TreeQueue.fetch(1);
        w.display();
        break;
    case BUTTON8:
        Update();
        CollapseAll(d_);
        break;
    case LIST1:
        d_.LOC.CHOICE = w.selected(LIST1);
        // A failed fetch must stop here, or LaunchEntry would act on whatever entry the buffer
        // held before.
        if (!d_.TreeQueue.fetch(d_.LOC.CHOICE))
            return Level::Notify;
        LaunchEntry(d_);
        w.select(LIST1, d_.LOC.CHOICE);
        break;
    case BUTTON4:
        Update();
        // Only hides the window; the run goes on, and the main thread is told which thread's tree
        // is hidden.
        w.hide();
        platform::notify(kd71::Notification::MainThread, kd71::Notification::TreeHidden,
                         d_.LOC.THREAD);
        break;
    case LOC_FIND:
        SearchTree(d_);
        break;
    case LIST2: {
        // The branches are opened first so that the chosen entry can be seen in LIST1, where its
        // row number is the same.
        ExpandAll(d_);
        std::int32_t row = w.selected(LIST2);
        d_.TreeQueue.fetch(row);
        w.select(LIST1, row);
        // With the exact box ticked, the choice also launches: a double click is simulated and an
        // Accepted event posted, which comes back later as the LIST1 case. Unticked, the entry is
        // only highlighted.
        if (d_.LOC.EXACT != 0) {
            w.press_key(platform::Key::MouseLeft2);
            w.post(platform::Event::Accepted, LIST1);
        }
        break;
    }
    default:
        break; // the check box's value reaches LOC:EXACT through its binding
    }
    return rc;
}

} // namespace kesto
