/*
 * Validates window definitions, keeps them by name in a shared registry, and turns list formats,
 * captions and pictures into plain values. Registering checks the definition first, then under one
 * mutex unhides the name and puts the new object in its slot, moving any older one to a retired
 * list. Lookup returns a raw pointer that outlives the lock; this works because a stored
 * definition is neither changed nor freed before static destruction. Unregistering therefore hides
 * a name and erases nothing.
 */
#include "platform/window_definition.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace platform {
namespace {

// Guards the three containers below. Their accessors do not lock, so a caller must hold it.
std::mutex g_mutex;
// Built on first call, so it is ready even for code that runs during static initialisation.
// std::less<> allows lookups by string_view without building a string.
std::set<std::string, std::less<>>& hidden_names() {
    static std::set<std::string, std::less<>> set;
    return set;
}
std::map<std::string, std::unique_ptr<WindowDef>, std::less<>>& registry() {
    static std::map<std::string, std::unique_ptr<WindowDef>, std::less<>> map;
    return map;
}

// Definitions replaced by a newer one of the same name, kept for the windows
// still built from them.
std::vector<std::unique_ptr<WindowDef>>& retired() {
    static std::vector<std::unique_ptr<WindowDef>> list;
    return list;
}

// Leaves i on the first non-digit: "88L" from 0 gives 88 with i at 2. Without digits it gives 0
// and i stays put.
int read_number(std::string_view s, std::size_t& i) {
    int v = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])))
        v = v * 10 + (s[i++] - '0');
    return v;
}

bool valid(const WindowDef& def) {
    if (def.resource.empty() || def.width < 1 || def.height < 1)
        return false;
    std::map<int, ControlKind> kinds;
    for (const auto& c : def.controls) {
        if (c.id <= 0 || kinds.count(c.id))
            return false;
        // The enum's base type is unsigned, so an upper bound is enough. Prompt must stay the last
        // kind.
        if (static_cast<int>(c.kind) > static_cast<int>(ControlKind::Prompt))
            return false;
        kinds[c.id] = c.kind;
    }
    for (int button : {def.default_button, def.cancel_button})
        if (button != 0 && (!kinds.count(button) || kinds[button] != ControlKind::Button))
            return false;
    // A second pass, because a control may come before its sheet or tab in the list.
    for (const auto& c : def.controls) {
        if (c.parent == 0)
            continue;
        auto it = kinds.find(c.parent);
        if (it == kinds.end() ||
            (it->second != ControlKind::Sheet && it->second != ControlKind::Tab))
            return false;
    }
    return true;
}

} // namespace

// Width, alignment and indent are read in that fixed order, the flags after them in any order.
// "400L(2)|M@s100@" gives width 400, 'L', indent 2, a right border, resizable and 100 picture
// characters.
ListColumn parse_list_format(std::string_view f) {
    ListColumn col;
    std::size_t i = 0;
    col.width = read_number(f, i);
    if (i < f.size() && (f[i] == 'L' || f[i] == 'R' || f[i] == 'C' || f[i] == 'D'))
        col.align = f[i++];
    if (i < f.size() && f[i] == '(') {
        ++i;
        col.indent = read_number(f, i);
        if (i < f.size() && f[i] == ')')
            ++i;
    }
    while (i < f.size()) {
        char ch = f[i++];
        switch (ch) {
        case '*':
            col.colors = true;
            break;
        case 'I':
            col.icon = true;
            break;
        case 'T':
            col.tree = true;
            break;
        case '|':
            col.right_border = true;
            break;
        case 'M':
            col.resizable = true;
            break;
        // The quoted tip is consumed whole, so its letters are not read as flags. Without a
        // closing quote it runs to the end, and i passes the end, which stops the loop.
        case 'Q':
            if (i < f.size() && f[i] == '\'') {
                auto end = f.find('\'', i + 1);
                if (end == std::string_view::npos)
                    end = f.size();
                col.tip = std::string(f.substr(i + 1, end - i - 1));
                i = end + 1;
            }
            break;
        case '@': {
            auto end = f.find('@', i);
            std::string_view pic =
                f.substr(i, end == std::string_view::npos ? f.size() - i : end - i);
            if (!pic.empty() && (pic[0] == 's' || pic[0] == 'S')) {
                std::size_t j = 1;
                col.picture_chars = read_number(pic, j);
            }
            i = end == std::string_view::npos ? f.size() : end + 1;
            break;
        }
        default:
            break;
        }
    }
    return col;
}

std::string control_caption(const ControlDef& d) {
    std::string text;
    for (std::size_t i = 0; i < d.text.size(); ++i) {
        // A '&' at the very end has nothing to mark and is kept.
        if (d.text[i] == '&' && i + 1 < d.text.size())
            ++i; // "&E" reads "E", "&&" reads "&"
        text += d.text[i];
    }
    const std::string image = d.icon.substr(0, d.icon.rfind('.'));
    // Without a '?', rfind gives npos, and adding 1 wraps to 0, so the whole name is used.
    const std::string named = d.name.substr(d.name.rfind('?') + 1);
    const std::string column_tip = parse_list_format(d.format).tip;
    const std::string* const candidates[] = {&text,       &d.tip, &d.message,
                                             &column_tip, &image, &named};
    // A candidate made only of blanks counts as empty and the next is tried.
    for (const std::string* s : candidates) {
        auto end = s->find_last_not_of(' ');
        if (end != std::string::npos)
            return s->substr(0, end + 1);
    }
    return {};
}

bool register_window_resource(WindowDef def) {
    if (!valid(def))
        return false;
    std::lock_guard lock(g_mutex);
    hidden_names().erase(def.resource);
    auto& slot = registry()[def.resource];
    // Windows built from the old definition point into it (its controls too):
    // keep it alive and give new windows a fresh one.
    if (slot)
        retired().push_back(std::move(slot));
    // Moved last, since the lines above still read def.resource.
    slot = std::make_unique<WindowDef>(std::move(def));
    return true;
}

void unregister_window_resource(std::string_view resource) {
    // Definitions stay allocated so that a window still open keeps a valid
    // definition; unregistering only hides the name from new windows.
    std::lock_guard lock(g_mutex);
    if (registry().count(resource))
        hidden_names().emplace(resource);
}

const WindowDef* find_window_resource(std::string_view resource) {
    std::lock_guard lock(g_mutex);
    auto it = registry().find(resource);
    if (it == registry().end() || hidden_names().count(resource))
        return nullptr;
    return it->second.get();
}

int picture_limit(std::string_view picture) {
    // "@s255" leaves "255" after the first two characters; atoi stops at a closing '@'.
    if (picture.size() > 2 && (picture[1] == 's' || picture[1] == 'S'))
        return std::max(0, std::atoi(std::string(picture.substr(2)).c_str()));
    return 0;
}

} // namespace platform
