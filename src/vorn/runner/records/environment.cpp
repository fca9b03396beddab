/*
 * Turns values from the process's environment snapshot into typed run settings. Each reader
 * fetches its variable through environment_value, maps an unset one to a default or to no value,
 * and passes numbers on to parse_integer or parse_finish_limit_seconds. A malformed number or an
 * unknown isolation name ends in raise_failure, while the on/off readers accept any text. The
 * readers keep no state between calls.
 */
#include "vorn/runner/records/environment.h"

#include "vorn/runner/capture/failure.h"
#include "vorn/runner/process/environment_snapshot.h"
#include "vorn/runner/records/integer_parse.h"

#include <cstdint>

namespace vorn::runner {

namespace {

// Splits at the first comma: "50,100" gives 50 ms and 100 ms, while "1,2,3" leaves "2,3" as the
// second part, which is refused as a number. Nothing is trimmed, so a space beside the comma is
// refused too.
std::optional<LimitPair> read_limit_pair(EnvironmentVariable variable) {
  const char* name = variable_name(variable);
  const std::optional<std::string>& value = environment_value(variable);
  if (!value) {
    return std::nullopt;
  }
  const std::size_t comma = value->find(',');
  if (comma == std::string::npos) {
    raise_failure("Duration variable " + std::string(name) +
                  " expected to have 2 numbers separated by comma, but got " + *value);
  }
  // The dereference below the check relies on raise_failure not returning.
  const auto parse_part = [&](std::string_view part) {
    const auto number = parse_integer(part);
    if (!number) {
      raise_failure("Duration value in variable " + std::string(name) +
                    " is expected to be a number, but got " + std::string(part));
    }
    return *number;
  };
  const std::string_view text(*value);
  const std::uint64_t warn = parse_part(text.substr(0, comma));
  const std::uint64_t critical = parse_part(text.substr(comma + 1));
  // Equal limits pass; "100,50" does not.
  if (critical < warn) {
    raise_failure("Test execution warn time should be less or equal to the critical time");
  }
  return LimitPair{Milliseconds(warn), Milliseconds(critical)};
}

} // namespace

TimeLimits read_time_limits(bool fail_on_critical) {
  TimeLimits limits;
  limits.fail_on_critical = fail_on_critical;
  // A set variable replaces both halves of its pair; an unset one leaves the pair that TimeLimits
  // starts with.
  if (auto pair = read_limit_pair(EnvironmentVariable::UnitTime)) {
    limits.unit_test = *pair;
  }
  if (auto pair = read_limit_pair(EnvironmentVariable::IntegrationTime)) {
    limits.integration_test = *pair;
  }
  if (auto pair = read_limit_pair(EnvironmentVariable::DocTime)) {
    limits.doc_test = *pair;
  }
  return limits;
}

std::optional<std::uint64_t> read_shuffle_seed_variable() {
  const std::optional<std::string>& value = environment_value(EnvironmentVariable::ShuffleSeed);
  if (!value) {
    return std::nullopt;
  }
  // Zero is a valid seed, as is any value up to 2^64 - 1; an empty value is refused.
  const auto seed = parse_integer(*value);
  if (!seed) {
    raise_failure(std::string(variable_name(EnvironmentVariable::ShuffleSeed)) + " is `" + *value +
                  "`, should be a number.");
  }
  return *seed;
}

bool read_shuffle_variable() {
  const std::optional<std::string>& value = environment_value(EnvironmentVariable::Shuffle);
  // An empty value differs from "0", so it counts as on.
  return value && *value != "0";
}

bool read_no_capture_variable() {
  const std::optional<std::string>& value = environment_value(EnvironmentVariable::NoCapture);
  return value && *value != "0";
}

std::optional<std::string> read_test_filter_variable() {
  std::optional<std::string> value = environment_value(EnvironmentVariable::TestFilter);
  if (value && value->empty()) {
    return std::nullopt;
  }
  return value;
}

std::optional<std::string> read_junit_output_file_variable() {
  std::optional<std::string> value = environment_value(EnvironmentVariable::JunitOutputFile);
  if (value && value->empty()) {
    return std::nullopt;
  }
  return value;
}

bool read_fail_fast_variable() {
  const std::optional<std::string>& value = environment_value(EnvironmentVariable::FailFast);
  // Stricter than the shuffle and capture variables: "true" or "01" leaves this off.
  return value && *value == "1";
}

std::optional<std::size_t> read_thread_count_variable() {
  const std::optional<std::string>& value = environment_value(EnvironmentVariable::ThreadCount);
  if (!value) {
    return std::nullopt;
  }
  // The SIZE_MAX bound keeps the cast below lossless where size_t is narrower than 64 bits. Zero
  // parses, so it needs its own test.
  const auto count = parse_integer(*value, SIZE_MAX);
  if (!count || *count == 0) {
    raise_failure(std::string(variable_name(EnvironmentVariable::ThreadCount)) + " is `" + *value +
                  "`, should be a positive integer.");
  }
  return static_cast<std::size_t>(*count);
}

TestIsolation read_isolation_variable() {
  const std::optional<std::string>& value = environment_value(EnvironmentVariable::Isolation);
  // The match is exact: "Thread" or an empty value reaches the failure below.
  if (!value || *value == "thread") {
    return TestIsolation::Thread;
  }
  if (*value == "process") {
    return TestIsolation::Process;
  }
  raise_failure(std::string(variable_name(EnvironmentVariable::Isolation)) + " is `" + *value +
                "`, should be `thread` or `process`.");
}

std::optional<FinishLimit> read_finish_limit_variable() {
  const std::optional<std::string>& value = environment_value(EnvironmentVariable::FinishLimit);
  if (!value) {
    return std::nullopt;
  }
  std::optional<FinishLimit> limit = detail::parse_finish_limit_seconds(*value);
  if (!limit) {
    raise_failure(std::string(variable_name(EnvironmentVariable::FinishLimit)) + " is `" + *value +
                  "`, should be a positive number of seconds, whole or decimal.");
  }
  return limit;
}

namespace detail {

// Works on decimal digits, not floating point, so the limit is exact: "1.50" becomes 1500000000
// ns, shown as "1.5".
std::optional<FinishLimit> parse_finish_limit_seconds(std::string_view text) {
  constexpr std::size_t kMaxDecimals = 9;
  // About 136 years: beyond any test, and far from overflowing a count of nanoseconds.
  constexpr std::uint64_t kMaxSeconds = std::uint64_t{1} << 32;
  const std::size_t dot = text.find('.');
  const std::string_view whole = text.substr(0, dot);
  const std::string_view fraction =
      dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  // Tighter than parse_integer, which would take a leading "+". Both sides of a dot need a digit,
  // so "+5", "5." and ".5" are all refused.
  const auto all_digits = [](std::string_view digits) {
    return !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
  };
  if (!all_digits(whole) || (dot != std::string_view::npos && !all_digits(fraction)) ||
      fraction.size() > kMaxDecimals) {
    return std::nullopt;
  }
  const auto seconds = parse_integer(whole, kMaxSeconds);
  if (!seconds) {
    return std::nullopt;
  }
  std::uint64_t nanoseconds = 0;
  // Reads missing places as zeros, which scales the fraction to nanoseconds: "05" becomes
  // 050000000, or 50000000 ns.
  for (std::size_t place = 0; place < kMaxDecimals; ++place) {
    nanoseconds = nanoseconds * 10 +
                  (place < fraction.size() ? static_cast<std::uint64_t>(fraction[place] - '0') : 0);
  }
  // At most 2^32 seconds plus a fraction, about 4.3e18, which fits the signed 64-bit count below.
  nanoseconds += *seconds * 1'000'000'000u;
  // Tested on the sum, so "0.5" passes while "0" and "0.000" do not.
  if (nanoseconds == 0) {
    return std::nullopt;
  }
  // Rebuilt from the parsed number, so "007.0" is shown as "7".
  std::string shown = std::to_string(*seconds);
  std::string_view decimals = fraction;
  while (!decimals.empty() && decimals.back() == '0') {
    decimals.remove_suffix(1);
  }
  if (!decimals.empty()) {
    shown += '.';
    shown += decimals;
  }
  return FinishLimit{std::chrono::nanoseconds(static_cast<std::int64_t>(nanoseconds)),
                     std::move(shown)};
}

} // namespace detail

} // namespace vorn::runner
