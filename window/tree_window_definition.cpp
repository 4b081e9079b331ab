/*
 * Builds the tree window's layout in code and registers it under TreeWindowResource, the name
 * TreeRunFrame passes when it creates the window. Controls are made as local values, completed,
 * named and finally copied into the definition.
 */
#include "window/tree_window_definition.h"

#include "platform/window_definition.h"
#include "tree/controls.h"

#include <utility>

namespace kesto {
namespace {

// Red sits in the low byte and blue in the third: rgb(200, 222, 227) gives 0xE3DEC8. Nothing is
// clamped, so each part must lie in 0 to 255 or it spills into its neighbour.
constexpr std::int32_t rgb(int r, int g, int b) {
    return r | (g << 8) | (b << 16);
}

platform::WindowDef definition() {
    using K = platform::ControlKind;
    platform::WindowDef def;
    def.resource = TreeWindowResource;
    def.width = 229;
    def.height = 361;
    def.font = {"MS Sans Serif", 8, 400, -1};
    def.background = rgb(200, 222, 227);
    def.icon = "system:application";
    def.resizable = true;

    // The four numbers are position, then size: this button starts at 46 and is 14 high, so it
    // ends at 60, just above the list at 61.
    auto button1 =
        platform::make_control(BUTTON1, K::Button, "Definidos por Usuario", 3, 46, 223, 14);
    auto button7 = platform::make_control(BUTTON7, K::Button, "&Expandir Todo", 92, 30, 62, 14);
    button7.icon = "expandir.ico";
    auto button8 = platform::make_control(BUTTON8, K::Button, "Contraer Todo", 29, 30, 61, 14);
    button8.icon = "contraer.ico";

    auto list1 = platform::make_control(LIST1, K::List, "", 4, 61, 221, 295);
    list1.font = {"Arial", 8, 700, -1};
    list1.background = rgb(255, 255, 255);
    list1.cursor = "mano.cur";
    list1.format = "88L(2)*ITQ'Nombre del Procedimiento'";

    auto sheet = platform::make_control(SHEET1, K::Sheet, "", 3, 1, 223, 44);
    // The last argument names the parent. Children of TAB1 still use window coordinates, not
    // offsets within the tab.
    auto tab = platform::make_control(TAB1, K::Tab, "", 3, 1, 223, 44, SHEET1);

    auto exact = platform::make_control(LOC_EXACT, K::Check, "", 207, 16, platform::DefaultSize,
                                        platform::DefaultSize, TAB1);
    exact.message = "Exactamente";
    exact.tip = "Buscar Exactamente";
    // These values reach LOC.EXACT through its binding, and TakeAccepted tests that field against
    // zero.
    exact.true_value = "1";
    exact.false_value = "0";

    auto button4 = platform::make_control(BUTTON4, K::Button, "", 163, 30, 44, 14, TAB1);
    button4.icon = "subir1.ico";

    auto find = platform::make_control(LOC_FIND, K::Entry, "", 7, 16, 15, 10, TAB1);
    find.picture = "@s255";
    find.background = rgb(255, 255, 255);
    find.message = "Buscar";
    find.tip = "Buscar";

    auto list2 = platform::make_control(LIST2, K::DropList, "", 26, 16, 180, 10, TAB1);
    list2.background = rgb(255, 255, 255);
    list2.format = "400L(2)|M@s100@";
    list2.drop_rows = 35;

    // Each control's name in the window, as the window's source names it.
    const std::pair<platform::ControlDef*, const char*> names[] = {
        {&button1, "?BUTTON1"}, {&button7, "?BUTTON7"}, {&button8, "?BUTTON8"},
        {&list1, "?LIST1"},     {&sheet, "?SHEET1"},    {&tab, "?TAB1"},
        {&exact, "?LOC:EXACT"}, {&button4, "?BUTTON4"}, {&find, "?LOC:FIND"},
        {&list2, "?LIST2"},
    };
    // Works through pointers to the locals, so it must run before def.controls copies them; a name
    // set later would not reach the definition. A new control needs an entry in both lists.
    for (auto [control, name] : names)
        control->name = name;

    // Tab order.
    def.controls = {button1, button7, button8, list1, sheet, tab, exact, button4, find, list2};
    return def;
}

} // namespace

// Must run before a tree window is created; without the registration TreeRunFrame gets no window
// and TreeApp answers Fatal.
void register_tree_window() {
    platform::register_window_resource(definition());
}
void unregister_tree_window() {
    platform::unregister_window_resource(TreeWindowResource);
}

} // namespace kesto
