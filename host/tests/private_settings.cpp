// The module in this process resolves its settings file as the process
// starts, before a test can point XDG_CONFIG_HOME elsewhere. So that no test
// reads, writes or waits on the lock of the user's real settings (or of
// another build's tests), the process gets the build's own settings folder
// first: this runs before the module's own start-up in the same executable.
#include <cstdlib>
#include <sys/stat.h>

namespace {

__attribute__((constructor(101))) void use_the_builds_settings_folder() {
    ::mkdir(KESTO_TEST_CONFIG_DIR, 0700);
    ::setenv("XDG_CONFIG_HOME", KESTO_TEST_CONFIG_DIR, 1);
}

} // namespace
