#pragma once

#include "vorn/runner/cli/option_parser.h"
#include "vorn/runner/cli/option_table.h"

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace vorn::runner {

class RunnerArguments;

// Matches `arguments` (without the program name) against the runner's option table.
[[nodiscard]] std::expected<RunnerArguments, ParseFailure>
scan_runner_arguments(std::span<const std::string> arguments);

// The runner's command line after the scan, read by option.
class RunnerArguments {
public:
  bool present(RunnerOption option) const { return parsed_.present(row_of(option)); }

  // The value of the option's first occurrence, when it has one.
  [[nodiscard]] std::optional<std::string> value(RunnerOption option) const {
    return parsed_.value(row_of(option));
  }

  // The values of all occurrences, in command-line order.
  std::vector<std::string> values(RunnerOption option) const {
    return parsed_.values(row_of(option));
  }

  // The arguments that are not options or option values, in command-line order.
  const std::vector<std::string>& free_arguments() const { return parsed_.free_arguments(); }

private:
  // Made only from a scan of the runner's table, whose rows the options index.
  explicit RunnerArguments(ParsedArguments parsed) : parsed_(std::move(parsed)) {}
  friend std::expected<RunnerArguments, ParseFailure>
  scan_runner_arguments(std::span<const std::string> arguments);

  static OptionRow row_of(RunnerOption option) {
    return OptionRow{static_cast<std::size_t>(option)};
  }

  ParsedArguments parsed_;
};

} // namespace vorn::runner
