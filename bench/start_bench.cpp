// Starting and signing in, as whole processes, each in its own HOME and XDG
// folders with a rights store made beforehand:
//   BM_StartToSignInPainted  kesto-host's start to its sign-in window painted
//   BM_MinimalQtFirstPaint   a minimal Qt program's start to its first paint
//                            (first_paint_app, the anchor)
//   BM_EnterToTreePainted    Enter in the sign-in window to the tree window
//                            painted (the password is typed by the host's
//                            paint marks, see host/paint_marks.h)
//   BM_PlainEnterToTreePainted  the same in a plain Qt program: the verify,
//                            then a QTreeView (verify_tree_app, the anchor)
//   BM_Argon2idVerify        the verify alone, with the store's parameters
// The starts run on Qt's offscreen platform; Enter to the tree window on an
// X server of the benchmark's own (Xvfb, Unix socket only, with a cookie).
// The programs write CLOCK_MONOTONIC marks to a pipe; every run waits the
// same idle gap first, so no run starts on the previous one's tail.

#include "tests/support/child_process.h"

#include <benchmark/benchmark.h>
#include <sodium.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr auto kIdleGap = std::chrono::milliseconds(50);
// From the sign-in window painted to the password typed: the module's load
// and initialisation run meanwhile, as while a user types.
constexpr auto kTypingPause = std::chrono::milliseconds(300);
constexpr int kMarkWaitMs = 30000;
constexpr const char* kPassword = "Kestrel-Bench-2026";
constexpr int kMarksFd = 3;
constexpr int kPasswordFd = 4;

std::int64_t now_ns() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

fs::path bin_folder() {
    return fs::path(test_support::program_beside_self("kesto-host")).parent_path();
}

// Runs ARGV and waits for it; true when it exited with 0.
bool run_tool(const std::vector<std::string>& argv);

// An Xvfb of the benchmark's own, started at first use: it takes a free
// display itself (-displayfd), listens on its Unix socket only and admits
// only clients with its cookie. It ends with the benchmark, also when the
// benchmark is killed (the parent-death signal).
class XServer {
  public:
    XServer() {
        char tmpl[] = "/tmp/kesto-start-bench-x-XXXXXX";
        if (!::mkdtemp(tmpl))
            throw std::runtime_error("cannot make a folder for the X server");
        folder_ = tmpl;
        auth_ = (folder_ / "Xauthority").string();
        if (sodium_init() < 0)
            throw std::runtime_error("libsodium did not start");
        unsigned char bytes[16];
        randombytes_buf(bytes, sizeof bytes);
        char hex[33];
        for (int i = 0; i < 16; ++i)
            std::snprintf(hex + 2 * i, 3, "%02x", bytes[i]);
        cookie_ = hex;
        // The server reads every cookie of the file; the client's entry for
        // the display it took is added once that is known.
        if (!run_tool({"/usr/bin/xauth", "-q", "-f", auth_, "add", ":0", ".", cookie_}))
            throw std::runtime_error("xauth could not write the X server's cookie");
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            throw std::runtime_error("cannot make a pipe");
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != parent)
                ::_exit(1);
            // Onto 5 without close-on-exec (dup2 onto itself would keep it).
            if (ends[1] == 5)
                ::fcntl(5, F_SETFD, 0);
            else
                ::dup2(ends[1], 5);
            int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", "5", "-nolisten", "tcp", "-noreset",
                    "-auth", auth_.c_str(), "-screen", "0", "1280x1024x24", "-dpi", "96",
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(ends[1]);
        // The display's number and a newline, once the server listens.
        std::string number;
        for (;;) {
            pollfd p{ends[0], POLLIN, 0};
            int ready = ::poll(&p, 1, kMarkWaitMs);
            if (ready < 0 && errno == EINTR)
                continue;
            char c;
            if (ready <= 0 || ::read(ends[0], &c, 1) != 1 || c == '\n')
                break;
            number.push_back(c);
        }
        ::close(ends[0]);
        if (pid_ < 0 || number.empty()) {
            stop();
            throw std::runtime_error("Xvfb did not start");
        }
        display_ = ":" + number;
        if (!run_tool({"/usr/bin/xauth", "-q", "-f", auth_, "add", display_, ".", cookie_})) {
            stop();
            throw std::runtime_error("xauth could not write the client's cookie");
        }
    }
    ~XServer() { stop(); }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // What a client of this server needs in its environment.
    std::vector<std::string> environment() const {
        return {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + display_, "XAUTHORITY=" + auth_};
    }

  private:
    void stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    fs::path folder_;
    std::string auth_, cookie_, display_;
    pid_t pid_ = -1;
};

XServer& x_server() {
    static XServer x;
    return x;
}

// The session's own folders, with the store made by a first run of the host.
class Home {
  public:
    Home() {
        std::signal(SIGPIPE, SIG_IGN); // a host that ended is seen on the marks' pipe
        char tmpl[] = "/tmp/kesto-start-bench-XXXXXX";
        if (!::mkdtemp(tmpl))
            throw std::runtime_error("cannot make a temporary folder");
        root_ = tmpl;
        for (const char* d : {"home", "config", "data", "state", "cache", "run"})
            fs::create_directory(root_ / d);
        fs::permissions(root_ / "run", fs::perms::owner_all);
        env_ = {"HOME=" + (root_ / "home").string(),
                "XDG_CONFIG_HOME=" + (root_ / "config").string(),
                "XDG_DATA_HOME=" + (root_ / "data").string(),
                "XDG_STATE_HOME=" + (root_ / "state").string(),
                "XDG_CACHE_HOME=" + (root_ / "cache").string(),
                "XDG_RUNTIME_DIR=" + (root_ / "run").string(),
                "QT_QPA_PLATFORM=offscreen",
                "QT_ACCESSIBILITY=0"};
        make_store();
        env_.push_back("KESTO_PAINT_MARKS_FD=" + std::to_string(kMarksFd));
    }
    ~Home() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // The parent's environment with the session's folders over it, and
    // with the X server's display when ON_X.
    std::vector<std::string> environment(bool with_password, bool on_x = false) const {
        auto over = env_;
        if (on_x)
            for (auto& s : x_server().environment())
                over.push_back(std::move(s));
        if (with_password)
            over.push_back("KESTO_PAINT_MARKS_PASSWORD_FD=" + std::to_string(kPasswordFd));
        return test_support::environment_with(over);
    }

    const fs::path& root() const { return root_; }

  private:
    void make_store() {
        fs::path pw = root_ / "admin.pw";
        {
            FILE* f = std::fopen(pw.c_str(), "w");
            if (!f)
                throw std::runtime_error("cannot write the administrator's password file");
            std::fprintf(f, "%s\n", kPassword);
            std::fclose(f);
        }
        fs::permissions(pw, fs::perms::owner_read | fs::perms::owner_write);
        std::string host = (bin_folder() / "kesto-host").string();
        std::string shot = (root_ / "first-run.png").string();
        std::vector<std::string> args = {host,        "--offscreen",  "--admin-password-file",
                                         pw.string(), "--screenshot", shot};
        auto env = environment(false);
        pid_t pid = spawn(args, env, -1, -1);
        int status = 0;
        ::waitpid(pid, &status, 0);
        fs::remove(pw);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            throw std::runtime_error("the first run of kesto-host did not make the store");
    }

  public:
    // Starts ARGS with ENV, MARKS and PASSWORD (when not -1) as descriptors 3
    // and 4; the standard output (the benchmark's JSON) goes to /dev/null.
    static pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
                       int marks, int password) {
        return test_support::start_child(args, env, {{marks, kMarksFd}, {password, kPasswordFd}});
    }

  private:
    fs::path root_;
    std::vector<std::string> env_;
};

Home& home() {
    static Home h;
    return h;
}

bool run_tool(const std::vector<std::string>& argv) {
    pid_t pid = Home::spawn(argv, {}, -1, -1);
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Reads the marks of the pipe FD until WANTED has come: {name: ns}.
std::map<std::string, std::int64_t> read_marks(int fd, const std::string& wanted) {
    std::map<std::string, std::int64_t> marks;
    std::string buffer;
    while (!marks.count(wanted)) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, kMarkWaitMs) <= 0)
            throw std::runtime_error("no \"" + wanted + "\" mark within the time limit");
        char chunk[256];
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0)
            throw std::runtime_error("the program ended before its \"" + wanted + "\" mark");
        buffer.append(chunk, static_cast<std::size_t>(n));
        std::size_t eol;
        while ((eol = buffer.find('\n')) != std::string::npos) {
            std::string line = buffer.substr(0, eol);
            buffer.erase(0, eol + 1);
            auto space = line.find(' ');
            if (space != std::string::npos)
                marks[line.substr(0, space)] = std::stoll(line.substr(space + 1));
        }
    }
    return marks;
}

// A close-on-exec pipe above the descriptors the children get (3 and 4), so
// that each of its ends is duplicated onto them rather than being one of them.
bool high_pipe(int ends[2]) {
    int low[2];
    if (::pipe2(low, O_CLOEXEC) != 0)
        return false;
    for (int i = 0; i < 2; ++i) {
        ends[i] = ::fcntl(low[i], F_DUPFD_CLOEXEC, 10);
        ::close(low[i]);
    }
    return ends[0] >= 0 && ends[1] >= 0;
}

// One whole-process run: ARGS started after the idle gap, its marks up to
// WANTED, then SIGTERM and the wait for its end (not timed).
std::map<std::string, std::int64_t> run_once(const std::vector<std::string>& args,
                                             const std::string& wanted, bool with_password,
                                             std::int64_t& started, bool on_x = false) {
    int marks[2], password[2] = {-1, -1};
    if (!high_pipe(marks) || (with_password && !high_pipe(password)))
        throw std::runtime_error("cannot make a pipe");
    auto env = home().environment(with_password, on_x);
    std::this_thread::sleep_for(kIdleGap);
    started = now_ns();
    pid_t pid = Home::spawn(args, env, marks[1], password[0]);
    ::close(marks[1]);
    if (with_password)
        ::close(password[0]);
    std::map<std::string, std::int64_t> got;
    try {
        if (with_password) {
            read_marks(marks[0], "sign-in");
            std::this_thread::sleep_for(kTypingPause);
            std::string line = std::string(kPassword) + "\n";
            (void)!::write(password[1], line.data(), line.size());
            ::close(password[1]);
            password[1] = -1;
        }
        got = read_marks(marks[0], wanted);
    } catch (...) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        ::close(marks[0]);
        if (password[1] >= 0)
            ::close(password[1]);
        throw;
    }
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    ::close(marks[0]);
    return got;
}

// Each run of PROGRAM from its start to its mark MARK.
void start_to_mark(benchmark::State& state, const std::string& program, const char* mark) {
    try {
        home();
        for (auto _ : state) {
            std::int64_t started = 0;
            auto marks = run_once({(bin_folder() / program).string()}, mark, false, started);
            state.SetIterationTime(static_cast<double>(marks[mark] - started) * 1e-9);
        }
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}

void BM_StartToSignInPainted(benchmark::State& state) {
    start_to_mark(state, "kesto-host", "sign-in");
}
BENCHMARK(BM_StartToSignInPainted)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_MinimalQtFirstPaint(benchmark::State& state) {
    start_to_mark(state, "first_paint_app", "painted");
}
BENCHMARK(BM_MinimalQtFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Each run of ARGS on the X server from its Enter to its tree's first paint.
void enter_to_tree(benchmark::State& state, const std::vector<std::string>& args) {
    try {
        home();
        x_server();
        for (auto _ : state) {
            std::int64_t started = 0;
            auto marks = run_once(args, "tree", true, started, true);
            if (!marks.count("enter"))
                throw std::runtime_error("the program did not press Enter");
            state.SetIterationTime(static_cast<double>(marks["tree"] - marks["enter"]) * 1e-9);
        }
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}

void BM_EnterToTreePainted(benchmark::State& state) {
    enter_to_tree(state, {(bin_folder() / "kesto-host").string(), "--open-tree"});
}
BENCHMARK(BM_EnterToTreePainted)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PlainEnterToTreePainted(benchmark::State& state) {
    enter_to_tree(state, {(bin_folder() / "verify_tree_app").string()});
}
BENCHMARK(BM_PlainEnterToTreePainted)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// The rights store's parameters (suite/rights/sqlite_users.cpp).
void BM_Argon2idVerify(benchmark::State& state) {
    if (sodium_init() < 0) {
        state.SkipWithError("libsodium did not start");
        return;
    }
    char hash[crypto_pwhash_STRBYTES] = {};
    if (crypto_pwhash_str(hash, kPassword, std::strlen(kPassword),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
        state.SkipWithError("out of memory for the hash");
        return;
    }
    for (auto _ : state) {
        std::this_thread::sleep_for(kIdleGap);
        std::int64_t started = now_ns();
        int rc = crypto_pwhash_str_verify(hash, kPassword, std::strlen(kPassword));
        std::int64_t ended = now_ns();
        if (rc != 0) {
            state.SkipWithError("the verify refused the password");
            return;
        }
        state.SetIterationTime(static_cast<double>(ended - started) * 1e-9);
    }
}
BENCHMARK(BM_Argon2idVerify)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
