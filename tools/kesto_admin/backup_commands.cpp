// backup and restore: a file store copied while it is in use, and put back.
// A server's store is backed up with the server's own tools.

#include "suite/rights/file_backup.h"
#include "tools/kesto_admin/admin.h"
#include "tools/kesto_admin/commands.h"
#include "tools/kesto_admin/i18n.h"
#include "tools/kesto_admin/messages.h"

#include <iostream>

namespace kesto_admin {
namespace {

// The one FILE of backup and restore, or the refusal on a server.
int refused_on_server(const char* command) {
    return fail(kRefused, tr("%1 is for a rights store in a file; a store on a server is backed "
                             "up and restored with pg_dump and pg_restore, as the office-server "
                             "guide says (docs/office-server.md, \"Backups\")",
                             {command}));
}

} // namespace

int cmd_backup(Session& session, const Values& v) {
    if (v.words.size() != 1)
        return usage(tr("backup takes one file name"));
    if (session.on_server())
        return refused_on_server("backup");
    if (auto s = rights::backup_file_store(session.path(), v.words[0], session.options()); !s)
        return fail(s.error());
    std::cout << tr("the rights store %1 is backed up to %2, checked sound",
                    {session.path(), v.words[0]})
              << '\n';
    return kOk;
}

int cmd_restore(Session& session, const Values& v) {
    if (v.words.size() != 1)
        return usage(tr("restore takes one file name"));
    if (session.on_server())
        return refused_on_server("restore");
    auto aside = rights::restore_file_store(v.words[0], session.path(), session.options());
    if (!aside)
        return fail(aside.error());
    std::cout << tr("the rights store %1 is restored from %2; the store as it was is kept in %3",
                    {session.path(), v.words[0], *aside})
              << '\n';
    return kOk;
}

} // namespace kesto_admin
