/*
 * Finds, checks and starts programs, and collects them when they end. run_program resolves the
 * name with program_file, spawns the child and leaves it to a detached thread that waits for it;
 * if that thread cannot be made, the pid goes on a pending list that the next run_program sweeps.
 * Both routes report the end to the observers and then lower the count of unreaped children. The
 * program folder and the start switch are settings of the whole process.
 */
#include "platform/process.h"

#include "platform/observer.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <spawn.h>
#include <string_view>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace platform {
namespace {
std::atomic<int> g_unreaped{0};
std::atomic<bool> g_start_programs{true};
std::mutex g_folder_mutex;
std::string g_program_folder;
std::mutex g_pending_mutex;
std::vector<pid_t> g_pending; // children whose reaper thread could not start

void sweep_pending() {
    std::lock_guard lock(g_pending_mutex);
    std::erase_if(g_pending, [](pid_t pid) {
        int status = 0;
        // WNOHANG gives 0 for a child that is still running, which then stays on the list for the
        // next sweep.
        if (waitpid(pid, &status, WNOHANG) == pid) {
            detail::for_each_observer([&](Observer& o) { o.program_ended(pid, status); });
            --g_unreaped;
            return true;
        }
        return false;
    });
}
// A file we may run: a regular, executable file of root or this user that
// nobody else may write. 0, else the errno that refuses it.
int check_program_file(const std::string& path) {
    // stat follows symbolic links, so the type, mode and owner checked are those of the link's
    // target.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return errno;
    if (!S_ISREG(st.st_mode) || (st.st_mode & S_IWOTH) ||
        (st.st_uid != 0 && st.st_uid != ::geteuid()) || ::access(path.c_str(), X_OK) != 0)
        return EACCES;
    return 0;
}

} // namespace

void set_program_folder(std::string folder) {
    std::lock_guard lock(g_folder_mutex);
    g_program_folder = std::move(folder);
}

void ignore_file_size_signal() {
    std::signal(SIGXFSZ, SIG_IGN);
}

void keep_memory_private() {
    struct rlimit no_core {
        0, 0
    };
    // The hard limit is 0 as well, so an unprivileged process cannot raise it again; started
    // programs inherit it.
    setrlimit(RLIMIT_CORE, &no_core);
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

void set_programs_started(bool started) {
    g_start_programs = started;
}

namespace {

// The file to start for FILE, or "" with ERROR set (ENOENT, EACCES).
std::string program_file(const std::string& file, int& error) {
    // Stands as the answer when the search below ends without a match; a file that is found
    // overwrites it.
    error = ENOENT;
    if (file.empty())
        return {};
    if (file.find('/') != std::string::npos) {
        error = check_program_file(file);
        return error ? std::string() : file;
    }
    std::vector<std::string> folders;
    {
        std::lock_guard lock(g_folder_mutex);
        if (!g_program_folder.empty() && g_program_folder.front() == '/')
            folders.push_back(g_program_folder);
    }
    if (const char* path = std::getenv("PATH")) {
        std::string_view rest(path);
        while (true) {
            auto colon = rest.find(':');
            auto entry = rest.substr(0, colon);
            // With PATH "/usr/bin::bin:/opt" only /usr/bin and /opt are kept.
            if (!entry.empty() && entry.front() == '/')
                folders.emplace_back(entry);
            if (colon == std::string_view::npos)
                break;
            rest.remove_prefix(colon + 1);
        }
    }
    for (const auto& folder : folders) {
        std::string candidate = folder + "/" + file;
        struct stat st {};
        if (::stat(candidate.c_str(), &st) != 0)
            continue;
        // The first existing entry settles the search even when it is refused: a folder of that
        // name gives EACCES, and later folders are not tried.
        error = check_program_file(candidate);
        return error ? std::string() : candidate;
    }
    return {};
}

} // namespace

Result<std::string> find_program(const std::string& file) {
    int error = 0;
    std::string found = program_file(file, error);
    if (error == ENOENT)
        return Error{ErrorKind::NotFound,
                     "no program " + file + " in the program folder or the folders of PATH"};
    if (error)
        return Error{ErrorKind::Denied, "the program " + file +
                                            " is refused: not an executable file of root or "
                                            "of this user that only its owner may change"};
    return found;
}

ProgramResult run_program(const std::string& file, const std::vector<std::string>& args) {
    sweep_pending();
    ProgramResult result;
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    // argv[0] is the name as asked for, not the path found. The pointers borrow from file and
    // args, which outlive the spawn.
    argv.push_back(const_cast<char*>(file.c_str()));
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // Without this the child would start with the signals that the calling thread has blocked.
    posix_spawnattr_setsigmask(&attr, &none);
    // Ignored signals stay ignored across exec, so this also undoes ignore_file_size_signal for
    // the child.
    posix_spawnattr_setsigdefault(&attr, &all);
    // The two sets above take effect only with these flags.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    // Stays 0 when starting is switched off; pid is then 0 too, which leads to "not started" with
    // error 0.
    int rc = 0;
    if (g_start_programs) {
        std::string found = program_file(file, rc);
        if (!found.empty())
            rc = posix_spawn(&pid, found.c_str(), &actions, &attr, argv.data(), environ);
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc == 0 && pid > 0) {
        result.started = true;
        result.pid = pid;
        // Raised before the reaper exists, so its decrement cannot come first.
        ++g_unreaped;
        // Told before the reaper can tell of its end.
        detail::for_each_observer([&](Observer& o) { o.program_started(file, pid); });
        // Reap exactly this child, so no zombie stays and no other code's child is taken.
        try {
            // pid is captured by value because the detached thread outlives this call.
            std::thread([pid] {
                int status = 0;
                while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
                }
                // Observers are told before the count falls, so a count of
                // none means none of them is still being called.
                detail::for_each_observer([&](Observer& o) { o.program_ended(pid, status); });
                --g_unreaped;
            }).detach();
        } catch (const std::system_error&) {
            // No thread to wait with: the child is reaped by a later sweep.
            std::lock_guard lock(g_pending_mutex);
            g_pending.push_back(pid);
        }
    } else {
        result.error = rc;
    }
    bool started = result.started;
    // Sent for failed and switched-off runs too. A short-lived child may have been reported as
    // ended before this, since its reaper is already running.
    detail::for_each_observer([&](Observer& o) { o.program_run(file, args, started); });
    return result;
}

int unreaped_children() {
    return g_unreaped.load();
}

} // namespace platform
