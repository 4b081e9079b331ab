// kesto-host, kesto-admin and Tovak.exe run as programs, as the user, the
// administrator and the tree window start them: exit codes, what they write,
// the sign-in against the rights store, and that the password shows up
// nowhere but in the administration program's command line.

#include "suite/rights/rights_store.h"
#include "suite/rights/tests/test_server.h"
#include "tests/support/eventually.h"
#include "tests/support/tcp_relay.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QColor>
#include <QImage>
#include <QSet>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

namespace {

constexpr const char* kPassword = "Cl4ve-de-prueba";

struct Run {
    int status = -1; // exit code; -1: did not end in time or was killed
    std::string out, err;
};

// What a started program reads.
struct Input {
    std::string stdin_text;         // descriptor 0 (else /dev/null)
    std::optional<std::string> fd3; // descriptor 3, for --password-fd 3
    std::string terminal;           // a terminal's path: descriptor 0, and the
                                    // controlling terminal of a session of its own
};

Input on_fd3(const std::string& text) {
    Input in;
    in.fd3 = text;
    return in;
}

Input on_terminal(const std::string& path) {
    Input in;
    in.terminal = path;
    return in;
}

// A program started with exactly `env`, stdout and stderr to files in `dir`.
class Child {
  public:
    Child(const std::string& program, const std::vector<std::string>& args,
          const std::vector<std::string>& env, const TempDir& dir, const Input& in = {})
        : program_(program), out_(dir.file("stdout.txt")), err_(dir.file("stderr.txt")) {
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const auto& e : env)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);

        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        std::vector<int> close_after;
        auto feed = [&](const std::string& text, int target) {
            int p[2];
            EXPECT_EQ(::pipe(p), 0);
            EXPECT_EQ(::write(p[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
            ::close(p[1]);
            posix_spawn_file_actions_adddup2(&fa, p[0], target);
            close_after.push_back(p[0]);
        };
        if (!in.terminal.empty()) {
            // After setsid, the first terminal opened becomes the controlling one.
            posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
            posix_spawn_file_actions_addopen(&fa, 0, in.terminal.c_str(), O_RDWR, 0);
        } else if (!in.stdin_text.empty()) {
            feed(in.stdin_text, 0);
        } else {
            posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        }
        posix_spawn_file_actions_addopen(&fa, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&fa, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in.fd3)
            feed(*in.fd3, 3);
        int rc = posix_spawn(&pid_, program.c_str(), &fa, &attr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&fa);
        posix_spawnattr_destroy(&attr);
        for (int fd : close_after)
            ::close(fd);
        EXPECT_EQ(rc, 0) << program;
        if (rc != 0)
            pid_ = 0;
    }
    ~Child() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }

    Run wait(std::chrono::seconds limit = std::chrono::seconds(60)) {
        Run r;
        if (pid_ <= 0)
            return r;
        int status = 0;
        auto until = std::chrono::steady_clock::now() + limit;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > until) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                pid_ = 0;
                ADD_FAILURE() << program_ << " did not end";
                return r;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pid_ = 0;
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = read_file(out_);
        r.err = read_file(err_);
        return r;
    }

  private:
    std::string program_, out_, err_;
    pid_t pid_ = 0;
};

Run run(const std::string& program, const std::vector<std::string>& args,
        const std::vector<std::string>& env, const TempDir& dir, const Input& in = {}) {
    return Child(program, args, env, dir, in).wait();
}

std::vector<std::string> base_env(const TempDir& dir) {
    std::vector<std::string> env{"HOME=" + dir.file("home"),
                                 "XDG_CONFIG_HOME=" + dir.file("config"),
                                 "XDG_STATE_HOME=" + dir.file("state"),
                                 "XDG_DATA_HOME=" + dir.file("data"), "PATH=/usr/bin:/bin",
                                 // not the machine's own /etc/kesto/kesto.conf
                                 "KESTO_CONF=" + dir.file("kesto.conf")};
    // The sanitizers' settings (their suppressions) hold for the programs too.
    for (const char* name :
         {"TMPDIR", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"})
        if (const char* v = std::getenv(name))
            env.push_back(std::string(name) + "=" + v);
    return env;
}

std::vector<std::string> offscreen_env(const TempDir& dir) {
    auto env = base_env(dir);
    env.push_back("QT_QPA_PLATFORM=offscreen");
    return env;
}

// Where base_env puts the rights store.
std::string store_of(const TempDir& dir) {
    return dir.file("data/kesto/rights.db");
}

// kesto-admin on the store of base_env, the password (if any) on standard input.
Run admin(const TempDir& dir, const std::vector<std::string>& words,
          const std::string& password = {}) {
    Input in;
    if (!password.empty())
        in.stdin_text = password + "\n";
    return run(KESTO_ADMIN_EXE, words, base_env(dir), dir, in);
}

// A store as an administrator sets it up: ana of group NOM (company 02) may
// open the tree and one of its entries.
void make_clerk_store(const TempDir& dir) {
    ASSERT_EQ(admin(dir, {"init"}).status, 0);
    auto r =
        admin(dir, {"user", "add", "ana", "--group", "NOM", "--company", "02", "--password-stdin"},
              kPassword);
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* p : {"Kesto:TreeApp", "Brok:BrwPSAD"})
        ASSERT_EQ(admin(dir, {"grant", "--group", "NOM", "--app", "KESTO", p}).status, 0);
    ASSERT_EQ(admin(dir, {"spr", "--app", "KESTO", "Kesto:TreeApp", "1"}).status, 0);
}

// An owner-only file with the administrator's password, for the first run.
std::string admin_password_file(const TempDir& dir) {
    std::string f = dir.file("admin.pw");
    write_file(f, std::string(kPassword) + "\n");
    ::chmod(f.c_str(), 0600);
    return f;
}

bool holds(const std::string& file, const std::string& text) {
    return read_file(file).find(text) != std::string::npos;
}

std::size_t lines(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(TovakProgram, RecordsItsStartWithoutThePasswordAndExitsWithoutADisplay) {
    TempDir dir;
    const std::string pw = kPassword;
    // As --offscreen; with no display at all; and on Qt's offscreen platform
    // (what a host without a display passes on): each only records the start.
    auto offscreen_env = base_env(dir);
    offscreen_env.push_back("DISPLAY=:99");
    offscreen_env.push_back("QT_QPA_PLATFORM=offscreen");
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> env;
    } starts[] = {
        {{"--offscreen", "ana," + pw + ",1,ADM,01"}, base_env(dir)},
        {{"luis," + pw + ", ,VEN,02"}, base_env(dir)},
        {{"eva," + pw + ",3,NOM,03"}, offscreen_env},
    };
    for (const auto& s : starts) {
        auto r = run(TOVAK_EXE, s.args, s.env, dir);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find(kPassword), std::string::npos);
    }
    std::string log = read_file(dir.file("state/kesto/tovak.log"));
    for (const char* line : {"\tusuario=ana\tpaso=1\tgrupo=ADM\tcompania=01\n",
                             "\tusuario=luis\tpaso= \tgrupo=VEN\tcompania=02\n",
                             "\tusuario=eva\tpaso=3\tgrupo=NOM\tcompania=03\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << log;
    EXPECT_EQ(log.find(kPassword), std::string::npos);
}

TEST(TovakProgram, AnArgumentOfAnotherShapeIsRefusedWithoutEchoingIt) {
    TempDir dir;
    auto r = run(TOVAK_EXE, {"--offscreen", std::string("ana,") + kPassword}, base_env(dir), dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.find(kPassword), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir.file("state/kesto/tovak.log")));
}

TEST(HostProgram, WithoutADisplayItSaysHowToRunItAndExits2) {
    TempDir dir;
    auto r = run(KESTO_HOST_EXE, {}, base_env(dir), dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("xvfb-run -a kesto-host"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("scripts/"), std::string::npos) << r.err; // not installed
    EXPECT_NE(r.err.find("--offscreen --screenshot FILE"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

TEST(HostProgram, APasswordOnTheCommandLineIsRefused) {
    TempDir dir;
    auto r = run(KESTO_HOST_EXE, {"--offscreen", "--password", kPassword}, base_env(dir), dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.find(kPassword), std::string::npos);
    EXPECT_EQ(r.out.find(kPassword), std::string::npos);
}

// The number of distinct colours, counted on a grid (enough to tell a
// rendered window from a blank picture).
int colours(const QImage& image) {
    QSet<QRgb> seen;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            seen.insert(image.pixel(x, y));
    return static_cast<int>(seen.size());
}

// The README's main command on a machine that has no store yet.
TEST(HostProgram, TheFirstRunMakesTheStoreAndTheScreenshotShowsTheWholeTree) {
    TempDir dir;
    std::string png = dir.file("shot.png"), journal = dir.file("journal.txt");
    auto r = run(KESTO_HOST_EXE,
                 {"--offscreen", "--admin-password-file", admin_password_file(dir), "--screenshot",
                  png, "--journal", journal},
                 offscreen_env(dir), dir);
    ASSERT_EQ(r.status, 0) << r.err;
    // No locale names a language: Spanish.
    EXPECT_NE(r.out.find("creado el almacén de derechos " + store_of(dir)), std::string::npos)
        << r.out;

    struct stat st {};
    ASSERT_EQ(::stat(store_of(dir).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    QImage image(QString::fromStdString(png));
    ASSERT_FALSE(image.isNull());
    EXPECT_GT(image.width(), 400);
    EXPECT_GT(image.height(), 300);
    EXPECT_GT(colours(image), 16);

    // The host's own objects went to the module, which opened the tree for the
    // administrator, every entry allowed, and was shut down and unloaded.
    std::string j = read_file(journal);
    for (const char* want : {"call KD71:INIT errors=host settings=host",
                             "call GUA71:LEERSPR \"Kesto:TreeApp\" \"KESTO       \" -> \"1\"",
                             "call DUNEK:KILL", "lifecycle KESTO destroy ModuleTranslator"})
        EXPECT_NE(j.find(want), std::string::npos) << want << "\n" << j;
    for (const char* p : {"Kesto:TreeApp", "TOVAK", "TILVEX:TREEAPP", "MULTI:TRANSACCIONES",
                          "BROK:TAGPSAD", "MULTI:REGISTRO", "BROK:BRWPSAD"}) {
        std::string want =
            std::string("call GUA71:O_VERIFI \"") + p + "\" \"KESTO       \" " + "\"admin\" -> 1";
        EXPECT_NE(j.find(want), std::string::npos) << want << "\n" << j;
    }
    EXPECT_EQ(j.find("-> 0"), std::string::npos) << j;

    // The tree window kept its placement in the host's settings file.
    std::string ini = dir.file("config/kesto/kesto-host.ini");
    EXPECT_TRUE(holds(ini, "[Kesto:TreeApp]")) << read_file(ini);
    for (const std::string& f : {store_of(dir), store_of(dir) + "-wal", journal, ini})
        EXPECT_FALSE(holds(f, kPassword)) << f;
    EXPECT_EQ(r.out.find(kPassword), std::string::npos);
    EXPECT_EQ(r.err.find(kPassword), std::string::npos);
    ASSERT_EQ(::stat(journal.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);

    // The next start signs in against that store with the same password.
    std::string password = kPassword;
    r = run(KESTO_HOST_EXE, {"--offscreen", "--password-fd", "3", "--screenshot", png},
            offscreen_env(dir), dir, on_fd3(password + "\n"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
}

// The user's group and company reach the suite from the user's record.
TEST(HostProgram, AClerkSignsInWithTheGroupOfTheStore) {
    TempDir dir;
    make_clerk_store(dir);
    std::string png = dir.file("shot.png"), journal = dir.file("journal.txt");
    // A journal file that is already there is replaced and made owner-only.
    write_file(journal, "an older journal\n");
    ::chmod(journal.c_str(), 0644);
    auto r = run(KESTO_HOST_EXE,
                 {"--offscreen", "--user", "ana", "--password-fd", "3", "--screenshot", png,
                  "--journal", journal},
                 offscreen_env(dir), dir, on_fd3(std::string(kPassword) + "\n"));
    ASSERT_EQ(r.status, 0) << r.err;
    struct stat st {};
    ASSERT_EQ(::stat(journal.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    std::string j = read_file(journal);
    EXPECT_EQ(j.find("an older journal"), std::string::npos);
    for (const char* want :
         {"call GUA71:O_VERIFI \"Kesto:TreeApp\" \"KESTO       \" \"ana\" -> 1",
          "call GUA71:O_VERIFI \"TOVAK\" \"KESTO       \" \"ana\" -> 0",
          "call GUA71:O_VERIFI \"BROK:BRWPSAD\" \"KESTO       \" \"ana\" -> 1",
          "call GUA71:LEERSCC \"NOM \" \"?Button1\" \"Kesto:TreeApp\" \"KESTO       \""})
        EXPECT_NE(j.find(want), std::string::npos) << want << "\n" << j;
}

TEST(HostProgram, RefusedSignInsEndWithOneClearLine) {
    TempDir dir;
    make_clerk_store(dir);
    const std::string wrong = "no-es-la-clave";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string fd3;
        int status;
        const char* says;
    };
    const Case cases[] = {
        {"three wrong passwords",
         {"--user", "ana"},
         wrong + "\n" + wrong + "1\n" + wrong + "2\n",
         1,
         "tres contraseñas incorrectas para el usuario \"ana\""},
        {"one wrong password",
         {"--user", "ana"},
         wrong + "\n",
         1,
         "contraseña incorrecta para el usuario \"ana\""},
        {"unknown user",
         {"--user", "nadie"},
         std::string(kPassword) + "\n",
         1,
         "no hay ningún usuario \"nadie\" en el almacén de derechos"},
        {"a store of another path",
         {"--user", "ana", "--store", dir.file("none/r.db")},
         std::string(kPassword) + "\n",
         2,
         "aún no hay almacén de derechos en"},
        {"a store that is a link to one",
         {"--user", "ana", "--store", dir.file("link.db")},
         std::string(kPassword) + "\n",
         3,
         "link.db no es un archivo normal"},
    };
    std::filesystem::create_symlink(store_of(dir), dir.file("link.db"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{"--offscreen", "--password-fd", "3"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto r = run(KESTO_HOST_EXE, args, offscreen_env(dir), dir, on_fd3(c.fd3));
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(lines(r.err), 1u) << r.err;
        EXPECT_EQ(r.err.find(wrong), std::string::npos);
        EXPECT_EQ(r.err.find(kPassword), std::string::npos);
    }
    // Nothing was made where no store was.
    EXPECT_FALSE(std::filesystem::exists(dir.file("none")));
}

// The host's terminal lines and --help follow the locale: Spanish unless it
// asks for English (Catalan, with no catalogue of ours, gives Spanish).
TEST(HostProgram, TheHostsTextsFollowTheLocale) {
    const std::string wrong = "no-es-esta";
    const struct {
        const char* locale;
        const char* refusal;
        const char* usage;
        const char* out_of_range;
        const char* twice;
        const char* name;
    } cases[] = {
        {"LANG=C", "tres contraseñas incorrectas para el usuario \"ana\": kesto-host termina",
         "Uso: kesto-host [OPCIONES]", "--password-fd: el valor -1 no está entre 0 y 2147483647",
         "--user: admite como mucho 1 y recibió 2",
         "el nombre de usuario \"ana,x\" contiene una coma en el carácter 4"},
        {"LANG=es_ES.UTF-8", "tres contraseñas incorrectas", "Uso: kesto-host [OPCIONES]",
         "el valor -1 no está entre", "admite como mucho 1", "contiene una coma"},
        {"LANG=ca_ES.UTF-8", "tres contraseñas incorrectas", "Uso: kesto-host [OPCIONES]",
         "el valor -1 no está entre", "admite como mucho 1", "contiene una coma"},
        {"LANGUAGE=en", "three wrong passwords for user \"ana\": kesto-host ends",
         "Usage: kesto-host [OPTIONS]", "--password-fd: Value -1 not in range 0 to 2147483647",
         "--user: At Most 1 required but received 2",
         "the user name \"ana,x\" holds a comma at character 4"},
        {"LC_MESSAGES=en_GB.UTF-8", "three wrong passwords", "Usage: kesto-host [OPTIONS]",
         "Value -1 not in range", "At Most 1 required", "holds a comma"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        // A store of its own: the failed sign-ins of a case would make the
        // next case's tries wait longer.
        TempDir dir;
        make_clerk_store(dir);
        auto env = offscreen_env(dir);
        env.push_back(c.locale);
        auto r = run(KESTO_HOST_EXE, {"--offscreen", "--password-fd", "3", "--user", "ana"}, env,
                     dir, on_fd3(wrong + "\n" + wrong + "1\n" + wrong + "2\n"));
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.refusal), std::string::npos) << r.err;
        auto help = run(KESTO_HOST_EXE, {"--help"}, env, dir);
        EXPECT_EQ(help.status, 0);
        EXPECT_NE(help.out.find(c.usage), std::string::npos) << help.out;
        // The parser's own refusals, and a name the rights store refuses.
        for (const auto& [args, says] :
             {std::pair{std::vector<std::string>{"--password-fd", "-1"}, c.out_of_range},
              std::pair{std::vector<std::string>{"--user", "a", "--user", "b"}, c.twice},
              std::pair{std::vector<std::string>{"--offscreen", "--user", "ana,x"}, c.name}}) {
            auto refused = run(KESTO_HOST_EXE, args, env, dir);
            EXPECT_EQ(refused.status, 2);
            EXPECT_NE(refused.err.find(says), std::string::npos) << refused.err;
        }
    }
}

TEST(HostProgram, ALockedOrDamagedStoreIsReportedAndNeverOverwritten) {
    TempDir dir;
    make_clerk_store(dir);
    const std::vector<std::string> args{"--offscreen",           "--user", "ana",
                                        "--password-fd",         "3",      "--admin-password-file",
                                        admin_password_file(dir)};
    const Input in = on_fd3(std::string(kPassword) + "\n");
    // The rights store's texts in the host's language.
    const struct {
        const char* locale;
        const char* locked;
        const char* damaged;
    } languages[] = {
        {"LANGUAGE=en", "is locked by another program", "is not a SQLite database or is damaged"},
        {"LANG=C", "está bloqueado por otro programa",
         "no es una base de datos SQLite o está dañado"},
    };
    auto env_in = [&](const char* locale) {
        auto env = offscreen_env(dir);
        env.push_back(locale);
        return env;
    };
    {
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open(store_of(dir).c_str(), &other), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other, "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; COMMIT",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        for (const auto& l : languages) {
            auto r = run(KESTO_HOST_EXE, args, env_in(l.locale), dir, in);
            EXPECT_EQ(r.status, 3);
            EXPECT_NE(r.err.find(l.locked), std::string::npos) << r.err;
            EXPECT_EQ(lines(r.err), 1u) << r.err;
        }
        sqlite3_close(other);
    }
    std::string damaged = read_file(store_of(dir));
    damaged.replace(0, 16, "KESTO-NOT-SQLITE");
    write_file(store_of(dir), damaged);
    for (const auto& l : languages) {
        auto r = run(KESTO_HOST_EXE, args, env_in(l.locale), dir, in);
        EXPECT_EQ(r.status, 3);
        EXPECT_NE(r.err.find(l.damaged), std::string::npos) << r.err;
        EXPECT_EQ(lines(r.err), 1u) << r.err;
    }
    EXPECT_EQ(read_file(store_of(dir)), damaged);
}

// A workstation whose settings file names the office's store signs in
// there, and never makes a store of its own, not even where that one is
// missing: it says so and who decides.
TEST(HostProgram, AWorkstationThatNamesTheOfficesStoreNeverMakesOne) {
    TempDir dir;
    make_clerk_store(dir);
    const std::string office = dir.file("office/rights.db");
    std::filesystem::create_directories(dir.file("office"));
    std::filesystem::rename(store_of(dir), office);
    write_file(dir.file("kesto.conf"), "# la oficina\nAlmacen = " + office + "\n");
    ::chmod(dir.file("kesto.conf").c_str(), 0644);
    const std::string shot = dir.file("shot.png");
    auto signed_in = run(KESTO_HOST_EXE,
                         {"--offscreen", "--user", "ana", "--password-fd", "3", "--screenshot", shot},
                         offscreen_env(dir), dir, on_fd3(std::string(kPassword) + "\n"));
    EXPECT_EQ(signed_in.status, 0) << signed_in.err;
    EXPECT_FALSE(std::filesystem::exists(store_of(dir)));

    std::filesystem::remove(office);
    auto missing = run(KESTO_HOST_EXE,
                       {"--offscreen", "--admin-password-file", admin_password_file(dir),
                        "--screenshot", shot},
                       offscreen_env(dir), dir);
    EXPECT_EQ(missing.status, 3);
    EXPECT_NE(missing.err.find("no hay ningún almacén de derechos en " + office +
                               "; el administrador dice qué almacén usa este puesto de trabajo"),
              std::string::npos)
        << missing.err;
    EXPECT_EQ(lines(missing.err), 1u) << missing.err;
    EXPECT_FALSE(std::filesystem::exists(office));
    EXPECT_FALSE(std::filesystem::exists(store_of(dir)));

    // A settings file others may change is not used at all.
    ::chmod(dir.file("kesto.conf").c_str(), 0666);
    auto unsafe = run(KESTO_HOST_EXE, {"--offscreen", "--admin-password-file",
                                       admin_password_file(dir), "--screenshot", shot},
                      offscreen_env(dir), dir);
    EXPECT_EQ(unsafe.status, 2);
    EXPECT_NE(unsafe.err.find("chmod 644"), std::string::npos) << unsafe.err;
    EXPECT_FALSE(std::filesystem::exists(store_of(dir)));
}

TEST(HostProgram, WithoutAStoreItNeedsSomeoneToChooseTheAdministratorsPassword) {
    TempDir dir;
    // No terminal, no password file: nothing is made.
    auto r = run(KESTO_HOST_EXE, {"--offscreen"}, offscreen_env(dir), dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--admin-password-file FILE"), std::string::npos) << r.err;
    EXPECT_EQ(lines(r.err), 1u) << r.err;
    // A password file others may read is refused, named as a setting too.
    std::string file = admin_password_file(dir);
    ::chmod(file.c_str(), 0644);
    std::filesystem::create_directories(dir.file("config/kesto"));
    write_file(dir.file("config/kesto/kesto-host.ini"),
               "[Sesion]\nArchivoClaveAdmin = " + file + "\n");
    r = run(KESTO_HOST_EXE, {"--offscreen"}, offscreen_env(dir), dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("chmod 600"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("data/kesto")));
    // Owner-only, the setting makes the store.
    ::chmod(file.c_str(), 0600);
    r = run(KESTO_HOST_EXE, {"--offscreen", "--screenshot", dir.file("shot.png")},
            offscreen_env(dir), dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(store_of(dir)));
}

// The administrator's first password keeps the rule; a refused one makes
// nothing, and the line says which part of the rule it broke.
TEST(HostProgram, AFirstPasswordThatBreaksTheRuleIsRefusedAndNothingIsMade) {
    const struct {
        const char* password;
        const char* says;
    } cases[] = {
        {"abcde", "la contraseña tiene menos de 8 caracteres"},
        {"admin123", nullptr}, // kept: the store is made
        {"xxxxxxxxxx", "la contraseña es un solo carácter repetido"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password);
        TempDir dir;
        std::string file = dir.file("admin.pw");
        write_file(file, std::string(c.password) + "\n");
        ::chmod(file.c_str(), 0600);
        auto r = run(
            KESTO_HOST_EXE,
            {"--offscreen", "--admin-password-file", file, "--screenshot", dir.file("shot.png")},
            offscreen_env(dir), dir);
        if (!c.says) {
            EXPECT_EQ(r.status, 0) << r.err;
            continue;
        }
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(lines(r.err), 1u) << r.err;
        EXPECT_EQ(r.err.find(c.password), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(store_of(dir)));
    }
}

// A user without the tree window's right: --screenshot says why at once and
// exits 1, in Spanish, and in English when the locale asks for it.
TEST(HostProgram, ARefusedTreeWindowEndsTheScreenshotAtOnceWithTheReason) {
    TempDir dir;
    make_clerk_store(dir);
    ASSERT_EQ(admin(dir,
                    {"user", "add", "eva", "--group", "VEN", "--company", "02", "--password-stdin"},
                    kPassword)
                  .status,
              0);
    const struct {
        const char* locale;
        const char* says;
    } cases[] = {
        {"LANG=C", "kesto-host: No tiene permiso para abrir el árbol de procedimientos.\n"},
        {"LANGUAGE=en", "kesto-host: You are not allowed to open the procedure tree.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        auto env = offscreen_env(dir);
        env.push_back(c.locale);
        auto started = std::chrono::steady_clock::now();
        auto r = run(KESTO_HOST_EXE,
                     {"--offscreen", "--user", "eva", "--password-fd", "3", "--screenshot",
                      dir.file("shot.png")},
                     env, dir, on_fd3(std::string(kPassword) + "\n"));
        auto took = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(r.status, 1);
        // Its last line (Qt may say something of its own before).
        EXPECT_TRUE(r.err.ends_with(c.says)) << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir.file("shot.png")));
        // Not the 20 s the screenshot waits for a window that comes.
        EXPECT_LT(took, std::chrono::seconds(10));
    }
}

// Every text of a process that `ps` shows: its command line, and each
// thread's name and command line.
std::vector<std::string> process_texts(pid_t pid) {
    std::vector<std::string> out;
    std::string base = "/proc/" + std::to_string(pid);
    out.push_back(read_file(base + "/cmdline"));
    if (DIR* d = ::opendir((base + "/task").c_str())) {
        while (dirent* e = ::readdir(d)) {
            if (e->d_name[0] == '.')
                continue;
            std::string task = base + "/task/" + e->d_name;
            out.push_back(read_file(task + "/comm"));
            out.push_back(read_file(task + "/cmdline"));
        }
        ::closedir(d);
    }
    return out;
}

// Where TEXT lies in the memory of process PID that can be read (its
// mappings' names, "[heap]", or "anon" for an unnamed one), once per copy.
// nullopt when that memory cannot be read: a process that is not dumpable
// is read only by root (or a debugger's rights).
std::optional<std::vector<std::string>> copies_in_memory(pid_t pid, const std::string& text) {
    const std::string base = "/proc/" + std::to_string(pid);
    int mem = ::open((base + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    if (mem < 0)
        return std::nullopt;
    std::vector<std::string> out;
    std::istringstream maps(read_file(base + "/maps"));
    for (std::string line; std::getline(maps, line);) {
        unsigned long from = 0, to = 0;
        char perms[5] = {};
        if (std::sscanf(line.c_str(), "%lx-%lx %4s", &from, &to, perms) != 3 || perms[0] != 'r')
            continue;
        auto name = line.find('/') != std::string::npos ? line.substr(line.find('/'))
                    : line.find('[') != std::string::npos ? line.substr(line.find('['))
                                                          : std::string("anon");
        // In pieces that overlap by the text's length less one.
        constexpr unsigned long kPiece = 1 << 20;
        std::string bytes;
        for (unsigned long at = from; at < to; at += kPiece) {
            bytes.resize(std::min(kPiece + text.size() - 1, to - at));
            auto got = ::pread(mem, bytes.data(), bytes.size(), static_cast<off_t>(at));
            if (got <= 0)
                break; // [vvar] and the like
            bytes.resize(static_cast<std::size_t>(got));
            for (auto i = bytes.find(text); i != std::string::npos && i < kPiece;
                 i = bytes.find(text, i + 1))
                out.push_back(name);
        }
    }
    ::close(mem);
    return out;
}

// Under a sanitizer the programs' memory is no one's to count: its shadow
// spans terabytes, and freed memory is kept as it was, with the copies that
// libraries free without wiping them (libpq those of its connection
// parameters).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names)
        out += n + "\n";
    return out;
}

int task_count(pid_t pid) {
    int n = 0;
    if (DIR* d = ::opendir(("/proc/" + std::to_string(pid) + "/task").c_str())) {
        while (dirent* e = ::readdir(d))
            n += e->d_name[0] != '.';
        ::closedir(d);
    }
    return n;
}

TEST(HostProgram, ThePasswordIsInNoProcessListNorFileWhileTheSessionRuns) {
    TempDir dir;
    make_clerk_store(dir);
    std::string journal = dir.file("journal.txt");
    Child host(
        KESTO_HOST_EXE,
        {"--offscreen", "--user", "ana", "--password-fd", "3", "--open-tree", "--journal", journal},
        offscreen_env(dir), dir, on_fd3(std::string(kPassword) + "\n"));
    ASSERT_GT(host.pid(), 0);
    // Signed in: the module is loaded; then the tree's thread starts.
    std::string maps = "/proc/" + std::to_string(host.pid()) + "/maps";
    ASSERT_TRUE(test_support::eventually([&] { return holds(maps, "libkesto.so"); },
                                         std::chrono::seconds(30)));
    int loaded = task_count(host.pid());
    test_support::eventually([&] { return task_count(host.pid()) > loaded; });
    for (int look = 0; look < 20; ++look) {
        for (const auto& text : process_texts(host.pid()))
            EXPECT_EQ(text.find(kPassword), std::string::npos) << text;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(holds("/proc/" + std::to_string(host.pid()) + "/environ", kPassword));
    // A file store maps neither the server backend nor libpq.
    EXPECT_FALSE(holds(maps, "librights_store_pg.so"));
    EXPECT_FALSE(holds(maps, "libpq.so"));
    // In memory: GLO:PASSWORD and the tree window's administration-program
    // parameters (host/README).
    if (!kSanitized)
        if (auto copies = copies_in_memory(host.pid(), kPassword)) {
            EXPECT_LE(copies->size(), 2u) << joined(*copies);
        }
    // The store is open in WAL mode meanwhile.
    for (const std::string& f : {store_of(dir), store_of(dir) + "-wal"})
        EXPECT_FALSE(holds(f, kPassword)) << f;

    ASSERT_EQ(::kill(host.pid(), SIGTERM), 0);
    auto r = host.wait();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(holds(journal, "call GUA71:O_VERIFI \"Kesto:TreeApp\" \"KESTO       \" \"ana\""));
    for (const std::string& f : {store_of(dir), journal, dir.file("config/kesto/kesto-host.ini")})
        EXPECT_FALSE(holds(f, kPassword)) << f;
}

// A terminal of the test's own, whose screen the test reads and on whose
// keyboard it types.
class Terminal {
  public:
    Terminal() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        EXPECT_GE(master_, 0);
        EXPECT_EQ(::grantpt(master_), 0);
        EXPECT_EQ(::unlockpt(master_), 0);
        path_ = ::ptsname(master_);
    }
    ~Terminal() { ::close(master_); }
    const std::string& path() const { return path_; }
    const std::string& screen() const { return screen_; }

    // Waits until the screen shows TEXT after what was waited for before.
    bool wait_for(const std::string& text) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (screen_.find(text, seen_) == std::string::npos) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0) {
                char buf[512];
                auto n = ::read(master_, buf, sizeof buf);
                if (n <= 0)
                    return false;
                screen_.append(buf, static_cast<std::size_t>(n));
            }
        }
        seen_ = screen_.find(text, seen_) + text.size();
        return true;
    }

    // Types a line once the program has switched echo off for it.
    bool type_secret(const std::string& line) {
        bool quiet = test_support::eventually([&] {
            termios t{};
            return ::tcgetattr(master_, &t) == 0 && !(t.c_lflag & ECHO);
        });
        std::string text = line + "\n";
        return quiet &&
               ::write(master_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }

  private:
    int master_ = -1;
    std::string path_, screen_;
    std::size_t seen_ = 0;
};

// The README's main command at a terminal: the administrator's password is
// chosen there on the first run, and asked there on the next.
TEST(HostProgram, AtATerminalThePasswordsAreTypedWithoutEcho) {
    TempDir dir;
    std::string png = dir.file("shot.png");
    {
        Terminal tty;
        Child host(KESTO_HOST_EXE, {"--offscreen", "--screenshot", png}, offscreen_env(dir), dir,
                   on_terminal(tty.path()));
        ASSERT_TRUE(tty.wait_for("Contraseña nueva del administrador admin: ")) << tty.screen();
        ASSERT_TRUE(tty.type_secret(kPassword));
        ASSERT_TRUE(tty.wait_for("Repita la contraseña: ")) << tty.screen();
        ASSERT_TRUE(tty.type_secret("otra-cosa"));
        // They differ: chosen again.
        ASSERT_TRUE(tty.wait_for("Contraseña nueva del administrador admin: ")) << tty.screen();
        ASSERT_TRUE(tty.type_secret(kPassword));
        ASSERT_TRUE(tty.wait_for("Repita la contraseña: ")) << tty.screen();
        ASSERT_TRUE(tty.type_secret(kPassword));
        auto r = host.wait();
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("las dos contraseñas no coinciden"), std::string::npos) << r.err;
        EXPECT_EQ(tty.screen().find(kPassword), std::string::npos) << tty.screen();
        EXPECT_EQ(tty.screen().find("otra-cosa"), std::string::npos) << tty.screen();
    }
    Terminal tty;
    Child host(KESTO_HOST_EXE, {"--offscreen", "--screenshot", png}, offscreen_env(dir), dir,
               on_terminal(tty.path()));
    ASSERT_TRUE(tty.wait_for("Contraseña de admin: ")) << tty.screen();
    ASSERT_TRUE(tty.type_secret("otra-cosa"));
    ASSERT_TRUE(tty.wait_for("Contraseña de admin: ")) << tty.screen();
    ASSERT_TRUE(tty.type_secret(kPassword));
    auto r = host.wait();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("contraseña incorrecta para el usuario \"admin\"; inténtelo de nuevo"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(tty.screen().find(kPassword), std::string::npos) << tty.screen();
}

// The README's workstation on the test server's store, made afresh: the
// clerk ana (group NOM) may run the tree window and Brok:BrwPSAD; the
// office's CA where a workstation keeps it (the server's certificate is
// checked on every connection: the URI asks for nothing less), and in
// WORKSTATION the host's environment, whose password file holds only the
// sign-in role's password.
void make_server_workstation(const TempDir& dir, const std::string& uri,
                             std::vector<std::string>& workstation) {
    ASSERT_TRUE(rights::testing::reset_server_store(uri));
    std::filesystem::create_directories(dir.file("home/.postgresql"));
    write_file(dir.file("home/.postgresql/root.crt"),
               read_file(std::string(std::getenv("KESTO_TEST_PG")) + "/root.crt"));
    // kesto-admin as the database's owner, its password from the fixture's file.
    auto owner_env = base_env(dir);
    owner_env.push_back("KESTO_RIGHTS_DB=" + uri);
    owner_env.push_back(std::string("PGPASSFILE=") + std::getenv("KESTO_TEST_PG") + "/pgpass");
    auto owner = [&](const std::vector<std::string>& words, const std::string& password = {}) {
        Input in;
        if (!password.empty())
            in.stdin_text = password + "\n";
        return run(KESTO_ADMIN_EXE, words, owner_env, dir, in);
    };
    ASSERT_EQ(owner({"init"}).status, 0);
    auto added = owner(
        {"user", "add", "ana", "--group", "NOM", "--company", "02", "--password-stdin"}, kPassword);
    ASSERT_EQ(added.status, 0) << added.err;
    for (const char* p : {"Kesto:TreeApp", "Brok:BrwPSAD"}) {
        auto g = owner({"grant", "--group", "NOM", "--app", "KESTO", p});
        ASSERT_EQ(g.status, 0) << g.err;
    }
    ASSERT_EQ(owner({"spr", "--app", "KESTO", "Kesto:TreeApp", "1"}).status, 0);

    std::string sign_in_line;
    {
        std::istringstream all(read_file(std::string(std::getenv("KESTO_TEST_PG")) + "/pgpass"));
        for (std::string line; std::getline(all, line);)
            if (line.find(":kesto_sign_in:") != std::string::npos)
                sign_in_line = line + "\n";
    }
    ASSERT_FALSE(sign_in_line.empty());
    const std::string workstation_pgpass = dir.file("pgpass");
    write_file(workstation_pgpass, sign_in_line);
    ASSERT_EQ(::chmod(workstation_pgpass.c_str(), 0600), 0);
    workstation = offscreen_env(dir);
    workstation.push_back("PGPASSFILE=" + workstation_pgpass);
}

// On the README's workstation (make_server_workstation).
class ServerHostProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        uri = rights::testing::test_server_uri();
        if (uri.empty())
            GTEST_SKIP() << "no test server (KESTO_TEST_PG)";
        ASSERT_NO_FATAL_FAILURE(make_server_workstation(dir, uri, workstation));
    }
    std::string uri;
    TempDir dir;
    std::vector<std::string> workstation;
};

// The README's workstation: the host with a store on the test server signs
// the clerk in with her own password (nothing in the URI; the workstation's
// password file holds only the sign-in role's) and the tree shows what the
// server's rules let her run; with the server stopped the sign-in says so in
// one line and ends with exit 3. Without the sign-in role's password nobody
// signs in, and the line says what to set up.
TEST_F(ServerHostProgram, SignsInOnTheServerAndShowsTheTreeItsRulesAllow) {
    std::string png = dir.file("shot.png"), journal = dir.file("journal.txt");
    const std::vector<std::string> args{
        "--store",      uri, "--user",    "ana",  "--password-fd", "3", "--offscreen",
        "--screenshot", png, "--journal", journal};
    const Input in = on_fd3(std::string(kPassword) + "\n");
    auto unset = run(KESTO_HOST_EXE, args, offscreen_env(dir), dir, in);
    EXPECT_EQ(unset.status, 3);
    EXPECT_EQ(lines(unset.err), 1u) << unset.err;
    EXPECT_NE(unset.err.find("kesto_sign_in"), std::string::npos) << unset.err;
    EXPECT_NE(unset.err.find("pg_hba.conf"), std::string::npos) << unset.err;

    auto r = run(KESTO_HOST_EXE, args, workstation, dir, in);
    ASSERT_EQ(r.status, 0) << r.err;
    QImage image(QString::fromStdString(png));
    ASSERT_FALSE(image.isNull());
    EXPECT_GT(colours(image), 16);
    std::string j = read_file(journal);
    for (const char* want : {"call GUA71:O_VERIFI \"Kesto:TreeApp\" \"KESTO       \" \"ana\" -> 1",
                             "call GUA71:O_VERIFI \"TOVAK\" \"KESTO       \" \"ana\" -> 0",
                             "call GUA71:O_VERIFI \"MULTI:REGISTRO\" \"KESTO       \" \"ana\" -> 0",
                             "call GUA71:O_VERIFI \"BROK:BRWPSAD\" \"KESTO       \" \"ana\" -> 1"})
        EXPECT_NE(j.find(want), std::string::npos) << want << "\n" << j;
    EXPECT_FALSE(holds(journal, kPassword));
    EXPECT_EQ(r.err.find(kPassword), std::string::npos);

    // A server that lets the clerk in without asking for her password (a
    // "trust" line, on its socket) is no sign-in, whatever she typed.
    ASSERT_TRUE(rights::testing::server_control("hba", "local kesto ANA trust"));
    struct Restore {
        ~Restore() { rights::testing::server_control("hba"); }
    } restore;
    auto socket_args = args;
    socket_args[1] = rights::testing::test_server_uri("socket_uri");
    const Input wrong_password = on_fd3("no es su clave\n");
    // The server reads pg_hba.conf again on its own time.
    auto trusted = run(KESTO_HOST_EXE, socket_args, workstation, dir, wrong_password);
    for (int tries = 0; tries < 100 && trusted.err.find("pg_hba.conf") == std::string::npos;
         ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        trusted = run(KESTO_HOST_EXE, socket_args, workstation, dir, wrong_password);
    }
    EXPECT_EQ(trusted.status, 3) << trusted.err;
    EXPECT_EQ(lines(trusted.err), 1u) << trusted.err;
    EXPECT_NE(trusted.err.find("pg_hba.conf"), std::string::npos) << trusted.err;

    ASSERT_TRUE(rights::testing::server_control("halt"));
    auto english = workstation;
    english.push_back("LANGUAGE=en");
    auto gone = run(KESTO_HOST_EXE, args, english, dir, in);
    ASSERT_TRUE(rights::testing::server_control("resume"));
    EXPECT_EQ(gone.status, 3);
    EXPECT_EQ(lines(gone.err), 1u) << gone.err;
    EXPECT_NE(gone.err.find("cannot reach the rights store " + uri.substr(0, uri.find('?'))),
              std::string::npos)
        << gone.err;
    EXPECT_EQ(gone.err.find(kPassword), std::string::npos);
}

// The network lost between the sign-in role's claim and the clerk's own
// connection (a relay lets the first connection through and cuts the next):
// the clerk is told in Spanish that the store could not be reached, exit 3,
// and her count of failed sign-ins is as it was; a wrong password through the
// same relay still counts.
TEST_F(ServerHostProgram, ASignInWhoseConnectionIsLostIsNotAWrongPassword) {
    test_support::TcpRelay relay(rights::testing::test_server_port());
    ASSERT_NE(relay.port(), 0);
    const std::vector<std::string> args{
        "--store",       rights::testing::through_port(uri, relay.port()),
        "--user",        "ana",
        "--password-fd", "3",
        "--offscreen"};
    auto owner = rights::RightsStore::open_store(uri, rights::Mode::MustExist);
    ASSERT_TRUE(owner) << owner.error().message;
    auto failures = [&] {
        auto record = owner->sign_in_record("ana");
        EXPECT_TRUE(record) << record.error().message;
        return record ? record->failures : -1;
    };

    relay.cut_new_after(1);
    auto lost = run(KESTO_HOST_EXE, args, workstation, dir, on_fd3(std::string(kPassword) + "\n"));
    EXPECT_EQ(lost.status, 3) << lost.err;
    EXPECT_EQ(lines(lost.err), 1u) << lost.err;
    EXPECT_NE(lost.err.find("no se puede conectar con el almacén de derechos"), std::string::npos)
        << lost.err;
    EXPECT_EQ(lost.err.find("contraseña"), std::string::npos) << lost.err;
    EXPECT_EQ(lost.err.find('\t'), std::string::npos) << "the cause's first line: " << lost.err;
    EXPECT_EQ(relay.accepted(), 2) << "the claim's connection and the clerk's";
    EXPECT_EQ(failures(), 0);

    relay.forward();
    auto wrong = run(KESTO_HOST_EXE, args, workstation, dir, on_fd3("no es su clave\n"));
    EXPECT_EQ(wrong.status, 1) << wrong.err;
    EXPECT_NE(wrong.err.find("contraseña incorrecta para el usuario \"ana\""), std::string::npos)
        << wrong.err;
    EXPECT_EQ(failures(), 1);
}

// Quitting while the tree window waits on a server the network no longer
// reaches ends the host at once: a relay lets the sign-in through, then cuts
// the session's connection and swallows everything after, so the tree
// window's opening hangs connecting again (up to 5 s for each of the URI's
// three servers). The host ends well inside that, with no procedure thread
// left behind.
TEST_F(ServerHostProgram, QuittingDuringANetworkHangIsImmediate) {
    test_support::TcpRelay relay(rights::testing::test_server_port());
    ASSERT_NE(relay.port(), 0);
    const std::string at = "127.0.0.1:" + std::to_string(relay.port());
    std::string three = rights::testing::through_port(uri, relay.port());
    three.replace(three.find(at), at.size(), at + "," + at + "," + at);
    Child host(
        KESTO_HOST_EXE,
        {"--store", three, "--user", "ana", "--password-fd", "3", "--offscreen", "--open-tree"},
        workstation, dir, on_fd3(std::string(kPassword) + "\n"));
    ASSERT_GT(host.pid(), 0);
    // Signed in: the claim's connection has ended, the session's is open.
    ASSERT_TRUE(test_support::eventually([&] { return relay.accepted() == 2 && relay.open() == 1; },
                                         std::chrono::seconds(30)));
    relay.blackhole(true);
    ASSERT_TRUE(
        test_support::eventually([&] { return relay.accepted() == 3; }, std::chrono::seconds(30)))
        << "the tree window's opening connects again";
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(host.pid(), SIGTERM), 0);
    auto r = host.wait(std::chrono::seconds(8));
    std::printf("quitting during a network hang: %lld ms\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - asked)
                                           .count()));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("no terminaron"), std::string::npos) << r.err;
}

// A signed-in session on the server holds the password where host/README
// says: GLO:PASSWORD, the tree window's administration-program parameters,
// and twice in libpq's connection of the clerk (its parameters, to connect
// again, and its SCRAM exchange).
TEST_F(ServerHostProgram, ThePasswordIsHeldOnlyWhereTheReadmeSays) {
    if (kSanitized)
        GTEST_SKIP() << "a sanitizer's memory is not counted";
    Child host(KESTO_HOST_EXE,
               {"--store", uri, "--user", "ana", "--password-fd", "3", "--offscreen", "--open-tree"},
               workstation, dir, on_fd3(std::string(kPassword) + "\n"));
    ASSERT_GT(host.pid(), 0);
    std::string maps = "/proc/" + std::to_string(host.pid()) + "/maps";
    ASSERT_TRUE(test_support::eventually([&] { return holds(maps, "libkesto.so"); },
                                         std::chrono::seconds(30)));
    // Once the tree window has made its parameters, all copies are made.
    const std::string parameters = std::string("ana,") + kPassword + ",";
    test_support::eventually([&] {
        return !copies_in_memory(host.pid(), parameters).value_or(std::vector<std::string>{1})
                    .empty();
    });
    auto copies = copies_in_memory(host.pid(), kPassword);
    ASSERT_EQ(::kill(host.pid(), SIGTERM), 0);
    auto r = host.wait();
    EXPECT_EQ(r.status, 0) << r.err;
    if (!copies)
        GTEST_SKIP() << "the host's memory cannot be read without root";
    EXPECT_LE(copies->size(), 4u) << joined(*copies);
}

} // namespace
