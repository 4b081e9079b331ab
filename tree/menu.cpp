/*
 * Builds the tree's rows from entries fixed in the code, asking the access-control service as it
 * goes. Every entry passes through the one record buffer, d.QPRC: set_entry fills it and AddEntry
 * checks and appends it, so a field that is not written carries over to the next entry. A second
 * pass then numbers and colours the rows, once refusals have settled which ones exist.
 */
#include "tree/menu.h"

#include "platform/charset.h"
#include "suite/gua71/gua71.h"
#include "suite/kd71/kd71.h"

#include <cstdio>

namespace kesto {
namespace {

struct MenuEntry {
    const char* texto;
    std::int32_t level;
    const char* procedure; // as the menu writes it; stored in upper case
    const char* proceso;   // "" for blank
    const char* modulo;    // nullptr: the buffer keeps the previous entry's
};

constexpr MenuEntry kMultiImport[] = {
    {"Sistema de MultiImportacion", -1, "Tilvex:TreeAPP", "Kesto:TreeAPP", "MultiImportacion"},
    {"Transacciones", 2, "Multi:Transacciones", "Multi:Transacciones", nullptr},
    {"MultiImportacion", 3, "Brok:TagPSAD", "Brok:TagPSAD", nullptr},
    {"Registro", 2, "Multi:Registro", "Multi:Registro", nullptr},
    {"Tipos de MultiImportacion", 3, "Brok:BrwPSAD", "Brok:BrwPSAD", nullptr},
};

// Asks about the procedure now in the record buffer, so PROCEDIMIENTO must be written before the
// call.
std::uint8_t may_run(TreeAppData& d) {
    return gua71::O_VERIFI(d.QPRC.PROCEDIMIENTO.trim(), kd71::GUA.APLICACION.view(),
                           kd71::zstring(kd71::GUA.USUARIO));
}

void set_entry(TreeAppData& d, const MenuEntry& m) {
    // Written before AddEntry decides, so the entries below a refused "Sistema de
    // MultiImportacion" still get its group.
    if (m.modulo)
        d.QPRC.MODULO = m.modulo;
    d.QPRC.TEXTO = m.texto;
    d.QPRC.PROCEDIMIENTO = platform::upper(m.procedure);
    d.QPRC.PROCESO = m.proceso;
    d.QPRC.LEVEL = m.level;
}

void AdministrationBranch(TreeAppData& d) {
    d.QPRC.PROCEDIMIENTO = "TOVAK";
    // The branch is asked about whatever LOC:VERIFY holds.
    if (!may_run(d))
        return;
    // With LOC:VERIFY at "1" both AddEntry calls ask again, so an allowed branch makes three TOVAK
    // checks in all.
    set_entry(d, {"Administracion", 1, "TOVAK", "", "Administracion"});
    AddEntry(d);
    set_entry(d, {"Modulo de Administracion", 2, "TOVAK", "", nullptr});
    AddEntry(d);
}

void MultiImportBranch(TreeAppData& d) {
    for (const auto& m : kMultiImport) {
        set_entry(d, m);
        AddEntry(d);
    }
}

} // namespace

std::vector<std::string> MenuProcedures() {
    std::vector<std::string> list;
    if (!AdministrationHidden())
        list.emplace_back("TOVAK");
    for (const auto& m : kMultiImport)
        list.push_back(platform::upper(m.procedure));
    return list;
}

void AddEntry(TreeAppData& d) {
    if (d.LOC.VERIFY.view() == "1" && !may_run(d))
        return; // refused: the buffer keeps its fields for the next entry
    d.TreeQueue.append();
}

void SetEntryColours(TreeAppData& d) {
    d.QPRC.NORMALFG = EntryNormalFg;
    d.QPRC.NORMALBG = EntryNormalBg;
    d.QPRC.SELECTEDFG = EntrySelectedFg;
    d.QPRC.SELECTEDBG = EntrySelectedBg;
}

bool AdministrationHidden() {
    return platform::upper(platform::trim_right(kd71::GLO.BOTON.view().substr(40, 1))) == "S";
}

void LoadTree(TreeAppData& d) {
    if (!AdministrationHidden())
        AdministrationBranch(d);
    MultiImportBranch(d);

    const std::int32_t n = d.TreeQueue.count();
    for (std::int32_t i = 1; i <= n; ++i) {
        d.TreeQueue.fetch(i);
        char orden[8];
        // The remainder keeps the number to three digits: row 1000 would become "000".
        std::snprintf(orden, sizeof orden, "%03d", static_cast<int>(i % 1000));
        d.QPRC.ORDEN = orden;
        SetEntryColours(d);
        d.TreeQueue.put();
    }
}

} // namespace kesto
