#pragma once

#include <string_view>

namespace vorn::runner {

// Printing from tests: while a test runs, the text goes into its captured output (shown when it
// fails, or with --show-output), from any thread the test started; otherwise straight to standard
// output or standard error. std::cout and std::cerr are captured the same way; printf and writes
// to the descriptors are not.
void print_out(std::string_view text);
void print_err(std::string_view text);

} // namespace vorn::runner
