#pragma once
// What the whole-system tests (stress, faults, security) share: a process set
// up as the suite sets it up for the tree window, headless, with its own
// settings folder and PATH, a scripted rights provider that allows
// everything, and an observer that counts what the platform started.

#include "entries/kesto_entries.h"
#include "lifecycle/module.h"
#include "platform/headless/headless_display.h"
#include "platform/observer.h"
#include "platform/process.h"
#include "platform/threads.h"
#include "platform/window.h"
#include "suite/common/journal.h"
#include "suite/gua71/gua71.h"
#include "suite/kd71/kd71.h"
#include "tests/support/temp_dir.h"
#include "tree/controls.h"
#include "window/tree_window.h"
#include "window/tree_window_definition.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>

namespace kesto::testing {

namespace fs = std::filesystem;

// Closes every stand-in window still open, waits for the started threads
// and for every started program to be reaped; a test failure after `limit`.
inline void end_started_procedures(std::chrono::seconds limit) {
    using namespace std::chrono_literals;
    auto until = std::chrono::steady_clock::now() + limit;
    while (!platform::wait_threads(20)) {
        for (const auto& w : platform::open_windows())
            if (w.resource.rfind("STANDIN$", 0) == 0)
                platform::post(w.id, platform::Event::CloseWindow);
        if (std::chrono::steady_clock::now() > until) {
            ADD_FAILURE() << "started procedures did not end";
            return;
        }
    }
    while (platform::unreaped_children() > 0) {
        if (std::chrono::steady_clock::now() > until) {
            ADD_FAILURE() << "started programs were not reaped";
            return;
        }
        std::this_thread::sleep_for(2ms);
    }
}

using namespace std::chrono_literals;

// Runs of a test scale down in builds with a sanitizer, which run the same
// code many times slower.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

// `normal` in a plain build, `sanitized` under a sanitizer.
inline int scaled(int normal, int sanitized) {
    return kSanitized ? sanitized : normal;
}

using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// Open file descriptors of the process.
inline int open_descriptors() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (auto* e = readdir(d))
            if (e->d_name[0] != '.')
                ++n;
        closedir(d);
        --n; // the one opendir holds
    }
    return n;
}

// Resident memory of the process in bytes.
inline long resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

// Counts what the platform started for the module, from any thread.
class StartCounter : public platform::Observer {
  public:
    void thread_started(const char* name, std::size_t, int number) override {
        std::string n = name ? name : "";
        if (number == 0)
            ++refused;
        else if (n == "BROK:TAGPSAD")
            ++tagpsad;
        else if (n == "BROK:BRWPSAD")
            ++brwpsad;
        else if (n == "DUNEK:BRWBAT")
            ++brwbat;
        else if (n == "DUNEK:BRWVSV")
            ++brwvsv;
    }
    void program_run(const std::string& file, const std::vector<std::string>&,
                     bool started) override {
        if (file == "Tovak.exe")
            ++(started ? programs : programs_refused);
    }
    std::atomic<int> tagpsad{0}, brwpsad{0}, brwbat{0}, brwvsv{0}, refused{0};
    std::atomic<int> programs{0}, programs_refused{0};
};

// The process as the suite sets it up for the tree window.
class ModuleSession : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::register_current_thread();
        dir_ = std::make_unique<TempDir>();
        // The window's placement goes to this test's own settings file.
        setenv("XDG_CONFIG_HOME", dir_->file("config").c_str(), 1);
        DefaultSettings().Init("KESTO.INI");
        const char* path = std::getenv("PATH");
        old_path_ = path ? path : "";
        kd71::reset_globals();
        kd71::GUA.APLICACION = "KESTO";
        kd71::GUA.USUARIO = "ana";
        kd71::set_vsy_driver("");
        kd71::set_vsy_open_fails(false);
        platform::set_thread_start_gate({});
        display = platform::install_headless();
        provider = std::make_shared<gua71::ScriptedProvider>();
        provider->set_verify(TreeProcedure, true, 1, 0, 0, 0);
        provider->set_procedure_setting("1", "1");
        gua71::install_provider(provider);
        suite::journal().clear();
        counting_starts = platform::add_observer(starts);
    }

    void TearDown() override {
        end_started_procedures();
        counting_starts.reset();
        platform::set_thread_start_gate({});
        setenv("PATH", old_path_.c_str(), 1);
        unsetenv("KESTO_TOVAK_RECORD");
        unsetenv("KESTO_ICON_DIR");
        display->clear_scripts();
        suite::journal().clear();
        EXPECT_TRUE(display->failures().empty()) << display->failures().front();
    }

    // "Tovak.exe" first on PATH: the recorder that writes each start to
    // tovak.log in the test's folder.
    void put_tovak_on_path(const std::string& program = TOVAK_RECORDER) {
        fs::create_directories(dir_->file("bin"));
        fs::copy_file(program, dir_->file("bin/Tovak.exe"), fs::copy_options::overwrite_existing);
        setenv("PATH", (dir_->file("bin") + ":" + old_path_).c_str(), 1);
        setenv("KESTO_TOVAK_RECORD", dir_->file("tovak.log").c_str(), 1);
    }

    void end_started_procedures(std::chrono::seconds limit = std::chrono::seconds(60)) {
        testing::end_started_procedures(limit);
    }

    // One run of TreeApp on the calling thread with a scripted user; the
    // script is this thread's own, so other threads may run theirs meanwhile.
    std::uint8_t run_tree(std::vector<platform::UserAction> actions) {
        display->script(platform::current_thread(), TreeWindowResource, std::move(actions));
        KESTO_TREEAPP();
        return kd71::GlobalResponse;
    }

    std::string settings_file() const { return dir_->file("config/kesto/KESTO.INI"); }

    std::unique_ptr<TempDir> dir_;
    std::string old_path_;
    std::shared_ptr<platform::HeadlessDisplay> display;
    std::shared_ptr<gua71::ScriptedProvider> provider;
    StartCounter starts;
    platform::Registration counting_starts;
};

} // namespace kesto::testing
