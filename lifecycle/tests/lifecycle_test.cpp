// The module's lifecycle as a host sees it: each test loads its own copy of
// libkesto with dlopen (INIT and KILL act once per load), calls the entries
// and unloads it again, reading what happened from the suite's journal.

#include "entries/loaded_module.h"
#include "platform/classes.h"
#include "platform/headless/headless_display.h"
#include "platform/ini_class.h"
#include "platform/threads.h"
#include "suite/common/journal.h"
#include "suite/gua71/gua71.h"
#include "suite/kd71/kd71.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using kesto::LoadedModule;
using test_support::TempDir;
using Kind = suite::Entry::Kind;

// In the order in which INIT and KILL are expected to call them: the tests compare whole lists, so
// a module out of place fails just as a missing one does.
const std::vector<std::string> kModules = {"KD71",  "HAROBEL", "VORAN", "GUA71",
                                           "FAMUR", "KWEL",    "PAWIT", "DUNEK"};

// Goes through the journal once and tests each entry against the kinds, so lines of different
// kinds keep the order in which they were journalled. A kind given twice would list its entries
// twice.
std::vector<std::string> lines_of(std::initializer_list<Kind> kinds) {
    suite::journal().flush();
    std::vector<std::string> out;
    for (const auto& e : suite::journal().entries())
        for (Kind k : kinds)
            if (e.kind == k)
                out.push_back(e.line());
    return out;
}

// What the other modules saw: their calls and the file managers' handlers.
std::vector<std::string> suite_lines() {
    // Both kinds together, so the tests also check that the handlers are set before the first
    // module is called.
    return lines_of({Kind::Call, Kind::SetErrors});
}
std::vector<std::string> lifecycle_lines() {
    return lines_of({Kind::Lifecycle});
}

// What one acting INIT leaves: the handler line, then one call for each module, nine lines in all.
// ERRORS and SETTINGS name the arguments as the host gave them, HANDLER the object in force. With
// neither object given that is "handler=default" first, then "errors=none settings=none" for each
// module.
std::vector<std::string> expected_init(const std::string& errors, const std::string& settings,
                                       const std::string& handler) {
    std::vector<std::string> out{"seterrors count=351 handler=" + handler};
    for (const auto& m : kModules)
        out.push_back("call " + m + ":INIT errors=" + errors + " settings=" + settings);
    return out;
}

// KILL goes through the modules in the same order as INIT, not in reverse. There is no seterrors
// line, so a KILL that changed the file managers' handlers would fail the comparison.
std::vector<std::string> expected_kill() {
    std::vector<std::string> out;
    for (const auto& m : kModules)
        out.push_back("call " + m + ":KILL");
    return out;
}

// The host's side of each test: its error handler, its settings on a file in a temporary folder,
// and a journal that shows both under the name "host". Each test loads the module itself, after
// this set-up, because the module looks up its settings folder while loading.
class ModuleLifecycle : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test's body, so no test goes on
        // without its folder.
        ASSERT_FALSE(temp_.path().empty());
        // The module's own settings file resolves its folder when it loads.
        setenv("XDG_CONFIG_HOME", temp_.path().c_str(), 1);
        platform::register_current_thread();
        // These globals belong to the test process and not to the module, so reloading the module
        // does not renew them between tests.
        kd71::reset_globals();
        suite::journal().clear();
        // Journal lines show objects by name. Both can be "host" because a line tells them apart
        // by its errors= and settings= fields.
        suite::journal().name_object(&host_errors_, "host");
        suite::journal().name_object(&host_settings_, "host");
        host_settings_.Init((temp_.path() / "host.ini").string());
    }
    void TearDown() override {
        // The journal outlives the fixture. Without this, a later object at the same address could
        // be shown as "host".
        suite::journal().name_object(&host_errors_, "object");
        suite::journal().name_object(&host_settings_, "object");
    }

    // The place that follows from the XDG_CONFIG_HOME set in SetUp. A test can thus tell this file
    // from the host's and see which of the two was written.
    std::string module_ini() const { return (temp_.path() / "kesto" / "KESTO.INI").string(); }
    std::string host_ini() const { return (temp_.path() / "host.ini").string(); }

    // Declared first and so destroyed last: the folder is still there while the host's objects go.
    TempDir temp_;
    platform::ErrorClass host_errors_;
    platform::ErrorStatusClass host_status_;
    platform::INIClass host_settings_;
};

TEST_F(ModuleLifecycle, LoadBuildsAndUnloadDestroysItsOwnObjectsInOrder) {
    LoadedModule module(KESTO_LIBRARY);
    auto loaded = module.load();
    ASSERT_TRUE(loaded) << loaded.error().message;
    EXPECT_EQ(lifecycle_lines(), (std::vector<std::string>{
                                     "lifecycle KESTO build ModuleErrorStatus",
                                     "lifecycle KESTO build ModuleTranslator",
                                     "lifecycle KESTO build DefaultErrors",
                                     "lifecycle KESTO build DefaultSettings",
                                     "lifecycle KESTO init DefaultErrors",
                                     "lifecycle KESTO init DefaultSettings",
                                     "lifecycle KESTO init ModuleTranslator",
                                 }));
    EXPECT_TRUE(suite_lines().empty()) << "loading calls no other module";

    suite::journal().clear();
    ASSERT_TRUE(module.unload()) << "dlclose left the module in the process";
    EXPECT_EQ(lifecycle_lines(), (std::vector<std::string>{
                                     "lifecycle KESTO kill ModuleTranslator",
                                     "lifecycle KESTO kill DefaultSettings",
                                     "lifecycle KESTO clear ModuleSettings",
                                     "lifecycle KESTO clear ModuleErrors",
                                     "lifecycle KESTO destroy DefaultSettings",
                                     "lifecycle KESTO destroy DefaultErrors",
                                     "lifecycle KESTO destroy ModuleTranslator",
                                     "lifecycle KESTO destroy ModuleErrorStatus",
                                 }));
    EXPECT_TRUE(suite_lines().empty()) << "unloading calls no other module";
}

TEST_F(ModuleLifecycle, UnloadLeavesTheHostsObjectsAlone) {
    host_errors_.Init(&host_status_);
    host_errors_.SetProcedureName("Host:Main");
    {
        LoadedModule module(KESTO_LIBRARY);
        auto loaded = module.load();
        ASSERT_TRUE(loaded) << loaded.error().message;
        module.init(&host_errors_, &host_settings_);
        module.kill();
        suite::journal().clear();
        ASSERT_TRUE(module.unload());
    }
    EXPECT_TRUE(host_settings_.initialised()) << "the host's settings object was shut down";
    EXPECT_EQ(host_settings_.path(), host_ini());
    EXPECT_EQ(host_errors_.GetProcedureName(), "Host:Main");
    EXPECT_EQ(host_errors_.status(), &host_status_);
    // The module shut down its own settings object, not the one in force.
    auto steps = lifecycle_lines();
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "lifecycle KESTO kill DefaultSettings"), 1);
}

// Which objects are in force after KESTO_INIT, and what the other modules get.
struct InitCase {
    // Also the last part of the test's name, so it must be unique among the cases and made of
    // letters, digits or underscores.
    const char* name;
    bool host_errors;
    bool host_settings;
};

class InitArguments : public ModuleLifecycle, public ::testing::WithParamInterface<InitCase> {};

TEST_P(InitArguments, PutTheHostsObjectsInForceAndPassThemOnAsReceived) {
    const InitCase& c = GetParam();
    auto display = platform::install_headless();
    auto provider = std::make_shared<gua71::ScriptedProvider>();
    provider->set_verify("Kesto:TreeApp", true, 1, 0, 0, 0);
    gua71::install_provider(provider);

    // Another thread with file managers of its own, alive across the INIT.
    std::promise<void> initialised;
    std::promise<int> touched;
    auto touched_result = touched.get_future();
    std::thread other([&, done = initialised.get_future()]() mutable {
        kd71::file_managers(); // its instances exist before the INIT
        done.wait();
        int n = 0;
        for (auto* fm : kd71::file_managers())
            n += fm->errors() != nullptr;
        touched.set_value(n);
    });

    LoadedModule module(KESTO_LIBRARY);
    auto loaded = module.load();
    ASSERT_TRUE(loaded) << loaded.error().message;
    suite::journal().clear();
    module.init(c.host_errors ? &host_errors_ : nullptr,
                c.host_settings ? &host_settings_ : nullptr);
    initialised.set_value();
    other.join();

    const std::string handler = c.host_errors ? "host" : "default";
    EXPECT_EQ(suite_lines(), expected_init(c.host_errors ? "host" : "none",
                                           c.host_settings ? "host" : "none", handler));
    platform::ErrorClass* in_force = kd71::file_managers()[0]->errors();
    ASSERT_NE(in_force, nullptr);
    int with_handler = 0;
    for (auto* fm : kd71::file_managers())
        with_handler += fm->errors() == in_force;
    EXPECT_EQ(with_handler, 351);
    EXPECT_EQ(suite::journal().object_name(in_force), handler);
    EXPECT_EQ(touched_result.get(), 0) << "another thread's file managers were given a handler";

    // One run of the window: it names itself to the handler in force and
    // keeps its placement in the settings object in force.
    std::string name_while_open;
    display->script("KESTO$KESTO001", {platform::UserAction::move(31, 41),
                                       platform::UserAction::run([&](platform::Window&) {
                                           name_while_open = in_force->GetProcedureName();
                                       }),
                                       platform::UserAction::close()});
    module.treeapp();
    EXPECT_EQ(name_while_open, "Kesto:TreeApp");
    EXPECT_EQ(in_force->GetProcedureName(), "");

    platform::INIClass host_file, module_file;
    host_file.Init(host_ini());
    module_file.Init(module_ini());
    platform::INIClass& saved = c.host_settings ? host_file : module_file;
    platform::INIClass& untouched = c.host_settings ? module_file : host_file;
    EXPECT_EQ(saved.Fetch("Kesto:TreeApp", "X"), "31");
    EXPECT_EQ(saved.Fetch("Kesto:TreeApp", "Y"), "41");
    EXPECT_EQ(untouched.Fetch("Kesto:TreeApp", "X"), std::nullopt);

    module.kill();
    EXPECT_TRUE(module.unload());
}

INSTANTIATE_TEST_SUITE_P(, InitArguments,
                         ::testing::Values(InitCase{"BothAbsent", false, false},
                                           InitCase{"OnlyErrors", true, false},
                                           InitCase{"OnlySettings", false, true},
                                           InitCase{"Both", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// INIT and KILL act on their first call only, each flag on its own.
struct SequenceCase {
    const char* name;
    // Played from left to right, one call for each letter; any letter other than h and k counts as
    // i.
    std::string calls;   // i: INIT without objects, h: INIT with the host's, k: KILL
    std::string effects; // what the other modules see: i: an INIT round, k: a KILL round
};

class CallSequences : public ModuleLifecycle, public ::testing::WithParamInterface<SequenceCase> {};

TEST_P(CallSequences, ActOnlyOnTheirFirstCall) {
    const SequenceCase& c = GetParam();
    LoadedModule module(KESTO_LIBRARY);
    auto loaded = module.load();
    ASSERT_TRUE(loaded) << loaded.error().message;
    suite::journal().clear();
    for (char call : c.calls) {
        if (call == 'k')
            module.kill();
        else if (call == 'h')
            module.init(&host_errors_, &host_settings_);
        else
            module.init(nullptr, nullptr);
    }
    std::vector<std::string> expected;
    for (char effect : c.effects) {
        auto round = effect == 'k' ? expected_kill() : expected_init("none", "none", "default");
        expected.insert(expected.end(), round.begin(), round.end());
    }
    EXPECT_EQ(suite_lines(), expected);
    EXPECT_TRUE(lifecycle_lines().empty()) << "INIT and KILL leave the module's own objects alone";
    EXPECT_TRUE(module.unload());
}

// In "ikhk" the first i and the first k act, and the later h and k do nothing, which leaves "ik".
// In "kik" the early KILL does not stop the INIT after it, since each has its own flag, but it
// does use up the KILL: "ki".
INSTANTIATE_TEST_SUITE_P(, CallSequences,
                         ::testing::Values(SequenceCase{"Init", "i", "i"},
                                           SequenceCase{"Kill", "k", "k"},
                                           SequenceCase{"InitTwiceEvenWithOtherObjects", "ih", "i"},
                                           SequenceCase{"KillTwice", "kk", "k"},
                                           SequenceCase{"InitAfterKill", "ikhk", "ik"},
                                           SequenceCase{"KillBeforeAnyInit", "kik", "ki"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ModuleLifecycle, EachThreadBuildsAndDestroysItsOwnErrorStatus) {
    int number = 0;
    {
        LoadedModule module(KESTO_LIBRARY);
        auto loaded = module.load();
        ASSERT_TRUE(loaded) << loaded.error().message;
        suite::journal().clear();
        number = platform::start([] {}, 25000, "idle");
        ASSERT_NE(number, 0);
        ASSERT_TRUE(platform::wait_threads(5000));
        std::vector<std::string> on_thread;
        for (const auto& e : suite::journal().entries())
            if (e.kind == Kind::Lifecycle && e.thread == number)
                on_thread.push_back(e.line());
        EXPECT_EQ(on_thread,
                  (std::vector<std::string>{"lifecycle KESTO build ModuleErrorStatus",
                                            "lifecycle KESTO destroy ModuleErrorStatus"}));
        EXPECT_TRUE(module.unload());
    }
    // The unloaded module left no thread hooks behind.
    suite::journal().clear();
    ASSERT_NE(platform::start([] {}, 25000, "after"), 0);
    ASSERT_TRUE(platform::wait_threads(5000));
    EXPECT_TRUE(lifecycle_lines().empty());
}

// The stand-ins answer any name, the empty one and one they do not know included.
TEST(StandIns, TakeUnknownAndEmptyNames) {
    // Empty, blank, well formed but unknown, very long, not valid UTF-8, and with a zero byte
    // inside. The last needs its length of 3 given, or the string would end at the "a".
    const std::string names[] = {
        "", " ", "NOPE:NADA", std::string(1000, 'x'), "\xFF\x01\x7F:\x80", std::string("a\0b", 3)};
    // Nothing is scripted in this provider, so each of the names is unknown to it.
    gua71::install_provider(std::make_shared<gua71::ScriptedProvider>());
    gua71::GUAQUEUECTL_t controls;
    gua71::GUAQUEUECMP_t fields;
    for (const auto& n : names) {
        SCOPED_TRACE(suite::quote(n));
        // The calls whose result is not looked at are tested only for coming back at all with such
        // names.
        EXPECT_LE(gua71::O_VERIFI(n, n, n), 1);
        gua71::LEERSPR(n, n);
        gua71::LEERSCC(n, n, n, n);
        gua71::O_TRAERTF(n, n, n, n);
        EXPECT_EQ(kd71::ACCESS(n), nullptr);
    }
    gua71::GUA045(controls, fields);
    // Called directly, with no module loaded, and with both objects absent as a host may leave
    // them.
    KD71_INIT(nullptr, nullptr);
    GUA71_INIT(nullptr, nullptr);
    KD71_KILL();
    GUA71_KILL();
    // Known names are still found after KILL, which also shows that the null results above came
    // from the names and not from a lookup that finds nothing.
    EXPECT_NE(kd71::ACCESS("ACC"), nullptr);
    EXPECT_NE(kd71::ACCESS("WAD"), nullptr);
    EXPECT_EQ(kd71::file_managers().size(), kd71::FileCount);
}

} // namespace
