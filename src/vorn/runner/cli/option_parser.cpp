/*
 * Matches command-line arguments against a table of options without knowing what any option means.
 * `Scanner::run` takes one argument at a time and sends it to the free arguments, to `scan_long`
 * or to `scan_short_group`; both scans end in `record`, which may take the following argument as a
 * value. They share the cursor `next_`, which always points at the first argument not yet used.
 * Occurrences are stored per table row, so an index into the table is also an index into the
 * values, and `ParsedArguments` relies on this for its lookups.
 */
#include "vorn/runner/cli/option_parser.h"

#include "vorn/runner/text/utf8.h"

#include <algorithm>
#include <utility>

namespace vorn::runner {

std::string OptionSpec::main_name() const {
  if (!long_name.empty()) {
    return std::string(long_name);
  }
  return short_name ? std::string(1, *short_name) : std::string();
}

namespace {

// The largest size_t, which no table can reach as an index.
constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);

std::size_t find_short(std::span<const OptionSpec> table, char name) {
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (table[i].short_name == name) {
      return i;
    }
  }
  return kNotFound;
}

std::size_t find_long(std::span<const OptionSpec> table, std::string_view name) {
  if (name.empty()) {
    return kNotFound; // an empty text never names an option without a long name
  }
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (table[i].long_name == name) {
      return i;
    }
  }
  return kNotFound;
}

std::size_t find_by_name(std::span<const OptionSpec> table, std::string_view name) {
  // Falls through to the long names when no short name matches, so a long name of one character
  // can still be looked up.
  if (name.size() == 1) {
    if (const std::size_t index = find_short(table, name.front()); index != kNotFound) {
      return index;
    }
  }
  return find_long(table, name);
}

std::optional<std::string> first_value(const std::vector<OptionValue>& occurrences) {
  for (const OptionValue& occurrence : occurrences) {
    // A flag's occurrences hold no text and are passed over, so asking for the value of a flag
    // gives nothing even when it was given.
    if (occurrence) {
      return occurrence;
    }
  }
  return std::nullopt;
}

std::vector<std::string> all_values(const std::vector<OptionValue>& occurrences) {
  std::vector<std::string> result;
  for (const OptionValue& occurrence : occurrences) {
    if (occurrence) {
      result.push_back(*occurrence);
    }
  }
  return result;
}

// Good for one scan: `run` moves the collected values out when it succeeds.
class Scanner {
public:
  Scanner(std::span<const OptionSpec> table, std::span<const std::string> arguments)
      : table_(table), arguments_(arguments), values_(table.size()) {}

  std::expected<ParsedArguments, ParseFailure> run() {
    while (next_ < arguments_.size()) {
      const std::string& argument = arguments_[next_++];
      std::optional<ParseFailure> failure;
      // An empty argument and a lone "-" are too short to name an option and count as free
      // arguments.
      if (argument.size() < 2 || argument.front() != '-') {
        free_arguments_.push_back(argument);
      } else if (argument == "--") {
        // Everything after "--" is free, even with leading dashes: `-- --exact` gives the free
        // argument "--exact". The "--" itself is dropped, and moving the cursor to the end stops
        // the loop.
        const std::span<const std::string> rest = arguments_.subspan(next_);
        free_arguments_.insert(free_arguments_.end(), rest.begin(), rest.end());
        next_ = arguments_.size();
      } else if (argument.starts_with("--")) {
        failure = scan_long(std::string_view(argument).substr(2));
      } else {
        failure = scan_short_group(std::string_view(argument).substr(1));
      }
      if (failure) {
        return std::unexpected(std::move(*failure));
      }
    }
    // Repeats are looked for after the scan, so an unknown option or a missing value is reported
    // first, wherever it stands. Of several repeated options the first in table order is named.
    for (std::size_t i = 0; i < table_.size(); ++i) {
      if (table_[i].occurrence == Occurrence::AtMostOnce && values_[i].size() > 1) {
        return std::unexpected(ParseFailure{ParseFailureKind::Repeated, table_[i].main_name()});
      }
    }
    return ParsedArguments(table_, std::move(values_), std::move(free_arguments_));
  }

private:
  std::optional<ParseFailure> scan_long(std::string_view body) {
    // Only the first '=' splits: `--skip=a=b` has the value "a=b". `--skip=` has an empty value,
    // which is not the same as a missing one.
    const std::size_t equals = body.find('=');
    const std::string_view name = body.substr(0, equals);
    std::optional<std::string_view> inline_value;
    if (equals != std::string_view::npos) {
      inline_value = body.substr(equals + 1);
    }
    const std::size_t index =
        name.size() == 1 ? find_short(table_, name.front()) : find_long(table_, name);
    if (index == kNotFound) {
      return ParseFailure{ParseFailureKind::UnknownOption, std::string(name)};
    }
    return record(index, name, inline_value);
  }

  std::optional<ParseFailure> scan_short_group(std::string_view group) {
    std::size_t position = 0;
    while (position < group.size()) {
      // A whole character, so that an unknown non-ASCII option is named whole.
      const std::size_t length = utf8::decode_front(group.substr(position)).length;
      const std::string_view name = group.substr(position, length);
      position += length;
      const std::size_t index = length == 1 ? find_short(table_, name.front()) : kNotFound;
      if (index == kNotFound) {
        return ParseFailure{ParseFailureKind::UnknownOption, std::string(name)};
      }
      // The rest of the group is the value: `-Zabc` gives "abc", and `-Z=abc` gives "=abc", as '='
      // has no meaning here. When the option ends the group, as in `-qZ abc`, `record` takes the
      // next argument instead.
      if (table_[index].kind == ArgumentKind::Value && position < group.size()) {
        return record(index, name, group.substr(position));
      }
      if (auto failure = record(index, name, std::nullopt)) {
        return failure;
      }
    }
    return std::nullopt;
  }

  // Records one occurrence of the option at `index`, typed as `name`.
  std::optional<ParseFailure> record(std::size_t index, std::string_view name,
                                     std::optional<std::string_view> inline_value) {
    if (table_[index].kind == ArgumentKind::Flag) {
      if (inline_value) {
        return ParseFailure{ParseFailureKind::UnexpectedArgument, std::string(name)};
      }
      // An entry without text still counts as an occurrence; `present` and the check for repeats
      // go by the number of entries.
      values_[index].emplace_back(std::nullopt);
      return std::nullopt;
    }
    if (inline_value) {
      values_[index].emplace_back(std::string(*inline_value));
      return std::nullopt;
    }
    if (next_ == arguments_.size()) {
      return ParseFailure{ParseFailureKind::MissingArgument, std::string(name)};
    }
    // The next argument is taken whatever it looks like: `--skip --exact` skips names containing
    // "--exact". Advancing the cursor keeps `run` from scanning it again as an option.
    values_[index].emplace_back(arguments_[next_++]);
    return std::nullopt;
  }

  std::span<const OptionSpec> table_;
  std::span<const std::string> arguments_;
  std::size_t next_ = 0;
  std::vector<std::vector<OptionValue>> values_;
  std::vector<std::string> free_arguments_;
};

} // namespace

ParsedArguments::ParsedArguments(std::span<const OptionSpec> table,
                                 std::vector<std::vector<OptionValue>> values,
                                 std::vector<std::string> free_arguments)
    : table_(table), values_(std::move(values)), free_arguments_(std::move(free_arguments)) {}

const std::vector<OptionValue>& ParsedArguments::occurrences(std::string_view name) const {
  // Static, because a reference is returned: an unknown name needs an empty list that outlives the
  // call.
  static const std::vector<OptionValue> no_occurrences;
  const std::size_t index = find_by_name(table_, name);
  return index == kNotFound ? no_occurrences : values_[index];
}

std::optional<std::string> ParsedArguments::value(std::string_view name) const {
  return first_value(occurrences(name));
}

std::optional<std::string> ParsedArguments::value(OptionRow row) const {
  return first_value(occurrences(row));
}

std::vector<std::string> ParsedArguments::values(std::string_view name) const {
  return all_values(occurrences(name));
}

std::vector<std::string> ParsedArguments::values(OptionRow row) const {
  return all_values(occurrences(row));
}

std::string ParseFailure::message() const {
  switch (kind) {
  case ParseFailureKind::MissingArgument:
    return "Argument to option '" + option + "' missing";
  case ParseFailureKind::UnknownOption:
    return "Unrecognized option: '" + option + "'";
  case ParseFailureKind::Repeated:
    return "Option '" + option + "' given more than once";
  // Leaves the switch for the return below, so that every path through the function ends in a
  // text.
  case ParseFailureKind::UnexpectedArgument:
    break;
  }
  return "Option '" + option + "' does not take an argument";
}

std::expected<ParsedArguments, ParseFailure>
scan_arguments(std::span<const OptionSpec> table, std::span<const std::string> arguments) {
  return Scanner(table, arguments).run();
}

} // namespace vorn::runner
