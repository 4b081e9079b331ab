// The kesto-scenario script reader on random lines: it never fails badly, a
// line it reads writes back (words as they are, strings quoted with their
// escapes) to a line it reads the same way, and numbers it reads print back
// to themselves.

#include "tools/kesto_scenario/script.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "scenario script: %s\n", what);
        std::abort();
    }
}

// Writes a string token in the form tokenize reads: a quote or backslash gains a backslash and a
// tab becomes \t, so a"b is written as "a\"b". The escapes must mirror the reader's, or the round
// trip below fails.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        if (c == '\t')
            out += "\\t";
        else
            out += c;
    }
    return out + "\"";
}

// Called for unquoted tokens only. A word that is not a number passes without a check. A negative
// event number is accepted only when parse_number reads the same word too, which leaves no way for
// a hexadecimal word to come out negative.
void numbers(const std::string& word) {
    if (auto v = scenario::parse_number(word)) {
        auto again = scenario::parse_number(std::to_string(*v));
        check(again && *again == *v, "a number does not print back to itself");
    }
    if (auto v = scenario::parse_event_number(word))
        check(*v >= 0 || scenario::parse_number(word), "a negative hexadecimal event number");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    std::string script(reinterpret_cast<const char*>(bytes), size);
    std::size_t start = 0;
    // The <= lets an empty script, or the end after a final newline, count as one more empty line.
    // For "a\n" the lines are "a" and "", after which start is 3 and the loop ends.
    while (start <= script.size()) {
        std::size_t end = script.find('\n', start);
        if (end == std::string::npos)
            end = script.size();
        const std::string line = script.substr(start, end - start);
        start = end + 1;

        auto tokens = scenario::tokenize(line);
        if (!tokens) {
            check(!tokens.error().message.empty(), "a line was refused without a reason");
            continue;
        }
        std::string written;
        for (const auto& t : *tokens) {
            if (!written.empty())
                written += ' ';
            written += t.quoted ? quoted(t.text) : t.text;
            if (!t.quoted)
                numbers(t.text);
        }
        auto again = scenario::tokenize(written);
        // check aborts on failure, so the size and the tokens are read only from a line that was
        // accepted. Equal sizes are settled before the loop indexes both.
        check(again.ok(), "a line written back is refused");
        check(again->size() == tokens->size(), "a line written back has another number of tokens");
        for (std::size_t i = 0; i < tokens->size(); ++i)
            check((*again)[i].text == (*tokens)[i].text &&
                      (*again)[i].quoted == (*tokens)[i].quoted,
                  "a token written back reads differently");
    }
    return 0;
}
