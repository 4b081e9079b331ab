#pragma once
// Starting the project's programs from a test or a benchmark: the caller's
// environment with some variables put over it, a child started with some of
// our descriptors as its own and its standard output thrown away, and the
// programs built beside the running one. Errors are std::runtime_error.

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace test_support {

// The process's environment with OVER ("NAME=value") put over it.
inline std::vector<std::string> environment_with(const std::vector<std::string>& over) {
    std::map<std::string, std::string> all;
    for (char** e = environ; *e; ++e) {
        std::string s = *e;
        all[s.substr(0, s.find('='))] = s;
    }
    for (const auto& s : over)
        all[s.substr(0, s.find('='))] = s;
    std::vector<std::string> out;
    for (auto& [name, entry] : all)
        out.push_back(entry);
    return out;
}

// Starts ARGS (the program looked up on PATH when it has no slash) with ENV;
// each pair of FDS puts a descriptor of ours (-1: none) as the child's
// descriptor of that number; its standard output goes to /dev/null.
inline pid_t start_child(const std::vector<std::string>& args, const std::vector<std::string>& env,
                         const std::vector<std::pair<int, int>>& fds = {}) {
    std::vector<char*> argv, envp;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    for (auto [ours, theirs] : fds)
        if (ours >= 0)
            posix_spawn_file_actions_adddup2(&actions, ours, theirs);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(rc));
    return pid;
}

// The program NAME in the running program's own folder (the build's bin).
inline std::string program_beside_self(const std::string& name) {
    char path[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        throw std::runtime_error("cannot find the running program's own folder");
    path[n] = '\0';
    return (std::filesystem::path(path).parent_path() / name).string();
}

} // namespace test_support
