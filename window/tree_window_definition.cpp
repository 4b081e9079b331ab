/*
 * Builds the tree window's fixed layout and registers it under TreeWindowResource, the name
 * TreeRunFrame uses to create the window. Kind and name come from the shared control table, while
 * text, position and look are set here. Registration must come before the first run, because
 * without it TreeApp answers Fatal.
 */
#include "window/tree_window_definition.h"

#include "platform/window_definition.h"
#include "tree/controls.h"

#include <utility>
#include <vector>

namespace kesto {
namespace {

// Red takes the lowest byte: rgb(200, 222, 227) gives 0xE3DEC8. Each part must be 0 to 255, or it
// spills into the next one.
constexpr std::int32_t rgb(int r, int g, int b) {
    return r | (g << 8) | (b << 16);
}

platform::WindowDef definition() {
    platform::WindowDef def;
    def.resource = TreeWindowResource;
    def.width = 229;
    def.height = 361;
    def.font = {"MS Sans Serif", 8, 400, -1};
    def.background = rgb(200, 222, 227);
    def.icon = "system:application";
    def.resizable = true;

    // Each control's kind, name and place in the tab order come from
    // kTreeControls; its look is here.
    std::vector<platform::ControlDef> controls(kTreeControlCount);
    // Fills the slot at id - 1, so ids start at 1 and the order of the calls below doesn't matter.
    // The vector has its full size from the start and never grows, which keeps the returned
    // references valid.
    auto control = [&](Control id, std::string text, int x, int y, int w, int h,
                       int parent = 0) -> platform::ControlDef& {
        const TreeControl& c = tree_control(id);
        auto& made = controls[static_cast<std::size_t>(id) - 1];
        made = platform::make_control(id, c.kind, std::move(text), x, y, w, h, parent);
        made.name = c.name;
        return made;
    };

    control(BUTTON1, "Definidos por Usuario", 3, 46, 223, 14);
    control(BUTTON7, "&Expandir Todo", 92, 30, 62, 14).icon = "expandir.ico";
    control(BUTTON8, "Contraer Todo", 29, 30, 61, 14).icon = "contraer.ico";

    auto& list1 = control(LIST1, "", 4, 61, 221, 295);
    list1.font = {"Arial", 8, 700, -1};
    list1.background = rgb(255, 255, 255);
    list1.cursor = "mano.cur";
    list1.format = "88L(2)*ITQ'Nombre del Procedimiento'";

    control(SHEET1, "", 3, 1, 223, 44);
    // The controls given TAB1 as parent sit on this tab, which itself belongs to SHEET1.
    control(TAB1, "", 3, 1, 223, 44, SHEET1);

    auto& exact =
        control(LOC_EXACT, "", 207, 16, platform::DefaultSize, platform::DefaultSize, TAB1);
    exact.message = "Exactamente";
    exact.tip = "Buscar Exactamente";
    exact.true_value = "1";
    exact.false_value = "0";

    control(BUTTON4, "", 163, 30, 44, 14, TAB1).icon = "subir1.ico";

    auto& find = control(LOC_FIND, "", 7, 16, 15, 10, TAB1);
    find.picture = "@s255";
    find.background = rgb(255, 255, 255);
    find.message = "Buscar";
    find.tip = "Buscar";

    auto& list2 = control(LIST2, "", 26, 16, 180, 10, TAB1);
    list2.background = rgb(255, 255, 255);
    list2.format = "400L(2)|M@s100@";
    list2.drop_rows = 35;

    // Moved only once the last reference into the vector has been used.
    def.controls = std::move(controls);
    return def;
}

} // namespace

void register_tree_window() {
    platform::register_window_resource(definition());
}
void unregister_tree_window() {
    platform::unregister_window_resource(TreeWindowResource);
}

} // namespace kesto
