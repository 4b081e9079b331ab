// window: "Administración de derechos", the rights window, on the same
// store (kesto-rights-window, beside kesto-admin, takes this process's
// place). kesto-admin itself needs no display; only this command does.

#include "tools/kesto_admin/admin.h"
#include "tools/kesto_admin/commands.h"
#include "tools/kesto_admin/i18n.h"
#include "tools/kesto_admin/messages.h"

#include "suite/rights/rights_store.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace kesto_admin {

namespace {

// The folder of this program (its /proc/self/exe), "" when unknown.
std::string own_folder() {
    char path[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return {};
    std::string p(path, static_cast<std::size_t>(n));
    return p.substr(0, p.rfind('/'));
}

bool has_display() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
        if (const char* v = std::getenv(name); v && *v)
            return true;
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    return platform && std::strcmp(platform, "offscreen") == 0;
}

} // namespace

int cmd_window(Session& session, const Values& v) {
    if (!has_display())
        return fail(kUsage, tr("there is no display for the window: run it on the desktop (or "
                               "use the other commands, which need none)"));
    std::string path = session.path();
    // The store is checked here first, so that its problems are told in one
    // line; it is closed again before the window takes this process's place.
    if (auto store = rights::RightsStore::open_store(path, rights::Mode::MustExist); !store)
        return store_failed(session, store.error());
    std::string program = own_folder() + "/kesto-rights-window";
    std::string app = v.app.value_or("KESTO");
    const char* args[] = {program.c_str(), "--store", path.c_str(), "--app", app.c_str(), nullptr};
    ::execv(program.c_str(), const_cast<char* const*>(args));
    return fail(kStoreFailure, tr("the rights window could not be started (%1): install KESTO "
                                  "again",
                                  {std::strerror(errno)}));
}

} // namespace kesto_admin
