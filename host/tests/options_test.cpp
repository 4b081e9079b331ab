// kesto-host's command line.

#include "host/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using host::parse_options;

namespace {

TEST(HostOptions, NoOptionsMeansTheEmbeddedDefaults) {
    auto p = parse_options({});
    EXPECT_EQ(p.error, "");
    EXPECT_FALSE(p.options.user || p.options.group || p.options.company ||
                 p.options.application || p.options.password_fd || p.options.screenshot ||
                 p.options.journal);
    EXPECT_FALSE(p.options.offscreen || p.options.open_tree || p.options.help);
}

TEST(HostOptions, EveryOptionIsTaken) {
    auto p = parse_options({"--user", "ana", "--group", "VEN", "--company", "02", "--application",
                            "NOMINA", "--password-fd", "3", "--offscreen", "--screenshot",
                            "out.png", "--open-tree", "--journal", "j.txt"});
    ASSERT_EQ(p.error, "");
    const auto& o = p.options;
    EXPECT_EQ(*o.user, "ana");
    EXPECT_EQ(*o.group, "VEN");
    EXPECT_EQ(*o.company, "02");
    EXPECT_EQ(*o.application, "NOMINA");
    EXPECT_EQ(*o.password_fd, 3);
    EXPECT_TRUE(o.offscreen);
    EXPECT_EQ(*o.screenshot, "out.png");
    EXPECT_TRUE(o.open_tree);
    EXPECT_EQ(*o.journal, "j.txt");
}

TEST(HostOptions, MistakesAreRefused) {
    const std::vector<std::vector<std::string>> cases = {
        {"--user"},                 {"--password-fd"},        {"--password-fd", "x"},
        {"--password-fd", "-1"},    {"--password-fd", "3x"},  {"--frobnicate"},
        {"--group", "G", "extra"},
    };
    for (const auto& args : cases)
        EXPECT_NE(parse_options(args).error, "") << args.back();
}

TEST(HostOptions, APasswordOptionIsRefusedWithoutRepeatingIt) {
    for (auto args : {std::vector<std::string>{"--password", "s3cr3t"},
                      std::vector<std::string>{"--password=s3cr3t"}}) {
        auto p = parse_options(args);
        EXPECT_NE(p.error.find("never given on the command line"), std::string::npos);
        EXPECT_EQ(p.error.find("s3cr3t"), std::string::npos);
    }
}

} // namespace
