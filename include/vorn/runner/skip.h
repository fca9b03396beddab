#pragma once

#include "vorn/runner/source_position.h"

#include <string_view>

namespace vorn::runner {

// Ends the running test as ignored, with `reason` shown where a statically ignored test's reason
// is: for a test that finds at run time that it cannot run here (a missing device, an unsupported
// CPU). Callable in a test's body, in a benchmark, and on any thread the test started. A failure
// the test recorded before it ended wins over the skip; should_panic does not turn a skip into a
// failure. Called where no test runs, it raises a failure report (at `location`) instead.
[[noreturn]] void skip(std::string_view reason, SourcePosition location = VORN_INTERNAL_CALL_SITE);

} // namespace vorn::runner
