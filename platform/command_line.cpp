#include "platform/command_line.h"

#include <algorithm>
#include <iostream>

namespace platform {
namespace {

// Unknown words are collected instead of refused by the parser, so that they
// can be named in the message.
void collect_unknown_words(CLI::App& app) {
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

// TEXT with %1 and %2 replaced by WORD and PATH.
std::string worded(std::string_view text, const std::string& word, const std::string& path) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && (text[i + 1] == '1' || text[i + 1] == '2')) {
            out += text[i + 1] == '1' ? word : path;
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace

std::vector<CLI::App*> chosen_subcommands(CLI::App& app) {
    std::vector<CLI::App*> chosen;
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
    collect_unknown_words(app);
    // CLI11 takes the words last first.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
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
        // The parser's message names the option it is about.
        return Error{ErrorKind::Invalid, e.what()};
    }
    // The first unknown word, at the outermost level that has one.
    auto chosen = chosen_subcommands(app);
    std::vector<CLI::App*> levels{&app};
    levels.insert(levels.end(), chosen.begin(), chosen.end());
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
            return Error{ErrorKind::Invalid, where + worded(wording.unknown_option,
                                                            word.substr(0, word.find('=')), path)};
        if (!levels[depth]->get_subcommands({}).empty())
            return Error{ErrorKind::Invalid,
                         worded(path.empty() ? wording.unknown_command : wording.unknown_subcommand,
                                word, path)};
        return Error{ErrorKind::Invalid, where + worded(wording.unexpected_argument, word, path)};
    }
    return Parsed::Run;
}

} // namespace platform
