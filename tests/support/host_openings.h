#pragma once
// A real kesto-host on Qt's offscreen platform, signed in as the first run's
// administrator in folders of its own, whose tree window is opened and
// closed on request through its openings socket (host/openings.h): for the
// memory benchmark and the long-session stress test. The host is stopped
// (SIGTERM, then SIGKILL) and its folders removed when the object goes, also
// when a test fails. Errors are std::runtime_error.

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace test_support {

class HostOpenings {
  public:
    struct Figure {
        long openings = 0;
        long rss_kb = 0; // the host's VmRSS after them
    };

    // HOST is kesto-host's path; EXTRA_ENV is put over the session's
    // environment ("NAME=value", such as a heap profiler's settings);
    // PREFIX runs before the host (such as valgrind and its options).
    explicit HostOpenings(std::string host, std::vector<std::string> extra_env = {},
                          std::vector<std::string> prefix = {})
        : host_(std::move(host)) {
        std::signal(SIGPIPE, SIG_IGN); // a host that ended is seen on the socket
        for (const char* d : {"home", "config", "data", "state", "cache", "run"})
            std::filesystem::create_directory(dir_.path() / d);
        std::filesystem::permissions(dir_.path() / "run", std::filesystem::perms::owner_all);
        env_ = {"HOME=" + dir_.file("home"),
                "XDG_CONFIG_HOME=" + dir_.file("config"),
                "XDG_DATA_HOME=" + dir_.file("data"),
                "XDG_STATE_HOME=" + dir_.file("state"),
                "XDG_CACHE_HOME=" + dir_.file("cache"),
                "XDG_RUNTIME_DIR=" + dir_.file("run"),
                "QT_QPA_PLATFORM=offscreen",
                "QT_ACCESSIBILITY=0"};
        make_store();
        for (auto& e : extra_env)
            env_.push_back(std::move(e));
        start(prefix);
    }
    ~HostOpenings() { stop(); }
    HostOpenings(const HostOpenings&) = delete;
    HostOpenings& operator=(const HostOpenings&) = delete;

    // Opens and closes the tree window N more times (0: none) and answers
    // with the total and the resident set after them.
    Figure open(long n, std::chrono::milliseconds limit = std::chrono::minutes(10)) {
        std::string line = std::to_string(n) + "\n";
        if (::write(socket_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            throw std::runtime_error("the host's openings socket is closed");
        auto until = std::chrono::steady_clock::now() + limit;
        for (;;) {
            auto eol = buffer_.find('\n');
            if (eol != std::string::npos) {
                Figure f;
                int got =
                    std::sscanf(buffer_.c_str(), "openings %ld rss %ld", &f.openings, &f.rss_kb);
                buffer_.erase(0, eol + 1);
                if (got != 2)
                    throw std::runtime_error("the host answered something else");
                return f;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            pollfd p{socket_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                throw std::runtime_error("the host did not answer within the time limit");
            char chunk[128];
            ssize_t r = ::read(socket_, chunk, sizeof chunk);
            if (r <= 0)
                throw std::runtime_error("the host ended before answering");
            buffer_.append(chunk, static_cast<std::size_t>(r));
        }
    }

    pid_t pid() const { return pid_; }

    // Ends the host as closing the main window does (SIGTERM); its exit status.
    int stop(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        if (pid_ <= 0)
            return status_;
        ::kill(pid_, SIGTERM);
        auto until = std::chrono::steady_clock::now() + limit;
        while (::waitpid(pid_, &status_, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > until) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status_, 0);
                break;
            }
            ::usleep(2000);
        }
        pid_ = -1;
        if (socket_ >= 0)
            ::close(socket_);
        socket_ = -1;
        return status_;
    }

  private:
    static constexpr const char* kPassword = "Kestrel-Openings-2026";
    static constexpr int kSocketFd = 3;
    static constexpr int kPasswordFd = 4;

    std::vector<std::string> environment() const { return environment_with(env_); }

    // A descriptor above those the child gets, close-on-exec.
    static int high(int fd) {
        int h = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
        ::close(fd);
        if (h < 0)
            throw std::runtime_error("cannot move a descriptor");
        return h;
    }

    void make_store() {
        std::string pw = dir_.file("admin.pw");
        write_file(pw, std::string(kPassword) + "\n");
        std::filesystem::permissions(pw, std::filesystem::perms::owner_read |
                                             std::filesystem::perms::owner_write);
        pid_t pid = start_child({host_, "--offscreen", "--admin-password-file", pw, "--screenshot",
                                 dir_.file("first-run.png")},
                                environment(), {});
        int status = 0;
        ::waitpid(pid, &status, 0);
        std::filesystem::remove(pw);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            throw std::runtime_error("the first run of kesto-host did not make the store");
    }

    void start(const std::vector<std::string>& prefix) {
        int pair[2], password[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0 ||
            ::pipe2(password, O_CLOEXEC) != 0)
            throw std::runtime_error("cannot make the host's descriptors");
        socket_ = high(pair[0]);
        int theirs = high(pair[1]);
        int pw_read = high(password[0]);
        int pw_write = high(password[1]);
        std::string line = std::string(kPassword) + "\n";
        (void)!::write(pw_write, line.data(), line.size());
        ::close(pw_write);
        env_.push_back("KESTO_OPENINGS_FD=" + std::to_string(kSocketFd));
        std::vector<std::string> args = prefix;
        for (const auto& a : {host_, std::string("--offscreen"), std::string("--password-fd"),
                              std::to_string(kPasswordFd)})
            args.push_back(a);
        pid_ = start_child(args, environment(), {{theirs, kSocketFd}, {pw_read, kPasswordFd}});
        ::close(theirs);
        ::close(pw_read);
    }

    TempDir dir_;
    std::string host_;
    std::vector<std::string> env_;
    std::string buffer_;
    int socket_ = -1;
    pid_t pid_ = -1;
    int status_ = 0;
};

} // namespace test_support
