/*
 * Prepares the process before any command work, then passes the words after the program name to
 * run(), whose result becomes the exit code.
 */
#include "tools/kesto_admin/admin.h"

#include "platform/threads.h"
#include "platform/process.h"

#include <string>
#include <vector>

int main(int argc, char** argv) {
    platform::set_thread_failure_handler(platform::report_thread_failure_on_stderr);
    platform::keep_memory_private(); // it reads passwords
    platform::ignore_file_size_signal();
    std::vector<std::string> words(argv + 1, argv + argc);
    return kesto_admin::run(words);
}
