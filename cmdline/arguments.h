#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesk {

/// One option a program takes.
struct OptionSpec {
    std::string_view name;  ///< "--export"
    std::string_view alias; ///< another spelling ("-h"), or empty
    /// What the error says when the value is missing, after the name ("needs a file"); empty
    /// for an option that takes no value.
    std::string_view missingValue;
    /// --help and --version: nothing after it is read.
    bool endsReading = false;
    /// An option whose value may be left out (missingValue empty): the next argument is its
    /// value only when this accepts it; "--name=value" always gives one.
    bool (*valueIf)(std::string_view next) = nullptr;

    bool takesValue() const { return !missingValue.empty(); }
};

/// One option as given, with its value.
struct OptionUse {
    const OptionSpec* spec;
    std::string value;
    bool valueGiven = false;
};

struct ParsedArguments {
    std::vector<OptionUse> options; ///< in the order given, repeats included
    std::vector<std::string> operands;
    const OptionSpec* endedBy = nullptr; ///< the option that ended reading, if any

    bool has(std::string_view name) const;
};

/// Reads `arguments` (without the program name) as both programs do: "--name value" and
/// "--name=value" give a value (the next argument is taken whatever it looks like, but for an
/// option whose value may be left out); "--" ends
/// the options; "-", "" and arguments that do not start with "-" are operands. On a usage
/// error returns nullopt and the message in `error`: "unknown option '--x'",
/// "--export needs a file", "--csv takes no value".
std::optional<ParsedArguments> parseArguments(std::span<const OptionSpec> specs,
                                              std::span<const std::string> arguments,
                                              std::string& error);

} // namespace vesk
