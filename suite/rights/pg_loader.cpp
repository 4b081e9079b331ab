#include "suite/rights/pg_plugin.h"
#include "suite/rights/wording.h"

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

namespace rights::detail {
namespace {

// The server backend's library, by its full path in the folder of the
// rights store's own library (lib/ in the build tree, lib/kesto/ installed):
// no search path decides which file is loaded.
Result<const PgEntries*> load() {
    Dl_info self{};
    if (!dladdr(reinterpret_cast<void*>(&load), &self) || !self.dli_fname ||
        !std::strchr(self.dli_fname, '/'))
        return Error{ErrorKind::Io,
                     tr("the rights store's server backend %1 could not be found: the folder of "
                        "the rights store's library is not known",
                        {KESTO_RIGHTS_PG_PLUGIN})};
    std::string path = self.dli_fname; // as found: may be ".../bin/../lib/kesto/..."
    if (char* real = ::realpath(self.dli_fname, nullptr)) {
        path = real;
        std::free(real);
    }
    path.replace(path.rfind('/') + 1, std::string::npos, KESTO_RIGHTS_PG_PLUGIN);
    dlerror();
    // Kept loaded for the program's life, as long as its backends may live.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // dlerror() says "PATH: why"; the line names the file once.
        const char* error = dlerror();
        std::string_view why = error ? error : "";
        if (why.starts_with(path + ": "))
            why.remove_prefix(path.size() + 2);
        return Error{
            ErrorKind::Io,
            tr("the rights store's server backend %1 could not be loaded (%2)", {path, why})};
    }
    auto entry = reinterpret_cast<decltype(&kesto_rights_pg_entries)>(
        dlsym(handle, "kesto_rights_pg_entries"));
    if (!entry)
        return Error{ErrorKind::Io, tr("the rights store's server backend %1 could not be loaded "
                                       "(it has no entry kesto_rights_pg_entries)",
                                       {path})};
    return entry();
}

} // namespace

Result<const PgEntries*> pg_entries() {
    static const Result<const PgEntries*> entries = load();
    return entries;
}

} // namespace rights::detail
