// kesto-host's command line.

#include "host/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using host::parse_options;

namespace {

// An option left out stays empty instead of taking a default value, so the checks here are for
// presence: a descriptor 0 would count as given.
TEST(HostOptions, NoOptionsMeansTheEmbeddedDefaults) {
    auto p = parse_options({});
    ASSERT_TRUE(p) << p.error().message;
    EXPECT_FALSE(p->user || p->application || p->password_fd || p->screenshot || p->journal ||
                 p->store || p->admin_password_file);
    EXPECT_FALSE(p->offscreen || p->open_tree || p->help);
}

TEST(HostOptions, EveryOptionIsTaken) {
    // The two switches stand right before another option, so a parser that gave --offscreen or
    // --open-tree a value would swallow --screenshot or --journal and fail the checks below.
    auto p = parse_options({"--user", "ana", "--application", "NOMINA", "--password-fd", "3",
                            "--offscreen", "--screenshot", "out.png", "--open-tree", "--journal",
                            "j.txt", "--store", "r.db", "--admin-password-file", "pw"});
    ASSERT_TRUE(p) << p.error().message;
    const auto& o = *p;
    EXPECT_EQ(*o.user, "ana");
    EXPECT_EQ(*o.application, "NOMINA");
    EXPECT_EQ(*o.store, "r.db");
    EXPECT_EQ(*o.admin_password_file, "pw");
    EXPECT_EQ(*o.password_fd, 3);
    EXPECT_TRUE(o.offscreen);
    EXPECT_EQ(*o.screenshot, "out.png");
    EXPECT_TRUE(o.open_tree);
    EXPECT_EQ(*o.journal, "j.txt");
}

TEST(HostOptions, ValuesMayFollowAnEqualsSign) {
    auto p = parse_options({"--store=r.db", "--password-fd=4", "--user=ana"});
    ASSERT_TRUE(p) << p.error().message;
    EXPECT_EQ(*p->store, "r.db");
    EXPECT_EQ(*p->password_fd, 4);
    EXPECT_EQ(*p->user, "ana");
}

TEST(HostOptions, MistakesAreRefused) {
    // Besides missing values and unknown words, "3x" shows that the whole word must be a number,
    // not just its leading digits, and the repeated --user that a second value is an error and
    // does not replace the first.
    const std::vector<std::vector<std::string>> cases = {
        {"--user"},
        {"--password-fd"},
        {"--password-fd", "x"},
        {"--password-fd", "-1"},
        {"--password-fd", "3x"},
        {"--frobnicate"},
        {"--user", "U", "extra"},
        {"--store"},
        {"--admin-password-file"},
        {"--user", "a", "--user", "b"},
    };
    for (const auto& args : cases) {
        auto p = parse_options(args);
        ASSERT_FALSE(p) << args.back();
        EXPECT_EQ(p.error().kind, platform::ErrorKind::Invalid);
        EXPECT_NE(p.error().message, "") << args.back();
        // Callers print the message as a single terminal line, so it must hold no line break.
        EXPECT_EQ(p.error().message.find('\n'), std::string::npos) << p.error().message;
    }
}

TEST(HostOptions, GroupAndCompanyAreTheRightsStoresNotOptions) {
    for (const char* option : {"--group", "--company"}) {
        // Refusal alone is not enough: a plain unknown-option error would pass the next check but
        // not the one on the text.
        auto p = parse_options({option, "ADM"});
        ASSERT_FALSE(p);
        EXPECT_NE(p.error().message.find("come from the rights store"), std::string::npos)
            << p.error().message;
    }
}

TEST(HostOptions, APasswordOptionIsRefusedWithoutRepeatingIt) {
    // With the equals sign the secret is part of the option word itself, so a message quoting the
    // refused word would reveal it.
    for (auto args : {std::vector<std::string>{"--password", "s3cr3t"},
                      std::vector<std::string>{"--password=s3cr3t"}}) {
        auto p = parse_options(args);
        ASSERT_FALSE(p);
        EXPECT_NE(p.error().message.find("never given on the command line"), std::string::npos);
        EXPECT_EQ(p.error().message.find("s3cr3t"), std::string::npos);
    }
}

TEST(HostOptions, TheHelpIsTheParsers) {
    std::string help = host::usage();
    for (const char* option :
         {"--user", "--application", "--password-fd", "--store", "--admin-password-file",
          "--open-tree", "--offscreen", "--screenshot", "--journal", "--help", "Exit codes:"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
    // The space after --password matters: without it the search would match --password-fd, which
    // the help must list.
    for (const char* hidden : {"--group", "--company", "--password "})
        EXPECT_EQ(help.find(hidden), std::string::npos) << hidden;
}

} // namespace
