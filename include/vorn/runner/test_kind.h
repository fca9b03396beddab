#pragma once

#include <cstdint>

namespace vorn::runner {

// Selects a test's time limits and its JUnit class name.
enum class TestKind : std::uint8_t { UnitTest, IntegrationTest, DocTest, Unknown };

} // namespace vorn::runner
