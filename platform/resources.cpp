#include "platform/resources.h"

#include "platform/charset.h"

#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>
#include <unistd.h>

namespace platform {
namespace {

struct Image {
    std::string resource;
    std::span<const std::uint8_t> bytes;
};

std::mutex g_mutex;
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
    images()[key(resource_name)] = img;
    if (!file_name.empty())
        images()[key(file_name)] = img;
}

void unregister_image(std::string_view resource_name) {
    std::lock_guard lock(g_mutex);
    std::string r(resource_name);
    for (auto it = images().begin(); it != images().end();)
        it = it->second.resource == r ? images().erase(it) : std::next(it);
}

std::span<const std::uint8_t> find_image(std::string_view name) {
    std::lock_guard lock(g_mutex);
    auto it = images().find(key(name));
    return it == images().end() ? std::span<const std::uint8_t>{} : it->second.bytes;
}

std::string icon_folder() {
    if (const char* env = std::getenv("KESTO_ICON_DIR"); env && *env)
        return env;
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return "share/kesto/icons";
    std::string exe(buf, static_cast<std::size_t>(n));
    auto slash = exe.rfind('/');
    return exe.substr(0, slash) + "/../share/kesto/icons";
}

} // namespace platform
