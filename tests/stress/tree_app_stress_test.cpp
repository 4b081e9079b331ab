// The tree window under load: thousands of runs one after another on one
// thread, sixteen threads running it at once, and storms of launches from one
// window. Each test is bounded in count and stops by itself; the counts
// scale down under a sanitizer.

#include "tests/support/module_session.h"

#include <cstdio>
#include <sstream>
#include <vector>

namespace kesto::testing {
namespace {

using platform::UserAction;

// Rows of the full menu, in TreeQueue order.
constexpr std::int32_t kAdministrationProgramRow = 2; // "Modulo de Administracion"
constexpr std::int32_t kTagPsadRow = 5;               // "MultiImportacion"
constexpr std::int32_t kBrwPsadRow = 7;               // "Tipos de MultiImportacion"

class TreeAppStress : public ModuleSession {};

TEST_F(TreeAppStress, TenThousandRunsOnOneThreadKeepMemoryFlat) {
    const int runs = scaled(10000, 2000);
    long after_warm_up = 0;
    for (int i = 1; i <= runs; ++i) {
        std::uint8_t response = run_tree({UserAction::close()});
        if (response != platform::Request::RequestCancelled) {
            ADD_FAILURE() << "run " << i << ": GlobalResponse " << int(response);
            break;
        }
        // The journal records every call for inspection: it is the test's, not the module's.
        suite::journal().clear();
        if (i == 100)
            after_warm_up = resident_bytes();
    }
    long grown = resident_bytes() - after_warm_up;
    std::printf("resident after 100 runs: %ld KiB, growth over the next %d: %ld KiB\n",
                after_warm_up / 1024, runs - 100, grown / 1024);
    // An address-sanitized heap keeps freed blocks in quarantine: there the
    // leak checker at exit speaks instead.
    if (!kAddressSanitizer) {
        EXPECT_LE(grown, 1L << 20) << "resident memory grew by " << grown << " bytes";
    }
    EXPECT_TRUE(platform::open_windows().empty());
}

// One thread's user: per run, a search that hits, a resize, a launch of a
// sibling procedure whose window closes at once, then the close.
void user_of_one_thread(platform::HeadlessDisplay& display, int runs, std::atomic<int>& wrong,
                        std::atomic<int>& done) {
    for (int i = 0; i < runs; ++i) {
        const bool launch = i % 5 == 0;
        std::vector<UserAction> actions{
            UserAction::type(LOC_FIND, "regis"),
            UserAction::accept(LOC_FIND),
            UserAction::resize(200 + i % 50, 180 + i % 40),
        };
        if (launch) {
            // The stand-in window of the started procedure closes as soon as it is idle.
            actions.push_back(UserAction::run([&display](platform::Window&) {
                display.script("STANDIN$BROK:BRWPSAD", {UserAction::close()});
            }));
            actions.push_back(UserAction::double_click(LIST1, kBrwPsadRow));
        }
        actions.push_back(UserAction::run([&wrong](platform::Window& w) {
            // The search found "Registro" (row 6) unless the launch selected its own row.
            if (w.selected(LIST1) != 6 && w.selected(LIST1) != kBrwPsadRow)
                ++wrong;
        }));
        actions.push_back(UserAction::close());
        display.script(platform::current_thread(), TreeWindowResource, std::move(actions));
        KESTO_TREEAPP();
        if (kd71::GlobalResponse != platform::Request::RequestCancelled)
            ++wrong;
        ++done;
    }
}

TEST_F(TreeAppStress, SixteenThreadsOpenAndCloseTheWindowAtOnce) {
    const int threads = 16;
    const int runs = scaled(500, 150);
    std::atomic<int> wrong{0}, done{0};
    std::vector<int> numbers;
    for (int t = 0; t < threads; ++t)
        numbers.push_back(platform::start([&] { user_of_one_thread(*display, runs, wrong, done); },
                                          1 << 20, "user"));
    for (int n : numbers)
        ASSERT_NE(n, 0);
    auto until = std::chrono::steady_clock::now() + 240s;
    while (done < threads * runs && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(done.load(), threads * runs) << "runs did not finish in time";
    end_started_procedures();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(starts.brwpsad.load(), threads * ((runs + 4) / 5));
    EXPECT_EQ(platform::running_threads(), 0);
    EXPECT_TRUE(platform::open_windows().empty());
}

// Launches `count` times from one window: the double-click on `row`, with a
// close queued for the stand-in window each launch opens.
void storm(platform::HeadlessDisplay& display, std::int32_t row, const char* standin, int count) {
    std::vector<UserAction> actions;
    for (int i = 0; i < count; ++i) {
        if (standin)
            display.script(standin, {UserAction::close()});
        actions.push_back(UserAction::double_click(LIST1, row));
    }
    actions.push_back(UserAction::close());
    display.script(platform::current_thread(), TreeWindowResource, std::move(actions));
    KESTO_TREEAPP();
}

TEST_F(TreeAppStress, LaunchStormsLeaveNoThreadDescriptorOrChildBehind) {
    const int count = scaled(1000, 300);
    put_tovak_on_path();
    end_started_procedures();
    const int fds = open_descriptors();

    storm(*display, kTagPsadRow, "STANDIN$BROK:TAGPSAD", count);
    storm(*display, kBrwPsadRow, "STANDIN$BROK:BRWPSAD", count);
    // The browse of user-defined items, from its button.
    {
        std::vector<UserAction> actions;
        for (int i = 0; i < count; ++i) {
            display->script("STANDIN$DUNEK:BRWBAT", {UserAction::close()});
            actions.push_back(UserAction::press(BUTTON1));
        }
        actions.push_back(UserAction::close());
        run_tree(std::move(actions));
    }
    storm(*display, kAdministrationProgramRow, nullptr, count);
    end_started_procedures(120s);

    EXPECT_EQ(starts.tagpsad.load(), count);
    EXPECT_EQ(starts.brwpsad.load(), count);
    EXPECT_EQ(starts.brwbat.load(), count);
    EXPECT_EQ(starts.refused.load(), 0);
    EXPECT_EQ(starts.programs.load(), count);
    EXPECT_EQ(starts.programs_refused.load(), 0);
    // Every start of the program wrote its record.
    std::istringstream log(read_file(dir_->file("tovak.log")));
    int records = 0;
    for (std::string line; std::getline(log, line);)
        records += line == "start";
    EXPECT_EQ(records, count);

    EXPECT_EQ(platform::running_threads(), 0);
    EXPECT_EQ(platform::unreaped_children(), 0);
    EXPECT_TRUE(platform::open_windows().empty());
    // The reaping threads of the last children may still be closing their
    // ends: give them a moment before counting descriptors.
    auto until = std::chrono::steady_clock::now() + 5s;
    while (open_descriptors() > fds && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(open_descriptors(), fds);
}

} // namespace
} // namespace kesto::testing
