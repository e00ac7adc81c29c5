#include "arguments.h"

#include <algorithm>

namespace vesk {

bool ParsedArguments::has(std::string_view name) const {
    return std::any_of(options.begin(), options.end(),
                       [name](const OptionUse& use) { return use.spec->name == name; });
}

std::optional<ParsedArguments> parseArguments(std::span<const OptionSpec> specs,
                                              std::span<const std::string> arguments,
                                              std::string& error) {
    ParsedArguments parsed;
    bool optionsEnd = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (optionsEnd || argument.size() < 2 || argument[0] != '-') {
            parsed.operands.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnd = true;
            continue;
        }
        // Only the long form carries "=value"; "-h=x" is no option.
        const std::size_t equals = argument.starts_with("--") ? argument.find('=') : argument.npos;
        const std::string_view name = std::string_view(argument).substr(0, equals);
        const auto spec = std::find_if(specs.begin(), specs.end(), [name](const OptionSpec& s) {
            return s.name == name || (!s.alias.empty() && s.alias == name);
        });
        if (spec == specs.end()) {
            error = "unknown option '" + argument + "'";
            return std::nullopt;
        }
        OptionUse use{&*spec, {}};
        if (equals != argument.npos) {
            if (!spec->takesValue() && !spec->valueIf) {
                error = std::string(spec->name) + " takes no value";
                return std::nullopt;
            }
            use.value = argument.substr(equals + 1);
            use.valueGiven = true;
        } else if (spec->takesValue()) {
            if (i + 1 == arguments.size()) {
                error = std::string(spec->name) + " " + std::string(spec->missingValue);
                return std::nullopt;
            }
            use.value = arguments[++i];
            use.valueGiven = true;
        } else if (spec->valueIf && i + 1 < arguments.size() && spec->valueIf(arguments[i + 1])) {
            use.value = arguments[++i];
            use.valueGiven = true;
        }
        parsed.options.push_back(std::move(use));
        if (spec->endsReading) {
            parsed.endedBy = &*spec;
            break;
        }
    }
    return parsed;
}

} // namespace vesk
