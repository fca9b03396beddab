#pragma once

// Stands in for the runner's record header when the declarations are compiled as C++20: the
// macro header itself must need nothing newer.
namespace vorn::runner {

class TestOutcome {};

struct BenchHandle {
  unsigned long bytes = 0;
};

} // namespace vorn::runner
