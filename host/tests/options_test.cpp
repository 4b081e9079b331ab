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
    EXPECT_FALSE(p.options.user || p.options.application || p.options.password_fd ||
                 p.options.screenshot || p.options.journal || p.options.store ||
                 p.options.admin_password_file);
    EXPECT_FALSE(p.options.offscreen || p.options.open_tree || p.options.help);
}

TEST(HostOptions, EveryOptionIsTaken) {
    auto p = parse_options({"--user", "ana", "--application", "NOMINA", "--password-fd", "3",
                            "--offscreen", "--screenshot", "out.png", "--open-tree", "--journal",
                            "j.txt", "--store", "r.db", "--admin-password-file", "pw"});
    ASSERT_EQ(p.error, "");
    const auto& o = p.options;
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

TEST(HostOptions, MistakesAreRefused) {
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
    };
    for (const auto& args : cases)
        EXPECT_NE(parse_options(args).error, "") << args.back();
}

TEST(HostOptions, GroupAndCompanyAreTheRightsStoresNotOptions) {
    for (const char* option : {"--group", "--company"}) {
        auto p = parse_options({option, "ADM"});
        EXPECT_NE(p.error.find("come from the rights store"), std::string::npos) << p.error;
    }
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
