/*
 * Scans the command line against the runner's own table, so the indices RunnerArguments derives
 * from options match the parsed rows.
 */
#include "vorn/runner/cli/runner_arguments.h"

namespace vorn::runner {

std::expected<RunnerArguments, ParseFailure>
scan_runner_arguments(std::span<const std::string> arguments) {
  auto parsed = scan_arguments(runner_option_table(), arguments);
  if (!parsed) {
    return std::unexpected(std::move(parsed.error()));
  }
  return RunnerArguments(std::move(*parsed));
}

} // namespace vorn::runner
