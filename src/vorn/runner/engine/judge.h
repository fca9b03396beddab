#pragma once

#include "vorn/runner/capture/failure.h"
#include "vorn/runner/records/run_events.h"
#include "vorn/runner/records/run_options.h"
#include "vorn/runner/records/test_entry_parts.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorn::runner {

// The verdict of a test from its expected-failure setting, the failure payload that ended it (or
// the failure text it returned; null when it succeeded) and, when limits are enforced, its time.
// A test that skipped itself (`skip_reason`) is ignored with that reason unless it failed: a
// failure wins over a skip, and a skip over an expected failure that did not come.
[[nodiscard]] TestVerdict judge(const TestDescriptor& descriptor, const FailurePayload* payload,
                                const std::optional<TimeLimits>& time_limits,
                                std::optional<std::chrono::nanoseconds> exec_time,
                                std::optional<std::string> skip_reason = std::nullopt);

// Text between double quotes with backslash, quote, line feed, carriage return, tab and NUL
// escaped, and other non-printable characters as \u{hex}. Bytes that are not UTF-8 show as U+FFFD.
std::string quoted_with_code_point_escapes(std::string_view text);

} // namespace vorn::runner
