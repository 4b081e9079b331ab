/*
 * Runs the CLI11 parser over a program's table and turns the outcome into a Parsed value or an
 * Invalid error with one worded line. Parser exceptions are worded from the state left in the app:
 * which subcommands were chosen, which options have values and which callbacks ran. Words the
 * parser does not know are gathered level by level and looked at only after a parse without
 * exceptions. Both paths fill their templates through worded.
 */
#include "platform/command_line.h"

#include <algorithm>
#include <initializer_list>
#include <iostream>
#include <optional>

namespace platform {
namespace {

// Unknown words are collected instead of refused by the parser, so that they
// can be named in the message.
void collect_unknown_words(CLI::App& app) {
    // Reaches the declared subcommands at every depth: get_subcommands({}) lists them whether or
    // not the line chose them, which matters because nothing is chosen yet when this runs.
    app.allow_extras();
    for (CLI::App* sub : app.get_subcommands({}))
        collect_unknown_words(*sub);
}

std::string path_of(const std::vector<CLI::App*>& chosen) {
    std::string path;
    for (const CLI::App* sub : chosen)
        path += (path.empty() ? "" : " ") + sub->get_name();
    return path;
}

// TEXT with %1, %2, ... replaced by ARGS in order.
std::string worded(std::string_view text, std::initializer_list<std::string_view> args) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The digit becomes a zero-based index, so "%2" gives 1. A character below '1' wraps to a
        // huge unsigned value and fails the test below, as does a number without an argument; the
        // % is then copied as text. A % at the very end gets args.size() for the same result.
        // Inserted arguments are not scanned again, so a value holding "%1" stays as typed.
        auto n = i + 1 < text.size() ? static_cast<std::size_t>(text[i + 1] - '1') : args.size();
        if (text[i] == '%' && n < args.size()) {
            out += *(args.begin() + n);
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Links in_range to refused_value: a validator whose name starts with this carries its bounds in
// the rest, as in "range 1 10". A change of format has to be made in both.
constexpr std::string_view kRangeName = "range ";

std::string joined(const std::vector<std::string>& values) {
    std::string out;
    for (const std::string& value : values)
        out += (out.empty() ? "" : ",") + value;
    return out;
}

// The app and the subcommands chosen on the line, in the order the parser
// processes them.
std::vector<CLI::App*> levels_of(CLI::App& app) {
    std::vector<CLI::App*> levels{&app};
    auto chosen = chosen_subcommands(app);
    levels.insert(levels.end(), chosen.begin(), chosen.end());
    return levels;
}

// The option whose values the parser was taking when it stopped: the first
// given one whose callback did not run.
CLI::Option* option_being_taken(CLI::App& app) {
    for (CLI::App* level : levels_of(app))
        for (CLI::Option* option : level->get_options())
            if (option->count() > 0 && !option->get_callback_run())
                return option;
    return nullptr;
}

// A value OPTION was given that one of its checks refuses, worded.
std::optional<std::string> refused_value(CLI::Option& option, const ParseWording& wording) {
    // Validators are tried by index until get_validator throws, which marks the end of the list.
    // The empty result then lets the caller fall back to the parser's own message.
    for (int i = 0;; ++i) {
        CLI::Validator* check = nullptr;
        try {
            check = option.get_validator(i);
        } catch (const CLI::OptionNotFound&) {
            return std::nullopt;
        }
        for (std::string value : option.results()) {
            // A CLI11 validator may rewrite the string it checks, so it works on a copy and the
            // message quotes the value as the option holds it.
            std::string original = value;
            if ((*check)(value).empty())
                continue;
            const std::string& name = check->get_name();
            if (name.starts_with(kRangeName)) {
                // For "range 1 10" the bounds are "1 10" with the space at 1, which gives "1" for
                // %3 and "10" for %4.
                std::string bounds = name.substr(kRangeName.size());
                auto space = bounds.find(' ');
                return worded(wording.out_of_range,
                              {option.get_name(), original, bounds.substr(0, space),
                               bounds.substr(space + 1)});
            }
            return worded(wording.invalid_value, {option.get_name(), original});
        }
    }
}

// The parser's refusal E, worded from its kind and what the line gave; its
// own English message when it is of a kind not worded here.
std::string worded_refusal(CLI::App& app, const CLI::ParseError& e, const ParseWording& wording) {
    auto levels = levels_of(app);
    auto given = [](const CLI::Option* option) { return option->count() > 0; };
    if (dynamic_cast<const CLI::ExcludesError*>(&e) ||
        dynamic_cast<const CLI::RequiresError*>(&e)) {
        bool excludes = dynamic_cast<const CLI::ExcludesError*>(&e) != nullptr;
        for (CLI::App* level : levels)
            for (CLI::Option* option : level->get_options()) {
                if (!given(option))
                    continue;
                // One test serves both kinds: an exclusion is broken when the other option was
                // given, a requirement when it was not.
                for (CLI::Option* other : excludes ? option->get_excludes() : option->get_needs())
                    if (given(other) == excludes)
                        return worded(excludes ? wording.excludes : wording.requires_option,
                                      {option->get_name(), other->get_name()});
            }
    } else if (dynamic_cast<const CLI::RequiredError*>(&e)) {
        // A missing option has no values, so option_being_taken could not find it; the search here
        // is for required options with a count of zero.
        for (CLI::App* level : levels)
            for (CLI::Option* option : level->get_options())
                if (option->get_required() && !given(option))
                    return worded(wording.required, {option->get_name()});
    } else if (CLI::Option* option = option_being_taken(app)) {
        if (dynamic_cast<const CLI::ValidationError*>(&e)) {
            if (auto text = refused_value(*option, wording))
                return *text;
        } else if (dynamic_cast<const CLI::ConversionError*>(&e)) {
            return worded(wording.conversion, {option->get_name(), joined(option->results())});
        } else if (dynamic_cast<const CLI::ArgumentMismatch*>(&e)) {
            // With at most 2 values allowed, 3 received are too many; a count that is not above
            // the maximum is reported against the minimum.
            auto received = std::to_string(option->results().size());
            if (option->results().size() > static_cast<std::size_t>(option->get_expected_max()))
                return worded(
                    wording.too_many_values,
                    {option->get_name(), std::to_string(option->get_expected_max()), received});
            return worded(
                wording.too_few_values,
                {option->get_name(), std::to_string(option->get_expected_min()), received});
        }
    }
    // Also reached when the kind is worded above but no matching option or value was found.
    return e.what();
}

} // namespace

CLI::Validator in_range(long lo, long hi) {
    return CLI::Range(lo, hi).description("").name(std::string(kRangeName) + std::to_string(lo) +
                                                   " " + std::to_string(hi));
}

std::vector<CLI::App*> chosen_subcommands(CLI::App& app) {
    std::vector<CLI::App*> chosen;
    // Without an argument get_subcommands gives only the parsed ones. The first at each level is
    // followed, so a sibling chosen on the same line is left out.
    for (CLI::App* level = &app;;) {
        auto subs = level->get_subcommands();
        if (subs.empty())
            return chosen;
        level = subs.front();
        chosen.push_back(level);
    }
}

Result<Parsed> parse_command_line(CLI::App& app, const std::vector<std::string>& args,
                                  const ParseWording& wording) {
    // Has to come before parse, or an unknown word would be thrown as a ParseError and never reach
    // the loop below.
    collect_unknown_words(app);
    // CLI11 takes the words last first.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    // In CLI11 the help and version exceptions derive from ParseError, so their handlers must
    // stand before the general one; otherwise a request for help would be reported as a mistake.
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        std::cout << app.help();
        return Parsed::HelpShown;
    } catch (const CLI::CallForAllHelp&) {
        std::cout << app.help("", CLI::AppFormatMode::All);
        return Parsed::HelpShown;
    } catch (const CLI::CallForVersion& e) {
        std::cout << e.what() << '\n';
        return Parsed::VersionShown;
    } catch (const CLI::ParseError& e) {
        return Error{ErrorKind::Invalid, worded_refusal(app, e, wording)};
    }
    // The first unknown word, at the outermost level that has one.
    auto chosen = chosen_subcommands(app);
    auto levels = levels_of(app);
    // levels starts with the app and chosen one level further in, so the first depth entries of
    // chosen name the level. For "user add", depth 0 gives an empty path and depth 1 gives "user".
    for (std::size_t depth = 0; depth < levels.size(); ++depth) {
        // The parser keeps the "--" that ended the options among them.
        auto unknown = levels[depth]->remaining();
        std::erase(unknown, "--");
        if (unknown.empty())
            continue;
        const std::string& word = unknown.front();
        std::string path = path_of(std::vector<CLI::App*>(chosen.begin(), chosen.begin() + depth));
        std::string where = path.empty() ? "" : path + ": ";
        // Only the option's name: a value written into it may be a secret.
        if (word.size() > 1 && word[0] == '-')
            return Error{
                ErrorKind::Invalid,
                where + worded(wording.unknown_option, {word.substr(0, word.find('=')), path})};
        // Where subcommands are declared, the word is taken for an unknown one; elsewhere it is an
        // argument too many. The subcommand wording receives the path as %2, so it gets no prefix.
        if (!levels[depth]->get_subcommands({}).empty())
            return Error{ErrorKind::Invalid,
                         worded(path.empty() ? wording.unknown_command : wording.unknown_subcommand,
                                {word, path})};
        return Error{ErrorKind::Invalid, where + worded(wording.unexpected_argument, {word, path})};
    }
    return Parsed::Run;
}

} // namespace platform
