/*
 * Implements the C functions a host calls by name: start-up and shutdown, passed on to the
 * dependent modules, one run of the tree window, and a flat copy of a run's state. Start-up and
 * shutdown each have a flag that is set before any other module is called. A snapshot checks the
 * caller's layout, then looks up the current run, then checks the room for rows; the copy helpers
 * run after all three have passed.
 */
#include "entries/kesto_entries.h"

#include "lifecycle/module.h"
#include "suite/common/journal.h"
#include "suite/gua71/gua71.h"
#include "suite/kd71/kd71.h"
#include "suite/siblings/siblings.h"
#include "window/inspect.h"
#include "window/tree_window.h"

#include <cstring>
#include <string>

using namespace kesto;

extern "C" void KESTO_INIT(platform::ErrorClass* errors, platform::INIClass* settings) {
    // A repeated call is ignored whole: its handler and settings are not taken up either.
    if (InitDone == 1)
        return;
    // Set before the dependent modules start, so that a call coming back in from one of them would
    // return at once instead of starting them again.
    InitDone = 1;
    if (errors)
        ModuleErrors = errors;
    if (settings)
        ModuleSettings = settings;
    // Every file manager of the calling thread reports through the handler in force.
    for (auto* manager : kd71::file_managers())
        manager->SetErrors(ModuleErrors);
    // The dependent modules get the arguments exactly as received.
    KD71_INIT(errors, settings);
    HAROBEL_INIT(errors, settings);
    VORAN_INIT(errors, settings);
    GUA71_INIT(errors, settings);
    FAMUR_INIT(errors, settings);
    KWEL_INIT(errors, settings);
    PAWIT_INIT(errors, settings);
    DUNEK_INIT(errors, settings);
}

extern "C" void KESTO_KILL() {
    if (KillDone == 1)
        return;
    // InitDone is left as it is, so after a start-up and a shutdown KESTO_INIT does nothing more
    // in this copy of the module.
    KillDone = 1;
    // Same order as KESTO_INIT, not reversed.
    KD71_KILL();
    HAROBEL_KILL();
    VORAN_KILL();
    GUA71_KILL();
    FAMUR_KILL();
    KWEL_KILL();
    PAWIT_KILL();
    DUNEK_KILL();
}

extern "C" void KESTO_TREEAPP() {
    TreeApp();
}

namespace {

// A field's bytes as stored; the snapshot's array is exactly as wide.
template <std::size_t M, std::size_t N> void copy_field(char (&to)[M], const FixedString<N>& from) {
    static_assert(M == N, "the snapshot's field is as wide as the module's");
    std::memcpy(to, from.data(), N);
}

void copy_row(KestoRowSnapshot& to, const TreeEntry& from) {
    to.level = from.LEVEL;
    to.icon = from.ICONO;
    to.normal_fg = from.NORMALFG;
    to.normal_bg = from.NORMALBG;
    to.selected_fg = from.SELECTEDFG;
    to.selected_bg = from.SELECTEDBG;
    copy_field(to.orden, from.ORDEN);
    copy_field(to.texto, from.TEXTO);
    copy_field(to.procedimiento, from.PROCEDIMIENTO);
    copy_field(to.proceso, from.PROCESO);
    copy_field(to.modulo, from.MODULO);
}

void copy_loc(KestoRunSnapshot& to, const LOC_t& from) {
    to.row = from.ROW;
    copy_field(to.find, from.FIND);
    to.exact = from.EXACT;
    copy_field(to.verify, from.VERIFY);
    copy_field(to.verifyctl, from.VERIFYCTL);
    to.rights = from.RIGHTS;
    copy_field(to.prevproc, from.PREVPROC);
    copy_field(to.hidetree, from.HIDETREE);
    to.thread = from.THREAD;
    to.choice = from.CHOICE;
    // The administration program's parameters carry the password: masked
    // here, so that it never leaves the module.
    static_assert(sizeof to.adminparams == decltype(from.ADMINPARAMS)::width);
    // The run records where the password starts and how long it is, so it is masked by position,
    // not by searching for its text.
    std::string text = suite::masked(from.ADMINPARAMS.str(), from.PASSWORDAT, from.PASSWORDLEN);
    // Reads the field's full width from text, so the masked string must be at least that long.
    std::memcpy(to.adminparams, text.data(), sizeof to.adminparams);
}

} // namespace

extern "C" int KESTO_SNAPSHOT(KestoRunSnapshot* snapshot) {
    // The pointer must not be null: these fields are read before anything else is checked.
    if (snapshot->size != sizeof(KestoRunSnapshot) ||
        snapshot->version != KESTO_RUN_SNAPSHOT_VERSION ||
        snapshot->row_size != sizeof(KestoRowSnapshot)) {
        // Only the three leading fields are known to be there.
        snapshot->size = sizeof(KestoRunSnapshot);
        snapshot->version = KESTO_RUN_SNAPSHOT_VERSION;
        snapshot->row_size = sizeof(KestoRowSnapshot);
        return KESTO_SNAPSHOT_OTHER_BUILD;
    }
    const TreeAppData* run = CurrentRun();
    if (!run)
        return KESTO_SNAPSHOT_NO_RUN;
    // Written before the room is checked, so that a refused caller learns the size it needs: with
    // room for 50 rows and a tree of 120, row_count comes back as 120 and no row is copied. An
    // empty tree passes even with a null rows pointer.
    snapshot->row_count = run->TreeQueue.count();
    if (snapshot->row_count > snapshot->row_capacity ||
        (snapshot->row_count > 0 && !snapshot->rows))
        return KESTO_SNAPSHOT_ROWS_DO_NOT_FIT;
    // Tree rows count from 1 and the caller's array from 0, so tree row 1 goes to rows[0].
    for (std::int32_t i = 1; i <= snapshot->row_count; ++i)
        copy_row(snapshot->rows[i - 1], run->TreeQueue.at(i));
    copy_loc(*snapshot, run->LOC);
    return KESTO_SNAPSHOT_DONE;
}
