// Which language the locale asks for.

#include "platform/language.h"

#include "tests/support/environment.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// Listed in the same order as the members of Case and as the values array in the loop, because the
// three are paired by index. Moving an entry here alone would put one variable's value into
// another.
const char* const kVariables[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};

TEST(Language, SpanishUnlessTheLocaleAsksForEnglish) {
    struct Case {
        const char *language, *lc_all, *lc_messages, *lang;
        const char* named; // the language the locale names
        const char* texts; // the language our texts are given in
    };
    const Case cases[] = {
        {nullptr, nullptr, nullptr, nullptr, "", "es"},
        {nullptr, nullptr, nullptr, "C", "", "es"},
        {nullptr, "POSIX", nullptr, "en_US.UTF-8", "", "es"}, // LC_ALL decides: no language
        {nullptr, nullptr, nullptr, "C.UTF-8", "", "es"},
        {nullptr, nullptr, nullptr, "es_ES.UTF-8", "es", "es"},
        {nullptr, nullptr, nullptr, "en_GB.UTF-8", "en", "en"},
        {nullptr, nullptr, "de_DE@euro", "es_ES.UTF-8", "de", "es"},
        {nullptr, "pt_BR", "de_DE", "es_ES", "pt", "es"},
        {"en", nullptr, nullptr, "C", "en", "en"},
        {"fr:en", nullptr, nullptr, "es_ES.UTF-8", "fr", "en"}, // English is the first we have
        {"fr", nullptr, nullptr, "en_US.UTF-8", "fr", "es"},    // LANGUAGE decides: not English
        {"ca:es:en", nullptr, nullptr, "C", "ca", "es"},
        {"C", nullptr, nullptr, "en_US", "en", "en"}, // LANGUAGE names none: the locale decides
        {"", "", "", "EN_us", "en", "en"},            // empty values are not set
        // Spain's other languages, and one we have no catalogue for: Spanish.
        {nullptr, nullptr, nullptr, "ca_ES.UTF-8", "ca", "es"},
        {nullptr, nullptr, nullptr, "eu_ES.UTF-8", "eu", "es"},
        {nullptr, nullptr, nullptr, "gl_ES.UTF-8", "gl", "es"},
        {nullptr, nullptr, nullptr, "fr_FR.UTF-8", "fr", "es"},
        {"gl", nullptr, nullptr, nullptr, "gl", "es"},
    };
    // The four variables as a case sets them, put back as they were afterwards.
    test_support::Environment restore;
    for (const auto& c : cases) {
        const char* values[] = {c.language, c.lc_all, c.lc_messages, c.lang};
        for (int i = 0; i < 4; ++i)
            restore.set(kVariables[i],
                        values[i] ? std::optional<std::string>(values[i]) : std::nullopt);
        SCOPED_TRACE(std::string("LANGUAGE=") + (c.language ? c.language : "-") +
                     " LC_ALL=" + (c.lc_all ? c.lc_all : "-") + " LC_MESSAGES=" +
                     (c.lc_messages ? c.lc_messages : "-") + " LANG=" + (c.lang ? c.lang : "-"));
        EXPECT_EQ(platform::locale_language(), c.named);
        EXPECT_EQ(platform::text_language(), c.texts);
        EXPECT_EQ(platform::spanish_wanted(), std::string(c.texts) == "es");
    }
}

} // namespace
