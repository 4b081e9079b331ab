/*
 * Gives the rights-store tests a prepared store, a way to run the administrator's tool, and
 * helpers that turn a window view or the journal into comparable values. SetUp installs one
 * StoreProvider that the fixture shares with the access-control module, so rules written through
 * store() are what the suite's calls read. A test then calls sign_in, opens the window with
 * tree_app, and reads the result through tree_view, rows or verify_answers. TearDown checks the
 * display for leftovers and lets the store go.
 */
#include "store_fixture.h"

#include "entries/kesto_entries.h"
#include "lifecycle/module.h"
#include "platform/threads.h"
#include "platform/window.h"
#include "suite/common/journal.h"
#include "suite/kd71/kd71.h"
#include "window/tree_window_definition.h"

#include <sodium.h>

#include <cstdlib>
#include <fcntl.h>
#include <ostream>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace store_test {

namespace fs = std::filesystem;
using rights::Rights;
using rights::SubjectKind;

const std::string& test_hash() {
    static const std::string hash = [] {
        if (sodium_init() < 0)
            return std::string();
        char out[crypto_pwhash_STRBYTES] = {};
        const char password[] = "not used";
        // The length leaves out the terminating zero: 9 - 1 = 8 bytes. A failure yields an empty
        // string, which SetUp turns into a failed test.
        if (crypto_pwhash_str_alg(out, password, sizeof password - 1, crypto_pwhash_OPSLIMIT_MIN,
                                  crypto_pwhash_MEMLIMIT_MIN, crypto_pwhash_ALG_ARGON2ID13) != 0)
            return std::string();
        return std::string(out);
    }();
    return hash;
}

AdminRun run_admin(const std::string& store, std::vector<std::string> words) {
    std::vector<std::string> args{KESTO_ADMIN, "--store", store};
    args.insert(args.end(), words.begin(), words.end());
    std::vector<char*> argv;
    // These pointers lead into the strings of args, so args must not change until the spawn is
    // done.
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int out[2];
    // Close-on-exec drops the child's own copies of both pipe ends; the duplicates on 1 and 2 lack
    // the flag and stay open.
    if (pipe2(out, O_CLOEXEC) != 0)
        return AdminRun{};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must go before the loop below, or read would never report the end of
    // the output.
    close(out[1]);
    AdminRun run;
    if (rc != 0) {
        close(out[0]);
        return run;
    }
    char buf[4096];
    ssize_t n;
    // Reading comes before waitpid because a child that fills the pipe blocks until someone
    // empties it.
    while ((n = read(out[0], buf, sizeof buf)) > 0)
        run.out.append(buf, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // An exit with 2 gives 2; death by a signal gives -1, the same code as a child that never
    // started.
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The pointer leads into the view's own controls, so the view must outlive it.
const platform::ControlView* control(const platform::WindowView& view, int id) {
    for (const auto& c : view.controls)
        if (c.id == id)
            return &c;
    return nullptr;
}

std::ostream& operator<<(std::ostream& os, const Row& r) {
    return os << '{' << '"' << r.text << "\", " << r.level << '}';
}

// A missing control, one without rows and an empty list all give an empty vector.
std::vector<Row> rows(const platform::WindowView& view, int id) {
    std::vector<Row> out;
    if (auto* c = control(view, id); c && c->rows)
        for (const auto& r : *c->rows)
            out.push_back({std::string(r.text), r.level});
    return out;
}

void StoreTest::SetUp() {
    platform::register_current_thread();
    setenv("XDG_CONFIG_HOME", (dir_.path() / "config").c_str(), 1);
    setenv("LANGUAGE", "en", 1); // kesto-admin's texts, as the tests read them
    kesto::DefaultSettings().Init("KESTO.INI");
    kd71::reset_globals();
    kd71::GUA.APLICACION = kApp;
    // Installed before the first ASSERT, since googletest runs TearDown, which uses display, even
    // after SetUp fails.
    display = platform::install_headless();
    suite::journal().clear();
    while (platform::take_notification(0)) {
    }

    rights::Options options;
    // Keeps tests short in which another connection holds the lock and a write has to give up.
    options.busy_timeout = std::chrono::milliseconds(100);
    auto opened =
        rights::RightsStore::open_store(store_path(), rights::Mode::CreateIfMissing, options);
    ASSERT_TRUE(opened) << opened.error().message;
    provider = std::make_shared<gua71::StoreProvider>(std::move(opened).value());
    gua71::install_provider(provider);

    auto& s = store();
    ASSERT_FALSE(test_hash().empty());
    for (auto [user, group] : {std::pair{"clara", "CLK"}, {"admin", "ADM"}, {"eva", "ADM"}})
        ASSERT_TRUE(s.add_user_with_hash(user, group, "ACME", test_hash()));
    // A failed ASSERT in here leaves the lambda, not SetUp; the later grants still run, but the
    // test body does not.
    auto grant = [&](const char* procedure, const char* group, Rights r) {
        auto st = s.grant(kApp, procedure, SubjectKind::Group, group, r);
        ASSERT_TRUE(st) << st.error().message;
    };
    grant(kTree, "CLK", Rights{true, false, false, false, true});
    grant("Brok:BrwPSAD", "CLK", Rights{true});
    for (const char* p : {"TOVAK", "GUA045", "Tilvex:TreeAPP", "Multi:Transacciones",
                          "Brok:TagPSAD", "Multi:Registro", "Brok:BrwPSAD"})
        grant(p, "ADM", Rights{true});
    grant(kTree, "ADM", Rights{true, true, true, true, false});
    ASSERT_TRUE(s.grant(kApp, "TOVAK", SubjectKind::User, "eva", Rights{false}));
    ASSERT_TRUE(s.set_procedure_setting(kTree, kApp, "1"));
}

void StoreTest::TearDown() {
    display->clear_scripts();
    // The message is evaluated only on failure, so front() is not called on an empty list.
    EXPECT_TRUE(display->failures().empty()) << display->failures().front();
    EXPECT_TRUE(platform::open_windows().empty()) << "a window was left open";
    gua71::install_provider(std::make_shared<gua71::ScriptedProvider>());
    // Released here because dir_, declared last, would otherwise be destroyed before provider.
    provider.reset();
}

// Throws because ASSERT cannot be used in a function that returns a value.
rights::RightsStore StoreTest::other_connection() {
    auto opened = rights::RightsStore::open_store(store_path(), rights::Mode::MustExist);
    if (!opened)
        throw std::runtime_error(opened.error().message);
    return std::move(opened).value();
}

// Nothing is checked against the store, so a test can also sign in a user it does not know.
void StoreTest::sign_in(const std::string& user, const std::string& group) {
    kd71::GLO.USUARIO = user;
    kd71::GLO.GRUPO = group;
    kd71::GUA.USUARIO = user;
    kd71::GUA.GRUPO = group;
}

void StoreTest::tree_app(std::vector<platform::UserAction> actions) {
    // The window sends the display its state as its set-up left it only when
    // it takes its first input; a keystroke without effect is that input.
    actions.insert(actions.begin(), platform::UserAction::key(0));
    actions.push_back(platform::UserAction::close());
    display->script(kesto::TreeWindowResource, std::move(actions));
    KESTO_TREEAPP();
    // A refused window never takes its script; clearing it keeps it from the next opening.
    display->clear_scripts();
}

std::optional<platform::WindowView> StoreTest::tree_view() const {
    return display->last_view(kesto::TreeWindowResource);
}

// Covers all calls since the journal was last cleared, in journal order.
std::vector<std::string> StoreTest::verify_answers() const {
    std::vector<std::string> out;
    for (const auto& e : suite::journal().entries())
        if (e.kind == suite::Entry::Kind::Call && e.operation == "O_VERIFI" && !e.args.empty())
            out.push_back(e.args[0].text + " -> " + e.result.text);
    return out;
}

} // namespace store_test
