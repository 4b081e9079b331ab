/*
 * Sorts command-line words into options and positional words in one pass from left to right,
 * checking option names against the sets the caller accepts. The first word that breaks a rule
 * ends the pass with a message in *error, so the caller gets a complete result or none. Lookups by
 * name then read what the pass stored.
 */
#include "tools/kesto_admin/arguments.h"

namespace kesto_admin {

std::optional<std::string> Arguments::value(const std::string& name) const {
    auto it = values.find(name);
    if (it == values.end())
        return std::nullopt;
    return it->second;
}

std::optional<Arguments> parse_arguments(const std::vector<std::string>& words,
                                         const AcceptedOptions& accepted, std::string* error) {
    Arguments args;
    bool options_done = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        // Words under three characters come here too, so "--" is met as the end mark and not as an
        // option with an empty name.
        if (options_done || word.size() < 3 || word.compare(0, 2, "--") != 0) {
            if (word == "--" && !options_done) {
                options_done = true;
                continue;
            }
            if (!options_done && word.size() > 1 && word[0] == '-' && word != "-") {
                *error = "unknown option " + word;
                return std::nullopt;
            }
            args.positional.push_back(word);
            continue;
        }
        std::string name = word.substr(2);
        std::optional<std::string> inline_value;
        // Cut before the messages below are built, so they show the name without its value.
        if (auto eq = name.find('='); eq != std::string::npos) {
            inline_value = name.substr(eq + 1);
            name.resize(eq);
        }
        if (args.has(name)) {
            *error = "--" + name + " is given twice";
            return std::nullopt;
        }
        if (accepted.valued.count(name)) {
            if (inline_value) {
                args.values[name] = *inline_value;
            } else if (i + 1 < words.size()) {
                // Takes the next word even when it starts with "--"; ++i keeps the loop from
                // reading it again.
                args.values[name] = words[++i];
            } else {
                *error = "--" + name + " needs a value";
                return std::nullopt;
            }
        } else if (accepted.switches.count(name)) {
            if (inline_value) {
                *error = "--" + name + " takes no value";
                return std::nullopt;
            }
            args.switches.insert(name);
        } else {
            *error = "unknown option --" + name;
            return std::nullopt;
        }
    }
    return args;
}

} // namespace kesto_admin
