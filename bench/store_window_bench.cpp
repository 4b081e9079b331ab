// One opening of the tree window with the real rights store, on the headless
// display: KESTO_TREEAPP with a scripted user who closes the window at once,
// so each call is the whole set-up (the access checks, the tree, the control
// settings, the saved placement) and the teardown (saving the placement).
// Goal: a median under 2 ms.
//
// The store holds, beside application "KESTO", 10^4 users in 100 groups and
// 10^5 rules of another application, so its indexes have the size of a
// real one. Arguments: 0 the scripted provider (what the window costs
// without a store), 1 a clerk (the access checks refuse all but one entry
// and no control has a setting), 2 an administrator (every entry allowed, two
// control settings applied). Manual time per call; the counters give the
// median and the 90th percentile in microseconds.

#include "entries/kesto_entries.h"
#include "lifecycle/module.h"
#include "platform/events.h"
#include "platform/headless/headless_display.h"
#include "platform/threads.h"
#include "suite/common/journal.h"
#include "suite/gua71/store_provider.h"
#include "suite/kd71/kd71.h"
#include "tests/support/temp_dir.h"
#include "window/tree_window_definition.h"

#include <benchmark/benchmark.h>
#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using rights::Rights;
using rights::SubjectKind;

constexpr const char* kApp = "KESTO";
constexpr const char* kTree = "Kesto:TreeApp";

std::string numbered(const char* format, int n) {
    char text[32];
    std::snprintf(text, sizeof text, format, n);
    return text;
}

// The store and the settings folder, made once per run in a temporary folder
// that goes with them.
class Fixture {
  public:
    Fixture() {
        setenv("XDG_CONFIG_HOME", dir_.file("config").c_str(), 1);
        kesto::DefaultSettings().Init("KESTO.INI");
        auto opened =
            rights::RightsStore::open_store(dir_.file("rights.db"), rights::Mode::CreateIfMissing);
        if (!opened)
            throw std::runtime_error(opened.error().message);
        provider = std::make_shared<gua71::StoreProvider>(std::move(opened).value());
        build(provider->store());
    }
    ~Fixture() { provider.reset(); }

    std::shared_ptr<gua71::StoreProvider> provider;

  private:
    static void build(rights::RightsStore& store) {
        // One cheap Argon2id hash for every user: nobody signs in here.
        char hash[crypto_pwhash_STRBYTES];
        if (sodium_init() < 0 || crypto_pwhash_str(hash, "bench", 5, crypto_pwhash_OPSLIMIT_MIN,
                                                   crypto_pwhash_MEMLIMIT_MIN) != 0)
            throw std::runtime_error("hashing failed");
        auto s = store.transaction([&]() -> platform::Status {
            auto check = [](platform::Status st) {
                if (!st)
                    throw std::runtime_error(st.error().message);
            };
            for (int i = 0; i < 10000; ++i)
                check(store.add_user_with_hash(numbered("U%05d", i), numbered("G%03d", i % 100), "",
                                               hash));
            for (int i = 0; i < 100000; ++i)
                check(store.grant("NOM", numbered("Mod:Proc%04d", i % 1000),
                                  i < 50000 ? SubjectKind::Group : SubjectKind::User,
                                  i < 50000 ? numbered("G%03d", i / 1000 + (i % 2) * 50)
                                            : numbered("U%05d", (i * 7) % 10000),
                                  Rights{true}));
            check(store.add_user_with_hash("clara", "CLK", "", hash));
            check(store.add_user_with_hash("admin", "ADM", "", hash));
            check(store.grant(kApp, kTree, SubjectKind::Group, "CLK",
                              Rights{true, false, false, false, true}));
            check(store.grant(kApp, "Brok:BrwPSAD", SubjectKind::Group, "CLK", Rights{true}));
            for (const char* p : {kTree, "TOVAK", "GUA045", "Tilvex:TreeAPP", "Multi:Transacciones",
                                  "Brok:TagPSAD", "Multi:Registro", "Brok:BrwPSAD"})
                check(store.grant(kApp, p, SubjectKind::Group, "ADM", Rights{true, true, true}));
            check(store.set_procedure_setting(kTree, kApp, "1"));
            check(store.set_control_setting("ADM", "?Button1", kTree, kApp, "1D"));
            check(store.set_control_setting("ADM", "?Button4", kTree, kApp, "1"));
            return {};
        });
        if (!s)
            throw std::runtime_error(s.error().message);
    }

    test_support::TempDir dir_;
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_OpenAndCloseTreeApp(benchmark::State& state) {
    platform::register_current_thread();
    auto& f = fixture();
    kd71::reset_globals();
    kd71::GUA.APLICACION = kApp;
    const bool admin = state.range(0) == 2;
    kd71::GUA.USUARIO = admin ? "admin" : "clara";
    kd71::GUA.GRUPO = admin ? "ADM" : "CLK";
    std::shared_ptr<gua71::ScriptedProvider> scripted;
    if (state.range(0) == 0) {
        scripted = std::make_shared<gua71::ScriptedProvider>();
        scripted->set_procedure_setting("1", "1");
        gua71::install_provider(scripted);
    } else {
        gua71::install_provider(f.provider);
    }
    auto display = platform::install_headless();
    suite::journal().clear();

    std::vector<double> samples;
    for (auto _ : state) {
        display->script(kesto::TreeWindowResource, {platform::UserAction::close()});
        if (scripted)
            scripted->restart_procedure_settings();
        auto t0 = Clock::now();
        KESTO_TREEAPP();
        double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        state.SetIterationTime(seconds);
        samples.push_back(seconds * 1e6);
        if (kd71::GlobalResponse != platform::Request::RequestCancelled) {
            state.SkipWithError("the tree window did not open");
            break;
        }
        if (samples.size() % 256 == 0)
            suite::journal().clear();
    }
    display->clear_scripts();
    suite::journal().clear();
    gua71::install_provider(std::make_shared<gua71::ScriptedProvider>());

    std::sort(samples.begin(), samples.end());
    if (!samples.empty()) {
        state.counters["median_us"] = samples[samples.size() / 2];
        state.counters["p90_us"] = samples[samples.size() * 9 / 10];
    }
}
BENCHMARK(BM_OpenAndCloseTreeApp)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(1.0);

} // namespace

BENCHMARK_MAIN();
