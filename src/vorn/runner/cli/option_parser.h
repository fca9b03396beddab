#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::runner {

enum class ArgumentKind : std::uint8_t {
  Flag,  // takes no argument
  Value, // takes exactly one argument
};

enum class Occurrence : std::uint8_t { AtMostOnce, Repeatable };

// One row of an option table. At least one of the two names is present.
struct OptionSpec {
  std::optional<char> short_name;
  std::string_view long_name; // empty: no long name
  std::string_view hint;      // shown after the names in the usage text; empty for flags
  std::string_view help;
  ArgumentKind kind = ArgumentKind::Flag;
  Occurrence occurrence = Occurrence::AtMostOnce;

  // The long name when there is one, else the short name.
  std::string main_name() const;
};

// The value of one occurrence: none for a flag, the text for a Value option.
using OptionValue = std::optional<std::string>;

// An option by its place in the scanned table.
struct OptionRow {
  std::size_t index;
};

// The result of a scan. Options are looked up by short or long name without dashes; a
// one-character name is tried as a short name first. The result refers to the scanned table,
// which must outlive it.
class ParsedArguments {
public:
  ParsedArguments(std::span<const OptionSpec> table, std::vector<std::vector<OptionValue>> values,
                  std::vector<std::string> free_arguments);

  // Every occurrence of the option, in command-line order (empty for an unknown name).
  const std::vector<OptionValue>& occurrences(std::string_view name) const;
  const std::vector<OptionValue>& occurrences(OptionRow row) const { return values_[row.index]; }

  bool present(std::string_view name) const { return !occurrences(name).empty(); }
  bool present(OptionRow row) const { return !occurrences(row).empty(); }

  // The value of the option's first occurrence, when it has one.
  [[nodiscard]] std::optional<std::string> value(std::string_view name) const;
  [[nodiscard]] std::optional<std::string> value(OptionRow row) const;

  // The values of all occurrences, in command-line order.
  std::vector<std::string> values(std::string_view name) const;
  std::vector<std::string> values(OptionRow row) const;

  // The arguments that are not options or option values, in command-line order.
  const std::vector<std::string>& free_arguments() const { return free_arguments_; }

private:
  std::span<const OptionSpec> table_;
  std::vector<std::vector<OptionValue>> values_; // parallel to table_
  std::vector<std::string> free_arguments_;
};

enum class ParseFailureKind : std::uint8_t {
  MissingArgument,
  UnknownOption,
  Repeated,
  UnexpectedArgument,
};

// Why a scan failed; `option` is the option's name without dashes.
struct ParseFailure {
  ParseFailureKind kind;
  std::string option;

  // The text shown to the user.
  std::string message() const;

  friend bool operator==(const ParseFailure&, const ParseFailure&) = default;
};

// Matches `arguments` (without the program name) against `table`.
[[nodiscard]] std::expected<ParsedArguments, ParseFailure>
scan_arguments(std::span<const OptionSpec> table, std::span<const std::string> arguments);

} // namespace vorn::runner
