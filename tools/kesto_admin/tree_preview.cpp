/*
 * Runs the module's own menu loading under a chosen rights provider and compares the result with
 * the full menu. full_menu loads with everything allowed and numbers the rows; preview_tree then
 * loads with the user's answers, finds each row's number in the full menu and records those whose
 * parent differs. Both replace the process-wide provider, and preview_tree also sets the global
 * user and application, so calls must not overlap.
 */
#include "tools/kesto_admin/tree_preview.h"
#include "tools/kesto_admin/i18n.h"

#include "platform/charset.h"
#include "suite/gua71/gua71.h"
#include "suite/gua71/store_provider.h"
#include "suite/kd71/kd71.h"
#include "tree/menu.h"
#include "tree/tree_app_data.h"

#include <cstdlib>
#include <memory>

namespace kesto_admin {
namespace {

// The module's loading of the menu with LOC:VERIFY set to VERIFY, under the
// provider installed now.
std::vector<MenuRow> load(std::string_view verify) {
    auto d = std::make_unique<kesto::TreeAppData>();
    // Must be set before LoadTree runs. The data is new on each call, so the queue holds the rows
    // of this load alone.
    d->LOC.VERIFY = verify;
    kesto::LoadTree(*d);
    std::vector<MenuRow> rows;
    // The queue counts from 1, and fetch puts the row into QPRC, where the fields are read. The
    // sign of LEVEL is dropped so that depths compare: -2 and 2 both give 2.
    for (std::int32_t i = 1; i <= d->TreeQueue.count(); ++i) {
        d->TreeQueue.fetch(i);
        rows.push_back(
            {platform::cp1252_to_utf8(platform::trim_right(d->QPRC.TEXTO.view())),
             platform::cp1252_to_utf8(platform::trim_right(d->QPRC.PROCEDIMIENTO.view())),
             std::abs(d->QPRC.LEVEL)});
    }
    return rows;
}

// full_row is left out, because a freshly loaded row still has -1 there.
bool same_row(const MenuRow& a, const MenuRow& b) {
    return a.caption == b.caption && a.procedure == b.procedure && a.level == b.level;
}

} // namespace

std::vector<MenuRow> full_menu() {
    gua71::install_provider(std::make_shared<gua71::ScriptedProvider>()); // allows everything
    auto rows = load("1");
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i].full_row = static_cast<int>(i);
    return rows;
}

// The parent is the nearest earlier row with a lower level. With levels 1, 2, 3, 2, row 3 passes
// over rows 2 and 1 and gives row 0.
int parent_row(const std::vector<MenuRow>& full, int row) {
    for (int i = row - 1; i >= 0; --i)
        if (full[static_cast<std::size_t>(i)].level < full[static_cast<std::size_t>(row)].level)
            return i;
    return -1;
}

platform::Result<std::shared_ptr<gua71::StoreProvider>> open_answers(const std::string& path,
                                                                     rights::Options options) {
    auto store = rights::RightsStore::open_store(path, rights::Mode::MustExist, options);
    if (!store)
        return store.error();
    return std::make_shared<gua71::StoreProvider>(std::move(store).value());
}

platform::Result<TreePreview> preview_tree(const std::shared_ptr<gua71::RightsProvider>& answers,
                                           const std::vector<MenuRow>& full,
                                           const std::string& user,
                                           const std::string& application) {
    // The provider and both globals must be in place before O_VERIFI and LEERSPR are called.
    gua71::install_provider(answers);
    kd71::GUA.APLICACION = platform::utf8_to_cp1252(application);
    kd71::GUA.USUARIO = platform::utf8_to_cp1252(user);

    TreePreview p;
    // The window's own checks, in its order.
    p.window = gua71::O_VERIFI(kTreeProcedure, kd71::GUA.APLICACION.view(), kd71::GUA.USUARIO) != 0;
    if (!p.window)
        return p;
    std::string setting = gua71::LEERSPR(kTreeProcedure, kd71::GUA.APLICACION.view());
    // Only the first character counts: "10" gives "1", and an empty setting becomes a blank, which
    // means entries are not asked about.
    std::string verify = setting.empty() ? std::string(" ") : setting.substr(0, 1);
    p.entries_asked = verify == "1";
    p.rows = load(verify);

    // The rows are the full menu's, fewer, in the same order.
    std::size_t next = 0;
    for (auto& row : p.rows) {
        // next never goes back, so equal rows get different numbers. If full is A, B, C and the
        // user sees A and C, they get 0 and 2.
        while (next < full.size() && !same_row(full[next], row))
            ++next;
        if (next == full.size())
            return platform::Error{platform::ErrorKind::WrongState,
                                   tr("the tree's row \"%1\" is not in the menu", {row.caption})};
        row.full_row = static_cast<int>(next++);
    }
    for (std::size_t i = 0; i < p.rows.size(); ++i) {
        const MenuRow& row = p.rows[i];
        int belongs = parent_row(full, row.full_row);
        int shown = -1;
        // Finds the parent among the visible rows by the same rule as parent_row. With levels 1,
        // 2, 3 and the middle row refused, the last row belongs to row 1 but is shown under row 0,
        // so it is recorded as moved.
        for (std::size_t j = i; j-- > 0;)
            if (p.rows[j].level < row.level) {
                shown = p.rows[j].full_row;
                break;
            }
        if (belongs != shown && belongs >= 0)
            p.moved.push_back(
                {row, shown >= 0 ? full[static_cast<std::size_t>(shown)].caption : std::string(),
                 full[static_cast<std::size_t>(belongs)]});
    }
    return p;
}

} // namespace kesto_admin
