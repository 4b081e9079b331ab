/*
 * Keeps a process-wide table from upper-cased names to image bytes, and chooses the folder for
 * icon files. One mutex guards the table. An image can sit there under two keys, and each entry
 * carries the resource name it was registered with, so that both can be found and removed
 * together. The entries hold spans, not copies of the bytes.
 */
#include "platform/resources.h"

#include "platform/charset.h"
#include "platform/install_paths.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <sys/stat.h>

namespace platform {
namespace {

struct Image {
    std::string resource;
    std::span<const std::uint8_t> bytes;
};

std::mutex g_mutex;
// Built on first use, so that a module registering its images during static initialisation finds
// the map ready.
std::map<std::string, Image>& images() {
    static std::map<std::string, Image> map;
    return map;
}

std::string key(std::string_view name) {
    return upper(name);
}

} // namespace

void register_image(std::string_view resource_name, std::string_view file_name,
                    std::span<const std::uint8_t> bytes) {
    std::lock_guard lock(g_mutex);
    Image img{std::string(resource_name), bytes};
    // Registering a name again replaces its earlier entry.
    images()[key(resource_name)] = img;
    if (!file_name.empty())
        images()[key(file_name)] = img;
}

void unregister_image(std::string_view resource_name) {
    std::lock_guard lock(g_mutex);
    std::string r(resource_name);
    // Searches by value, because the file name's key is not known here. erase() returns the next
    // entry, which keeps the walk valid.
    for (auto it = images().begin(); it != images().end();)
        it = it->second.resource == r ? images().erase(it) : std::next(it);
}

std::span<const std::uint8_t> find_image(std::string_view name) {
    std::lock_guard lock(g_mutex);
    auto it = images().find(key(name));
    return it == images().end() ? std::span<const std::uint8_t>{} : it->second.bytes;
}

namespace {

// A folder named from outside is used only as an absolute path with no ".."
// component whose last part is a real folder, not a link to one elsewhere.
bool acceptable_folder(const std::string& dir) {
    if (dir.empty() || dir[0] != '/')
        return false;
    // Compares whole components: "/a/../b" is refused, while "/a/..b" passes.
    for (std::size_t i = 0; i < dir.size();) {
        auto j = dir.find('/', i);
        if (j == std::string::npos)
            j = dir.size();
        if (dir.compare(i, j - i, "..") == 0)
            return false;
        i = j + 1;
    }
    // Trailing slashes go first, because lstat on "link/" would follow the link and report the
    // folder behind it.
    std::string d = dir;
    while (d.size() > 1 && d.back() == '/')
        d.pop_back();
    struct stat st {};
    return lstat(d.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

std::string icon_folder() {
    if (const char* env = std::getenv("KESTO_ICON_DIR"); env && *env && acceptable_folder(env))
        return env;
    return data_folder() + "/icons";
}

} // namespace platform
