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

TEST(Language, SpanishUnlessTheLocaleNamesAnotherLanguage) {
    struct Case {
        const char *language, *lc_all, *lc_messages, *lang;
        const char* expected;
    };
    // Besides the usual order LC_ALL, LC_MESSAGES, LANG, LANGUAGE is taken first, even when LANG
    // is "C". Of a list such as "fr:en" the first entry is the answer.
    const Case cases[] = {
        {nullptr, nullptr, nullptr, nullptr, ""},
        {nullptr, nullptr, nullptr, "C", ""},
        {nullptr, "POSIX", nullptr, "en_US.UTF-8", ""}, // LC_ALL decides: no language
        {nullptr, nullptr, nullptr, "C.UTF-8", ""},
        {nullptr, nullptr, nullptr, "es_ES.UTF-8", "es"},
        {nullptr, nullptr, nullptr, "en_GB.UTF-8", "en"},
        {nullptr, nullptr, "de_DE@euro", "es_ES.UTF-8", "de"},
        {nullptr, "pt_BR", "de_DE", "es_ES", "pt"},
        {"en", nullptr, nullptr, "C", "en"},
        {"fr:en", nullptr, nullptr, "es_ES.UTF-8", "fr"},
        {"C", nullptr, nullptr, "en_US", "en"}, // LANGUAGE names none: the locale decides
        {"", "", "", "EN_us", "en"},            // empty values are not set
    };
    // The four variables as a case sets them, put back as they were afterwards.
    test_support::Environment restore;
    for (const auto& c : cases) {
        // Each pass sets or unsets all four, so neither the previous case nor the user's own
        // environment shows through. A null unsets the variable, while "" sets it to an empty
        // value.
        const char* values[] = {c.language, c.lc_all, c.lc_messages, c.lang};
        for (int i = 0; i < 4; ++i)
            restore.set(kVariables[i],
                        values[i] ? std::optional<std::string>(values[i]) : std::nullopt);
        std::string expected = c.expected;
        SCOPED_TRACE(std::string("LANGUAGE=") + (c.language ? c.language : "-") +
                     " LC_ALL=" + (c.lc_all ? c.lc_all : "-") + " LC_MESSAGES=" +
                     (c.lc_messages ? c.lc_messages : "-") + " LANG=" + (c.lang ? c.lang : "-"));
        EXPECT_EQ(platform::locale_language(), expected);
        // Spanish is wanted for "es" and also when no language is named: "C" gives "" and true,
        // "de_DE@euro" gives "de" and false.
        EXPECT_EQ(platform::spanish_wanted(), expected.empty() || expected == "es");
    }
}

} // namespace
