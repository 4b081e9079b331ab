// init and check: making the store and checking it whole.

#include "tools/kesto_admin/admin.h"
#include "tools/kesto_admin/commands.h"
#include "tools/kesto_admin/i18n.h"
#include "tools/kesto_admin/messages.h"
#include "suite/rights/first_rights.h"
#include "suite/rights/store_path.h"

#include <filesystem>
#include <iostream>

namespace kesto_admin {
namespace {

// The application of the module's tree window, as the host's default.
constexpr const char* kApplication = "KESTO";

} // namespace

int cmd_init(Session& session, const Values& v) {
    if (!v.words.empty())
        return usage(tr("init takes no arguments"));
    namespace fs = std::filesystem;
    bool existed = false;
    if (session.on_server()) {
        // A server's store is there when it opens as one.
        existed = session.store().ok();
    } else {
        fs::path path(session.path());
        if (auto made = rights::create_store_folder(session.path()); !made)
            return fail(kStoreFailure, made.error().message);
        std::error_code ec;
        existed = fs::exists(path, ec) && fs::file_size(path, ec) > 0;
    }
    auto store = session.store(rights::Mode::CreateIfMissing);
    if (!store)
        return store_failed(store.error());
    std::cout << tr(existed ? N_("the rights store %1 is ready")
                            : N_("created the rights store %1"),
                    {session.path()})
              << '\n';
    // A new server store has no first run of a host: its administrators get
    // here what that run gives them on a file.
    if (!existed && session.on_server()) {
        if (auto s = rights::give_first_rights(**store, kApplication); !s)
            return fail(s.error());
        std::cout << tr("group %1 may run the whole tree window and the access-definition "
                        "dialog of application %2",
                        {in_quotes(rights::kAdministratorsGroup), in_quotes(kApplication)})
                  << '\n';
    }
    return kOk;
}

int cmd_check(Session& session, const Values& v) {
    if (!v.words.empty())
        return usage(tr("check takes no arguments"));
    auto store = session.store();
    if (!store)
        return store_failed(session, store.error());
    if (auto s = (*store)->check_integrity(); !s)
        return fail(s.error());
    std::cout << tr("the rights store %1 is sound", {session.path()}) << '\n';
    return kOk;
}

} // namespace kesto_admin
