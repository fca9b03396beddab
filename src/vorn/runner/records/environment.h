#pragma once

#include "vorn/runner/records/run_options.h"

#include <optional>
#include <string>
#include <string_view>

namespace vorn::runner {

// The runner's variables, read from the process's snapshot of its environment
// (`process/environment_snapshot.h`) and parsed.

// The three time-limit variables, each read by the limit rule, defaults for unset ones. A bad
// value raises a failure report (on the main thread this ends the process with status 101).
TimeLimits read_time_limits(bool fail_on_critical);

// The shuffle seed variable; a bad value raises a failure report.
[[nodiscard]] std::optional<std::uint64_t> read_shuffle_seed_variable();

// The shuffle variable: set to anything other than "0".
bool read_shuffle_variable();

// The capture variable: capture is off when set to anything other than "0".
bool read_no_capture_variable();

// The engine's test filter, when set and not empty.
[[nodiscard]] std::optional<std::string> read_test_filter_variable();

// The file the engine wants the run's JUnit document in, when set and not empty.
[[nodiscard]] std::optional<std::string> read_junit_output_file_variable();

// The engine's fail-fast request: set to "1".
bool read_fail_fast_variable();

// The thread-count variable, when set; a bad value raises a failure report.
[[nodiscard]] std::optional<std::size_t> read_thread_count_variable();

// The isolation variable: "thread" (also when unset) or "process"; anything else raises a failure
// report.
[[nodiscard]] TestIsolation read_isolation_variable();

// The per-test time limit variable, when set: whole or decimal seconds, more than zero, at most
// nine decimals; anything else raises a failure report.
[[nodiscard]] std::optional<FinishLimit> read_finish_limit_variable();

namespace detail {
// The limit that `text` gives, or none when it is not a valid number of seconds.
[[nodiscard]] std::optional<FinishLimit> parse_finish_limit_seconds(std::string_view text);
} // namespace detail

} // namespace vorn::runner
