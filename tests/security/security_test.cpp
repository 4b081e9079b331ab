// Security checks: no shell between the module and a program it starts, SQL
// text that no input can change, the password in no log, transcript or
// settings file, owner-only files, and settings and icon paths that cannot
// be pointed elsewhere.

#include "platform/ini_class.h"
#include "platform/resources.h"
#include "tests/support/module_session.h"

#include "suite/rights/rights_store.h"

#include <regex>
#include <sys/stat.h>

namespace kesto::testing {
namespace {

using platform::UserAction;

constexpr std::int32_t kAdministrationProgramRow = 2;

class Security : public ModuleSession {};

// The lines of a file.
std::vector<std::string> lines_of(const std::string& path) {
    std::vector<std::string> out;
    std::istringstream in(read_file(path));
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

// The source files of the product (everything but tests and build output).
std::vector<fs::path> product_sources() {
    // Skipped folder names count at any depth. Leaving out tests matters for the shell scan,
    // because this file's own pattern contains text that the pattern matches.
    std::vector<fs::path> out;
    const fs::path root = KESTO_SOURCE_DIR;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const std::string name = it->path().filename().string();
        if (it->is_directory() &&
            (name == "tests" || name == "build" || name == ".git" || name == "bench")) {
            // Keeps the next ++it from descending into this folder; without it, continue would
            // skip only the folder's own entry.
            it.disable_recursion_pending();
            continue;
        }
        const auto ext = it->path().extension();
        if (it->is_regular_file() && (ext == ".cpp" || ext == ".h"))
            out.push_back(it->path());
    }
    return out;
}

// ---------------------------------------------------------------------------
// No shell

TEST_F(Security, NoSourceOfTheProductStartsAShell) {
    // Matches a call by its name and opening parenthesis, or a shell named in a string literal.
    // The \b keeps a longer name that merely ends in system from matching.
    const std::regex shell(
        R"((\bsystem|\bpopen|\bexecl|\bexeclp|\bexecle)\s*\(|"/bin/(ba)?sh"|"sh")");
    int scanned = 0;
    for (const auto& file : product_sources()) {
        ++scanned;
        int n = 0;
        for (const auto& line : lines_of(file.string())) {
            ++n;
            // Drops the text from the first // on, so that prose about a call does not count.
            // Without a comment, find gives npos and substr keeps the whole line.
            auto code = line.substr(0, line.find("//"));
            EXPECT_FALSE(std::regex_search(code, shell))
                << file.string() << ":" << n << ": " << line;
        }
    }
    // A wrong source folder could yield no files, and the loop would then pass without having
    // looked at anything.
    EXPECT_GT(scanned, 50) << "the sources were not found";
}

TEST_F(Security, ShellMetacharactersInAProgramOrItsArgumentsAreNotInterpreted) {
    // The file appears only if something carries out the touch commands hidden in the strings
    // below, so its absence at the end is the proof.
    const std::string marker = dir_->file("ran");
    // As a program name: no program has that name, so nothing runs.
    auto r = platform::run_program("true; touch " + marker, {});
    EXPECT_FALSE(r.started);
    // As arguments: each reaches the program exactly as given.
    const std::vector<std::string> args = {"$(touch " + marker + ")", "; touch " + marker,
                                           "`touch " + marker + "`", "a && b | c > d", "'\"\\"};
    // The first argument names the file in which the program records the arguments that follow,
    // one to a line.
    std::vector<std::string> passed{dir_->file("args.txt")};
    passed.insert(passed.end(), args.begin(), args.end());
    ASSERT_TRUE(platform::run_program(ECHO_ARGS, passed).started);
    // The started program runs alongside the test, so its output is read only after this call.
    end_started_procedures();
    auto got = lines_of(dir_->file("args.txt"));
    // Stops the test before got is indexed past its end if fewer lines arrived.
    ASSERT_GE(got.size(), args.size());
    for (std::size_t i = 0; i < args.size(); ++i)
        EXPECT_EQ(got[i], args[i]);
    EXPECT_FALSE(fs::exists(marker)) << "a shell interpreted something";
}

TEST_F(Security, TheAdministrationCommandLineCannotBeTurnedIntoAnotherCommand) {
    put_tovak_on_path();
    const std::string marker = dir_->file("ran");
    kd71::GLO.USUARIO = "ana";
    // Each of the three fields tries another piece of shell syntax: a separator with a trailing
    // comment sign, a $( ) substitution and a backquoted one.
    kd71::GLO.PASSWORD = "x; touch " + marker + " #";
    kd71::GLO.GRUPO = "$(touch " + marker + ")";
    kd71::GLO.COMPANIA = "`touch " + marker + "`";
    EXPECT_EQ(
        run_tree({UserAction::double_click(LIST1, kAdministrationProgramRow), UserAction::close()}),
        platform::Request::RequestCancelled);
    end_started_procedures();
    auto record = lines_of(dir_->file("tovak.log"));
    // argc counts the program's own name, so 2 means that the spaces and semicolons in the fields
    // split nothing.
    EXPECT_NE(std::find(record.begin(), record.end(), "argc=2"), record.end())
        << "the parameters did not arrive as one argument";
    EXPECT_FALSE(fs::exists(marker)) << "a shell interpreted the parameters";
}

// ---------------------------------------------------------------------------
// SQL

TEST_F(Security, EverySqlStatementOfTheRightsStoreIsConstantText) {
    // Statements are prepared from string literals or named constants, and
    // values only ever reach them as bound parameters. One reviewed
    // exception: the schema header, two PRAGMAs (which take no parameters)
    // built from the store's own integer constants.
    const std::regex call(R"(\b(prepare|exec|read_integer)\s*\()");
    // Signs of text put together at run time: joining with +, a std::string or its c_str(), and
    // formatting calls. They are looked for only outside string literals.
    const std::regex bad(R"(\+|c_str\(\)|std::string|format|to_string|printf)");
    int statements = 0;
    bool binds = false;
    for (const auto& e : fs::directory_iterator(fs::path(KESTO_SOURCE_DIR) / "suite" / "rights")) {
        if (e.path().extension() != ".cpp")
            continue;
        const std::string text = read_file(e.path().string());
        // One file with a bind call is enough, so the flag builds up over all the files and is
        // checked once at the end.
        binds = binds || text.find("sqlite3_bind_") != std::string::npos;
        // SQLite's own formatting is forbidden anywhere in a file, not just inside the calls
        // examined below.
        EXPECT_EQ(text.find("sqlite3_mprintf"), std::string::npos) << e.path();
        EXPECT_EQ(text.find("%q"), std::string::npos) << e.path();
        for (auto it = std::sregex_iterator(text.begin(), text.end(), call);
             it != std::sregex_iterator(); ++it) {
            // The argument text, up to the call's closing parenthesis.
            std::size_t open = static_cast<std::size_t>(it->position() + it->length()), depth = 1,
                        i = open;
            bool in_string = false;
            for (; i < text.size() && depth > 0; ++i) {
                char c = text[i];
                // A quote after a backslash belongs to the string and does not end it. Parentheses
                // inside strings leave depth alone, or SQL such as COUNT(*) with an unbalanced
                // neighbour could cut the argument at the wrong place.
                if (c == '"' && text[i - 1] != '\\')
                    in_string = !in_string;
                else if (!in_string && c == '(')
                    ++depth;
                else if (!in_string && c == ')')
                    --depth;
            }
            std::string arg = text.substr(open, i - 1 - open);
            // Literal pieces may hold anything; what lies between them may not build text.
            std::string code = std::regex_replace(arg, std::regex(R"("([^"\\]|\\.)*")"), "\"\"");
            const std::string where =
                e.path().filename().string() + ": " + (*it)[0].str() + arg.substr(0, 60);
            // Both the file name and the whole argument must match, so another run-time string in
            // schema.cpp still fails.
            if (e.path().filename() == "schema.cpp" && code == "header.c_str()")
                continue; // the reviewed exception
            if (code.find("const char*") != std::string::npos)
                continue; // a declaration, not a call
            ++statements;
            EXPECT_FALSE(std::regex_search(code, bad)) << "SQL text built at run time: " << where;
        }
    }
    EXPECT_TRUE(binds) << "no bound parameter anywhere";
    // Guards against a pattern or folder that no longer finds the calls, which would leave nothing
    // to fail.
    EXPECT_GT(statements, 20) << "the statements were not found";
}

// ---------------------------------------------------------------------------
// The password

TEST_F(Security, ThePasswordReachesNoLogTranscriptOrSettingsFile) {
    put_tovak_on_path();
    // An unusual text, so that finding it anywhere can hardly be a coincidence.
    const std::string password = "Cl4ve-Secreta-9731";
    kd71::GLO.USUARIO = "ana";
    kd71::GLO.PASSWORD = password;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // One run goes through a search, the start of the administration program, a key, a resize and
    // the close, so that each has the chance to write something before the outputs are searched.
    EXPECT_EQ(run_tree({UserAction::type(LOC_FIND, "regis"), UserAction::accept(LOC_FIND),
                        UserAction::double_click(LIST1, kAdministrationProgramRow),
                        UserAction::key(platform::Key::AltF11), UserAction::resize(260, 210),
                        UserAction::close()}),
              platform::Request::RequestCancelled);
    end_started_procedures();
    // The capture ends only after the started procedures have, so what they print is searched as
    // well.
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(out.find(password), std::string::npos);
    EXPECT_EQ(err.find(password), std::string::npos);
    // Shows that the password was really in use: had no program started, its absence everywhere
    // else would prove little.
    EXPECT_EQ(starts.programs.load(), 1) << "the program must have been given it";
    for (const auto& line : suite::journal().lines())
        EXPECT_EQ(line.find(password), std::string::npos) << "in the journal: " << line;
    // Walks the whole configuration folder, so a side file next to the settings file is searched
    // too.
    for (const auto& e : fs::recursive_directory_iterator(dir_->file("config"))) {
        if (e.is_regular_file()) {
            EXPECT_EQ(read_file(e.path().string()).find(password), std::string::npos) << e.path();
        }
    }
    for (const auto& box : display->boxes())
        EXPECT_EQ(box.box.text.find(password), std::string::npos);
    auto view = display->last_view(TreeWindowResource);
    // The view is dereferenced below, so the test stops here when the window was never shown.
    ASSERT_TRUE(view);
    for (const auto& c : view->controls) {
        EXPECT_EQ(c.text.find(password), std::string::npos);
        EXPECT_EQ(c.value.find(password), std::string::npos);
    }
}

// ---------------------------------------------------------------------------
// Owner-only files

mode_t mode_of(const std::string& path) {
    // Zeroed first, so a failed stat yields mode 0 after reporting the failure. The mask 07777
    // keeps the set-id and sticky bits along with the permissions, so a comparison with 0600
    // demands that those are clear too.
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

TEST_F(Security, SettingsFileAndRightsStoreAreCreatedForTheirOwnerOnly) {
    // With a umask of 0 the system removes no permission bits, so the modes checked below are
    // those the code itself asked for. The setting holds for the whole process, hence the
    // restoring call further down.
    const mode_t old = umask(0); // even a careless umask gives nothing away
    EXPECT_EQ(run_tree({UserAction::close()}), platform::Request::RequestCancelled);
    auto store = rights::RightsStore::open_store(dir_->file("store/rights.db"),
                                                 rights::Mode::CreateIfMissing);
    // Two outcomes are accepted where the folder did not exist: the store opens, or it is refused
    // and no folder is left behind.
    EXPECT_TRUE(store || !fs::exists(dir_->file("store"))) << "store not created";
    fs::create_directories(dir_->file("store2"));
    // Under the umask of 0 the new folder would be open to everyone; this narrows it to 0700
    // before the store is created in it.
    fs::permissions(dir_->file("store2"), fs::perms::owner_all); // a folder of the user's own
    auto store2 = rights::RightsStore::open_store(dir_->file("store2/rights.db"),
                                                  rights::Mode::CreateIfMissing);
    ASSERT_TRUE(store2);
    // Puts real content into the store, so the modes are read after a write and while store2 is
    // still open.
    ASSERT_TRUE(store2->add_user("ana", "G1", "C1", "una clave larga"));
    umask(old);
    EXPECT_EQ(mode_of(settings_file()), 0600u);
    // The mask 077 picks the group and other bits, so the owner's bits may be anything.
    EXPECT_EQ(mode_of(dir_->file("config/kesto")) & 077, 0u);
    if (fs::exists(settings_file() + ".lock")) {
        EXPECT_EQ(mode_of(settings_file() + ".lock"), 0600u);
    }
    EXPECT_EQ(mode_of(dir_->file("store2/rights.db")), 0600u);
    // SQLite keeps these files beside the database only in write-ahead mode, so they are checked
    // only when present.
    for (const char* side : {"-wal", "-shm"})
        if (fs::exists(dir_->file(std::string("store2/rights.db") + side))) {
            EXPECT_EQ(mode_of(dir_->file(std::string("store2/rights.db") + side)) & 077, 0u)
                << side;
        }
}

// ---------------------------------------------------------------------------
// Paths from settings

TEST_F(Security, SettingsPathsThatClimbOrLinkElsewhereAreRefused) {
    fs::create_directories(dir_->file("config/kesto"));
    write_file(dir_->file("elsewhere.txt"), "no settings here\n");
    // One link lies in the settings folder and is reached by a bare name, the other is reached by
    // its full path. Both lead to an ordinary file whose content shows whether anything was
    // written through them.
    fs::create_symlink(dir_->file("elsewhere.txt"), dir_->file("config/kesto/LINKED.INI"));
    fs::create_symlink(dir_->file("elsewhere.txt"), dir_->file("link.ini"));
    struct Case {
        std::string name;
        bool refused;
    };
    const Case cases[] = {
        {"KESTO.INI", false},
        {"../KESTO.INI", true},
        {dir_->file("a/../b.ini"), true},
        {"..", true},
        {"LINKED.INI", true},
        {dir_->file("link.ini"), true},
        {dir_->file("plain.ini"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The path rule is asked directly first, then through INIClass: Init returns nothing that
        // is checked here, so the refusal has to show in Update and Fetch.
        EXPECT_EQ(!platform::settings_path(c.name).has_value(), c.refused);
        platform::INIClass ini;
        ini.Init(c.name);
        if (c.refused) {
            EXPECT_FALSE(ini.Update(TreeProcedure, "X", "1"));
            EXPECT_FALSE(ini.Fetch(TreeProcedure, "X"));
        }
    }
    EXPECT_EQ(read_file(dir_->file("elsewhere.txt")), "no settings here\n");
    // A write that replaced the link with a new file would leave elsewhere.txt unchanged, so the
    // link itself is checked as well.
    EXPECT_TRUE(fs::is_symlink(dir_->file("link.ini")));

    // A file that becomes a link after it was named is not written through.
    platform::INIClass ini;
    ini.Init(dir_->file("later.ini"));
    // The first write must succeed, so that the later refusal can only come from the link. Init is
    // not called again, which means the path has to be examined at the write and not just when it
    // is named.
    ASSERT_TRUE(ini.Update(TreeProcedure, "X", "1"));
    fs::remove(dir_->file("later.ini"));
    fs::create_symlink(dir_->file("elsewhere.txt"), dir_->file("later.ini"));
    EXPECT_FALSE(ini.Update(TreeProcedure, "X", "2"));
    EXPECT_EQ(read_file(dir_->file("elsewhere.txt")), "no settings here\n");
}

TEST_F(Security, IconFoldersThatClimbOrLinkElsewhereAreRefused) {
    unsetenv("KESTO_ICON_DIR");
    // Taken with the variable unset, this is the folder that every refused value must fall back
    // to.
    const std::string installed = platform::icon_folder();
    fs::create_directories(dir_->file("icons"));
    fs::create_directories(dir_->file("other"));
    fs::create_symlink(dir_->file("other"), dir_->file("linked_icons"));
    struct Case {
        std::string value;
        bool used;
    };
    // Only a full path to an existing folder, without .. steps and not itself a link, is used. The
    // value icons/../other is refused although the folder other exists.
    const Case cases[] = {
        {dir_->file("icons"), true},
        {dir_->file("icons/../other"), false},
        {"icons", false},
        {"../icons", false},
        {dir_->file("linked_icons"), false},
        {dir_->file("missing"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        setenv("KESTO_ICON_DIR", c.value.c_str(), 1);
        // A refused value raises no error: the only sign of it is that the installed folder is
        // returned.
        EXPECT_EQ(platform::icon_folder(), c.used ? c.value : installed);
    }
    // The environment belongs to the whole process, so the last case's value would otherwise reach
    // the tests that run afterwards.
    unsetenv("KESTO_ICON_DIR");
}

} // namespace
} // namespace kesto::testing
