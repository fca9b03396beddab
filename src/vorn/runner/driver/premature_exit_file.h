#pragma once

#include <expected>
#include <string>

namespace vorn::runner {

// The premature-exit protocol of build systems: a run creates the file that
// TEST_PREMATURE_EXIT_FILE names as it starts and removes it on every exit it chooses, so that an
// exit it never saw (a test calling `_exit` or `exec`, a crash) leaves the file behind for the
// caller to find.

// Creates the file when the variable names one, and sets the exit cleanup that removes it; the
// error line to end the run with otherwise.
[[nodiscard]] std::expected<void, std::string> create_premature_exit_file();

} // namespace vorn::runner
