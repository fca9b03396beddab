#pragma once

#include "vorn/runner/test_entry.h"

#include <span>

namespace vorn::gemm_e2e {

// The executable's registered tests: constant data, built when the executable is.
std::span<const runner::TestEntry> registered_tests();

} // namespace vorn::gemm_e2e
