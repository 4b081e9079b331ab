// The real kesto-host over a long session: its tree window opened and closed
// a thousand times one after another on Qt's offscreen platform, as a user
// would. Past the warm-up its resident set must stay flat: a leak of a
// kilobyte or more per window (the style's cached pictures kept for every
// closed window grew it by about 2.8 KB each) goes far past the bound, while
// what a flat host still moves (the allocator's pages, Qt's first uses of
// this and that) stays well under it. Under a sanitizer the runs are fewer
// and only their clean end is checked: the sanitizers' own memory (the
// address sanitizer's quarantine of freed blocks) swamps the figure.

#include "tests/support/host_openings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/wait.h>

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

TEST(HostMemoryStress, ResidentSetStaysFlatOverAThousandTreeWindows) {
    const long warm_up = kSanitized ? 10 : 200;
    const long measured = kSanitized ? 40 : 1000;
    constexpr long kBoundKb = 1024;
    test_support::HostOpenings host(KESTO_HOST_EXE);
    auto before = host.open(warm_up);
    auto after = host.open(measured);
    EXPECT_EQ(after.openings, warm_up + measured);
    const long grown = after.rss_kb - before.rss_kb;
    std::printf("kesto-host: %ld KiB after %ld tree windows, %ld KiB after %ld (%+ld KiB)\n",
                before.rss_kb, before.openings, after.rss_kb, after.openings, grown);
    if (!kSanitized) {
        EXPECT_LE(grown, kBoundKb) << "the host's resident set grew by " << grown << " KiB over "
                                   << measured << " tree windows";
    }
    const int status = host.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the host ended with " << status;
}

} // namespace
