// Opening, creating and sharing a store: what happens to files that are not
// sound rights stores, to locks held by other programs, and to changes made
// by another connection.

#include "suite/rights/rights_store.h"
#include "suite/rights/tests/test_server.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace rights {
namespace {

using platform::ErrorKind;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// A raw SQLite connection, for doing to the file what another program might.
class Raw {
  public:
    // SQLite creates the file when it is missing, which some cases below use to build a foreign
    // database. A failure is recorded but does not stop the test.
    explicit Raw(const std::string& path) {
        if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK)
            ADD_FAILURE() << "cannot open " << path;
    }
    // Closing only succeeds once every statement is finalized, which is why the query helpers
    // finalize before they return. A temporary Raw closes at the end of its statement, so the
    // store can then be opened with no other connection left.
    ~Raw() { sqlite3_close(db_); }
    // Runs several statements separated by semicolons, stopping at the first that fails and
    // returning its code. Rows are discarded.
    int exec(const std::string& sql) {
        return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
    }
    // Gives the first column of the first row, or -1 when there is no row or the SQL fails to
    // prepare; SQLite accepts the null statement left in that case.
    long long integer(const std::string& sql) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr);
        long long v = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
        sqlite3_finalize(s);
        return v;
    }
    // Like integer, but gives an empty string when there is no row. The text is copied before the
    // statement is finalized, because SQLite's pointer dies with it.
    std::string text(const std::string& sql) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr);
        std::string v;
        if (sqlite3_step(s) == SQLITE_ROW)
            v = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        sqlite3_finalize(s);
        return v;
    }

  private:
    sqlite3* db_ = nullptr;
};

// Throws instead of using an ASSERT macro, which only works in functions returning void. In a test
// body, gtest reports the exception as a failure with the store's own message.
RightsStore must_open(const std::string& path, Mode mode = Mode::CreateIfMissing,
                      Options options = {}) {
    auto store = RightsStore::open_store(path, mode, options);
    if (!store)
        throw std::runtime_error(store.error().message);
    return std::move(store).value();
}

TEST(Open, CreatesAPrivateVersionedStoreInWalMode) {
    TempDir dir;
    auto path = dir.file("rights.db");
    {
        auto store = must_open(path);
        ASSERT_TRUE(store.grant("NOM", "Kesto:TreeApp", SubjectKind::Group, "ADM", {true}));
    }
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    Raw raw(path);
    EXPECT_EQ(raw.integer("PRAGMA user_version"), 6);
    EXPECT_EQ(raw.integer("PRAGMA application_id"), 0x4B455354);
    EXPECT_EQ(raw.text("PRAGMA journal_mode"), "wal");
}

TEST(Open, KeepsWhatWasStoredAcrossOpenings) {
    TempDir dir;
    auto path = dir.file("rights.db");
    {
        auto store = must_open(path);
        ASSERT_TRUE(store.grant("NOM", "Kesto:TreeApp", SubjectKind::Group, "ADM", {true}));
    }
    // MustExist makes sure that the second opening finds the file of the first and does not start
    // a new one.
    auto store = must_open(path, Mode::MustExist);
    auto rule = store.rule("NOM", "Kesto:TreeApp", SubjectKind::Group, "ADM");
    ASSERT_TRUE(rule) << rule.error().message;
    EXPECT_TRUE(rule->rights.run);
}

// Takes a store of the current schema back to version 4 (no index of users
// by group, no scripts with support requests), then 3.
constexpr const char* kUndoVersion5 = R"sql(
DROP INDEX users_by_group;
ALTER TABLE support_requests DROP COLUMN script;
PRAGMA user_version = 4;
)sql";
constexpr const char* kUndoVersion4 = R"sql(
DROP TRIGGER history_user_added; DROP TRIGGER history_user_removed;
DROP TRIGGER history_user_changed; DROP TRIGGER history_password; DROP TRIGGER history_unlock;
DROP TRIGGER history_rule_added; DROP TRIGGER history_rule_changed;
DROP TRIGGER history_rule_removed; DROP TRIGGER history_procedure_setting_added;
DROP TRIGGER history_procedure_setting_changed; DROP TRIGGER history_procedure_setting_removed;
DROP TRIGGER history_control_setting_added; DROP TRIGGER history_control_setting_changed;
DROP TRIGGER history_control_setting_removed; DROP TRIGGER history_support_closed;
DROP TABLE history;
PRAGMA user_version = 3;
)sql";

// A store of the version before keeps its users and rules, and its changes
// are recorded from then on.
TEST(Open, MigratesAStoreOfTheVersionBefore) {
    TempDir dir;
    auto path = dir.file("rights.db");
    {
        auto store = must_open(path);
        ASSERT_TRUE(store.add_user("ana", "NOM", "01", "clave de ana"));
        ASSERT_TRUE(store.grant("KESTO", "Kesto:TreeApp", SubjectKind::Group, "NOM", {true}));
    }
    ASSERT_EQ(Raw(path).exec(kUndoVersion5), SQLITE_OK);
    ASSERT_EQ(Raw(path).exec(kUndoVersion4), SQLITE_OK);
    auto store = must_open(path, Mode::MustExist);
    EXPECT_EQ(Raw(path).integer("PRAGMA user_version"), 6);
    EXPECT_EQ(Raw(path).integer("SELECT count(*) FROM sqlite_schema WHERE name = 'users_by_group'"),
              1);
    EXPECT_EQ(store.user("ana")->group, "NOM");
    EXPECT_TRUE(store.verify("Kesto:TreeApp", "KESTO", "ana").allowed);
    EXPECT_TRUE(store.history()->empty());
    ASSERT_TRUE(store.revoke("KESTO", "Kesto:TreeApp", SubjectKind::Group, "NOM"));
    EXPECT_EQ(store.history()->size(), 1u);
}

// A store of the first schema gains the support requests' comment and done
// mark in place, and keeps its requests.
TEST(Open, MigratesAStoreOfTheFirstSchema) {
    TempDir dir;
    auto path = dir.file("rights.db");
    {
        auto store = must_open(path);
        ASSERT_TRUE(store.add_support_request("Kesto:TreeApp", "KESTO", "NOM", "ANA", "t"));
    }
    ASSERT_EQ(Raw(path).exec(kUndoVersion5), SQLITE_OK);
    ASSERT_EQ(Raw(path).exec(kUndoVersion4), SQLITE_OK);
    ASSERT_EQ(Raw(path).exec("ALTER TABLE support_requests DROP COLUMN comment; "
                             "ALTER TABLE support_requests DROP COLUMN closed_at; "
                             "ALTER TABLE users DROP COLUMN failed_sign_ins; "
                             "ALTER TABLE users DROP COLUMN last_failed_sign_in; "
                             "PRAGMA user_version = 1"),
              SQLITE_OK);
    auto store = must_open(path, Mode::MustExist);
    EXPECT_EQ(Raw(path).integer("PRAGMA user_version"), 6);
    auto list = store.support_requests();
    ASSERT_TRUE(list) << list.error().message;
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ((*list)[0].topic, "t");
    EXPECT_EQ((*list)[0].comment, "");
    EXPECT_FALSE((*list)[0].closed);
    EXPECT_TRUE(store.set_support_comment((*list)[0].id, "no abre"));
}

TEST(Open, MustExistCreatesNothing) {
    TempDir dir;
    auto path = dir.file("rights.db");
    auto store = RightsStore::open_store(path, Mode::MustExist);
    ASSERT_FALSE(store);
    EXPECT_NE(store.error().message.find("no rights store"), std::string::npos);
    // SQLite by default creates a missing file on opening, so a refusal must also leave nothing
    // behind.
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(Open, EmptyFileIsCreatedIntoButNotOpenedAsAStore) {
    TempDir dir;
    auto path = dir.file("rights.db");
    // To SQLite a file of zero bytes is a valid empty database, so the refusal must come from the
    // store's own check and not from a read error.
    write_file(path, "");
    ::chmod(path.c_str(), 0600); // a store others may read is refused
    auto refused = RightsStore::open_store(path, Mode::MustExist);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ErrorKind::NotAStore);
    // The refusal above must come first: this call fills the file with a store, after which
    // MustExist succeeds on the same path.
    EXPECT_TRUE(RightsStore::open_store(path, Mode::CreateIfMissing));
    EXPECT_TRUE(RightsStore::open_store(path, Mode::MustExist));
}

// A store others could read (the hashes) or write, or one in a folder others
// may write (a planted -wal) or that is another user's, is refused in one line.
TEST(Open, AStoreOthersCouldReadOrWriteIsRefused) {
    // A case with text in says must be refused with a message containing it. Modes are octal, and
    // the file's and the folder's are set separately so that each row tests one cause.
    struct Case {
        const char* name;
        mode_t file, folder;
        bool foreign_folder;
        const char* says; // nullptr: opened
    };
    // Reading the folder is harmless to the store, so 0755 passes. The sticky bit of 01777 only
    // stops others from removing or renaming files that are not theirs; they could still add one,
    // so it does not help.
    const Case cases[] = {
        {"owner only", 0600, 0700, false, nullptr},
        {"readable by all", 0644, 0700, false, "may be read or written by others (mode 0644)"},
        {"writable by all", 0666, 0700, false, "may be read or written by others (mode 0666)"},
        {"group readable", 0640, 0700, false, "(mode 0640)"},
        {"folder readable by all", 0600, 0755, false, nullptr},
        {"folder writable by all", 0600, 0777, false, "folder"},
        {"sticky folder writable by all", 0600, 01777, false, "may be written by others"},
        {"another user's folder", 0600, 0755, true, "belongs to another user"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.foreign_folder && ::geteuid() != 0)
            continue; // only root can give a folder away
        TempDir dir;
        // The store gets a folder of its own inside the temporary one, so that changing mode or
        // owner leaves the outer folder alone.
        std::string folder = dir.file("store"), path = folder + "/rights.db";
        std::filesystem::create_directory(folder);
        { must_open(path); }
        // Modes are changed only after the store has been created and closed, since creation sets
        // the file's to 0600 itself.
        ASSERT_EQ(::chmod(path.c_str(), c.file), 0);
        ASSERT_EQ(::chmod(folder.c_str(), c.folder), 0);
        if (c.foreign_folder) {
            // The id only has to differ from root's, as this row runs as root. The folder's mode
            // is 0755, which is accepted elsewhere in the table, so the owner alone causes the
            // refusal.
            ASSERT_EQ(::chown(folder.c_str(), 12345, 12345), 0);
        }
        auto store = RightsStore::open_store(path, Mode::MustExist);
        if (!c.says) {
            EXPECT_TRUE(store) << store.error().message;
            // Accepted rows end here; the checks below apply to refusals.
            continue;
        }
        ASSERT_FALSE(store);
        EXPECT_EQ(store.error().kind, ErrorKind::Denied);
        EXPECT_NE(store.error().message.find(c.says), std::string::npos) << store.error().message;
        EXPECT_EQ(store.error().message.find('\n'), std::string::npos);
    }
}

// Each damaged or foreign file is reported with its kind and left byte for byte.
TEST(Open, ReportsUnsoundFilesAndNeverWritesThem) {
    // Each make function writes the file at the path it is given and closes it before returning,
    // so the bytes can be compared afterwards.
    struct Case {
        const char* name;
        ErrorKind kind;
        std::function<void(const std::string&)> make;
    };
    const Case cases[] = {
        {"text", ErrorKind::Corrupt,
         [](const std::string& p) { write_file(p, "this is not a database\n"); }},
        {"binary garbage", ErrorKind::Corrupt,
         [](const std::string& p) { write_file(p, std::string(8192, '\x5a')); }},
        {"newer schema", ErrorKind::TooNew,
         [](const std::string& p) {
             { must_open(p); }
             // 99 lies above the current version 3, so the file stands for a store written by a
             // newer program.
             Raw(p).exec("PRAGMA user_version = 99");
         }},
        {"other program's database", ErrorKind::NotAStore,
         [](const std::string& p) { Raw(p).exec("CREATE TABLE payroll (id INTEGER)"); }},
        {"other program's versioned database", ErrorKind::NotAStore,
         [](const std::string& p) {
             // Version 1 is also a version of this store's schema. The number alone must therefore
             // not make a foreign database pass for an old store and be migrated.
             Raw(p).exec("CREATE TABLE payroll (id INTEGER); PRAGMA user_version = 1");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        auto path = dir.file("rights.db");
        c.make(path);
        auto before = read_file(path);
        // CreateIfMissing is tried first and must not replace a file that exists, however
        // unusable; MustExist then has to give the same kind of error.
        for (auto mode : {Mode::CreateIfMissing, Mode::MustExist}) {
            auto store = RightsStore::open_store(path, mode);
            ASSERT_FALSE(store);
            EXPECT_EQ(store.error().kind, c.kind) << store.error().message;
            EXPECT_NE(store.error().message.find(path), std::string::npos) << store.error().message;
        }
        EXPECT_EQ(read_file(path), before);
        // A leftover -wal file would show that the opening had started to use the database in WAL
        // mode.
        EXPECT_FALSE(std::filesystem::exists(path + "-wal"));
    }
}

// Opening does not read the whole file: a damaged page fails the operation
// that reads it, which says what the integrity check found; the full check
// finds it too, and the file is never written.
TEST(Open, ADamagedPageFailsWhatReadsItAndTheCheckFindsIt) {
    TempDir dir;
    auto path = dir.file("rights.db");
    {
        auto store = must_open(path);
        ASSERT_TRUE(store.add_user("ANA", "ADM", "", "pw"));
        // 300 rules make the file grow past three pages, so there is enough data to damage below.
        for (int i = 0; i < 300; ++i)
            ASSERT_TRUE(
                store.grant("NOM", "Proc" + std::to_string(i), SubjectKind::Group, "ADM", {true}));
        EXPECT_TRUE(store.check_integrity());
    }
    // Closing the last connection moves the WAL's content into the main file, so these bytes are
    // the whole store.
    auto bytes = read_file(path);
    ASSERT_GT(bytes.size(), 3 * 4096u);
    // With pages of 4096 bytes this overwrites bytes 4096 to 12287, the second and third pages.
    // The first page, with the file header and the schema table, stays intact, which is why
    // opening still succeeds. The size check above keeps the loop inside the file.
    for (std::size_t i = 4096; i < 3 * 4096; ++i) // the tables' first pages
        bytes[i] = '\x7f';
    write_file(path, bytes);
    {
        auto store = RightsStore::open_store(path, Mode::MustExist);
        ASSERT_TRUE(store) << store.error().message;
        auto rules = store->rules("NOM");
        ASSERT_FALSE(rules);
        EXPECT_EQ(rules.error().kind, ErrorKind::Corrupt);
        EXPECT_NE(rules.error().message.find(path), std::string::npos) << rules.error().message;
        EXPECT_NE(rules.error().message.find("integrity check found"), std::string::npos)
            << rules.error().message;
        // A read that fails must deny access: verify answers not allowed when it cannot read the
        // data.
        EXPECT_FALSE(store->verify("Proc1", "NOM", "ANA").allowed);
        EXPECT_FALSE(store->grant("NOM", "Otra", SubjectKind::Group, "ADM", {true}));
        auto check = store->check_integrity();
        ASSERT_FALSE(check);
        EXPECT_EQ(check.error().kind, ErrorKind::Corrupt);
        EXPECT_NE(check.error().message.find(path + " is damaged"), std::string::npos)
            << check.error().message;
    }
    // Neither the refused grant nor the integrity check may have changed a byte of the damaged
    // file.
    EXPECT_EQ(read_file(path), bytes);
    EXPECT_FALSE(std::filesystem::exists(path + "-wal"));
}

TEST(Open, RefusesWhatIsNotARegularFile) {
    TempDir dir;
    // The path given is the temporary folder itself, which exists but cannot be a store.
    // CreateIfMissing must not change that.
    auto store = RightsStore::open_store(dir.path().string(), Mode::CreateIfMissing);
    ASSERT_FALSE(store);
    EXPECT_EQ(store.error().kind, ErrorKind::Io);
}

// A program on a store file never maps the server backend (nor libpq with it).
TEST(Open, AFileStoreNeverLoadsTheServerBackend) {
    TempDir dir;
    const std::string path = (dir.path() / "rights.db").string();
    ASSERT_TRUE(RightsStore::open_store(path, Mode::CreateIfMissing));
    EXPECT_EQ(RightsStore::printable(path), path);
    EXPECT_EQ(read_file("/proc/self/maps").find("librights_store_pg.so"), std::string::npos);
}

// A server's location as printed: every key libpq takes for a secret,
// however it is spelt, is left out, and of a location libpq cannot read no
// malformed value is echoed.
TEST(Printable, AServerLocationWithoutItsSecrets) {
    const struct {
        const char* location;
        const char* printed;
    } cases[] = {
        {"postgresql://kesto_owner:S3creto@/kesto?host=/run/pg&password=S3creto&"
         "connect_timeout=2",
         "postgresql://kesto_owner@/kesto?host=/run/pg&connect_timeout=2"},
        {"postgresql://ana@db.example:5433/kesto?pass%77ord=S3creto",
         "postgresql://ana@db.example:5433/kesto"},
        {"postgres://ana@db.example/kesto?%70assword=S3creto&sslmode=verify-full",
         "postgres://ana@db.example/kesto?sslmode=verify-full"},
        {"postgresql:///kesto?sslpassword=S3creto&sslkey=/home/ana/k.pem",
         "postgresql:///kesto?sslkey=/home/ana/k.pem"},
        {"postgresql://ana:S3creto@db1,db2/kesto?target_session_attrs=read-write",
         "postgresql://ana@/kesto?host=db1,db2&target_session_attrs=read-write"},
        // malformed: the parts libpq reads alone
        {"postgresql://ana@/kesto?host=/run/pg&password=S3creto%zz&connect_timeout=2",
         "postgresql://ana@/kesto?host=/run/pg&connect_timeout=2"},
        {"postgresql://ana@/kesto?host=/run/pg&pass%77ord=S3creto%zz",
         "postgresql://ana@/kesto?host=/run/pg"},
        {"postgresql://ana:S3creto%zz@/kesto?host=/run/pg", "postgresql://ana@/kesto?host=/run/pg"},
        {"postgresql://ana@/kesto?host=/run/pg&S3creto", "postgresql://ana@/kesto?host=/run/pg"},
        {"postgresql://ana:S3/creto%zz@db/kesto", "postgresql://"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location);
        EXPECT_EQ(RightsStore::printable(c.location), c.printed);
    }
}

// Another program holds the store locked for longer than the busy timeout.
TEST(Locking, AChangeWaitsForAnotherWriterThenIsRefused) {
    TempDir dir;
    auto path = dir.file("rights.db");
    // A timeout of 50 ms keeps the test short, as each refused change below first waits it out.
    auto store = must_open(path, Mode::CreateIfMissing, Options{std::chrono::milliseconds(50)});
    ASSERT_TRUE(store.add_user("ANA", "ADM", "", "pw"));
    ASSERT_TRUE(store.grant("NOM", "Kesto:TreeApp", SubjectKind::Group, "ADM", {true}));

    Raw other(path);
    // BEGIN IMMEDIATE takes the write lock at once, and the transaction stays open until the
    // COMMIT further down. The changed company is not yet visible to others.
    ASSERT_EQ(other.exec("BEGIN IMMEDIATE; UPDATE users SET company = 'x'"), SQLITE_OK);
    auto granted = store.grant("NOM", "Other", SubjectKind::Group, "ADM", {true});
    ASSERT_FALSE(granted);
    EXPECT_EQ(granted.error().kind, ErrorKind::Locked);
    EXPECT_NE(granted.error().message.find("is locked by another program"), std::string::npos)
        << granted.error().message;
    EXPECT_EQ(store.set_procedure_setting("Kesto:TreeApp", "NOM", "1").error().kind,
              ErrorKind::Locked);
    // Readers go on while another program writes, and see the state before it.
    EXPECT_TRUE(store.verify("Kesto:TreeApp", "NOM", "ANA").allowed);
    // In WAL mode a reader works on the last committed state, so ANA's company is still empty here
    // and becomes x only after the commit.
    EXPECT_EQ(store.user("ANA")->company, "");

    // Ends the other program's lock; the same grant that was refused above now goes through on the
    // same store object.
    ASSERT_EQ(other.exec("COMMIT"), SQLITE_OK);
    EXPECT_TRUE(store.grant("NOM", "Other", SubjectKind::Group, "ADM", {true}));
    EXPECT_EQ(store.user("ANA")->company, "x");
}

TEST(Locking, OpeningAStoreHeldExclusivelyIsRefused) {
    TempDir dir;
    auto path = dir.file("rights.db");
    { must_open(path); }
    Raw other(path);
    // In exclusive locking mode SQLite keeps its file lock after the transaction ends, so COMMIT
    // does not release it. The lock lasts until the connection closes, and so the variable has to
    // outlive the attempt to open.
    ASSERT_EQ(other.exec("PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; COMMIT"), SQLITE_OK);
    auto before = read_file(path);
    auto opened =
        RightsStore::open_store(path, Mode::MustExist, Options{std::chrono::milliseconds(50)});
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind, ErrorKind::Locked);
    EXPECT_NE(opened.error().message.find("locked"), std::string::npos);
    EXPECT_EQ(read_file(path), before);
}

// Sharing runs on a file and on the test server.
class Sharing : public ::testing::TestWithParam<testing::Backend> {
  protected:
    // A skip or a fatal failure here keeps the test body from running. The server's store outlives
    // a test and must be reset, while the file backend gets a new temporary folder for each test.
    void SetUp() override {
        if (GetParam() == testing::Backend::Server) {
            uri_ = testing::test_server_uri();
            if (uri_.empty())
                GTEST_SKIP() << "no test server (KESTO_TEST_PG)";
            ASSERT_TRUE(testing::reset_server_store(uri_));
        }
    }
    // Gives whatever open_store takes for the backend: a server address or a file path. Tests use
    // only this, so their bodies are the same for both.
    std::string location() const {
        return GetParam() == testing::Backend::Server ? uri_ : dir_.file("rights.db");
    }

  private:
    TempDir dir_;
    // Stays empty for the file backend.
    std::string uri_;
};

TEST_P(Sharing, AChangeByAnotherConnectionIsSeenAtTheNextQuery) {
    auto path = location();
    // The host's opening creates the store if needed, so it must come before the admin's, which
    // uses MustExist.
    auto host = must_open(path);
    auto admin = must_open(path, Mode::MustExist);
    ASSERT_TRUE(admin.add_user("ANA", "ADM", "", "pw"));

    // The user exists but no rule names NOM yet, so the application is what is unknown. The host
    // has now queried once, and the next answer must not come from an outdated copy.
    EXPECT_EQ(host.verify("Kesto:TreeApp", "NOM", "ANA").reason, Reason::UnknownApplication);
    ASSERT_TRUE(admin.grant("NOM", "Kesto:TreeApp", SubjectKind::Group, "ADM", {true, true}));
    // The second flag of the grant is the right to add, so this checks the content of the new rule
    // and not only that access is allowed.
    EXPECT_TRUE(host.verify("Kesto:TreeApp", "NOM", "ANA").add);

    ASSERT_TRUE(admin.set_procedure_setting("Kesto:TreeApp", "NOM", "1"));
    EXPECT_EQ(host.procedure_setting("Kesto:TreeApp", "NOM").value(), "1");
    ASSERT_TRUE(admin.set_control_setting("ADM", "?Button1", "Kesto:TreeApp", "NOM", "1D"));
    EXPECT_EQ(host.control_setting("ADM", "?Button1", "Kesto:TreeApp", "NOM").value(), "1D");

    // Taking rights away must reach the host as promptly as granting them: its next query is
    // refused.
    ASSERT_TRUE(admin.revoke("NOM", "Kesto:TreeApp", SubjectKind::Group, "ADM"));
    EXPECT_FALSE(host.verify("Kesto:TreeApp", "NOM", "ANA").allowed);
}

// Several connections (as several hosts) read and change the store at once;
// the busy timeout lets each writer wait its turn.
TEST_P(Sharing, ConcurrentWritersAndReadersAllSucceed) {
    auto path = location();
    {
        // The store, the user and the rule are made before any thread starts, so the threads can
        // open with MustExist and every verify has a rule to find.
        auto store = must_open(path);
        ASSERT_TRUE(store.add_user("ANA", "ADM", "", "pw"));
        ASSERT_TRUE(store.grant("NOM", "Kesto:TreeApp", SubjectKind::Group, "ADM", {true}));
    }
    constexpr int kWriters = 4;
    constexpr int kPerWriter = 50;
    // Threads only count what went wrong; the main thread checks the total once they have ended.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w)
        threads.emplace_back([&, w] {
            // Each writer opens its own connection, as a separate program would.
            auto store = must_open(path, Mode::MustExist);
            for (int i = 0; i < kPerWriter; ++i) {
                std::string name = "P";
                // Spacing writers 1000 apart keeps names distinct while each makes fewer than
                // 1000: writer 2 at step 7 grants P2007. A repeated name would spoil the count of
                // rules at the end.
                name += std::to_string(w * 1000 + i);
                if (!store.grant("NOM", name, SubjectKind::Group, "ADM", {true}))
                    ++failures;
                if (!store.verify("Kesto:TreeApp", "NOM", "ANA").allowed)
                    ++failures;
            }
        });
    // One store object shared by threads as well.
    auto shared = must_open(path, Mode::MustExist);
    // Two readers make 200 checks each through the one object, while the writers are changing the
    // store. They hold it by reference, so it must live until they are joined.
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i)
                if (!shared.verify("Kesto:TreeApp", "NOM", "ANA").allowed)
                    ++failures;
        });
    // All threads must end before the counter and the final rules are read.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    auto rules = shared.rules("NOM");
    ASSERT_TRUE(rules);
    // One rule from the setup and 4 × 50 from the writers make 201; fewer would mean that a grant
    // reported as done was lost.
    EXPECT_EQ(rules->size(), 1u + kWriters * kPerWriter);
}

// Supplies the last part of each test's name, so that a report shows the backend instead of a
// parameter index.
auto backend_name = [](const ::testing::TestParamInfo<testing::Backend>& info) {
    return testing::backend_name(info.param);
};
INSTANTIATE_TEST_SUITE_P(File, Sharing, ::testing::Values(testing::Backend::File), backend_name);
INSTANTIATE_TEST_SUITE_P(Server, Sharing, ::testing::Values(testing::Backend::Server),
                         backend_name);

} // namespace
} // namespace rights
