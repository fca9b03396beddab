#pragma once

#include "vorn/runner/internal/test_descriptor.h"
#include "vorn/runner/internal/test_label.h"
#include "vorn/runner/internal/test_runnable.h"
#include "vorn/runner/test_entry.h"

// The parts of a test entry that the public headers keep out of vorn::runner (users make entries
// only through the builders), by the plain names the runner's code uses for them.
namespace vorn::runner {
using internal::FixedBenchmark;
using internal::FixedBenchmarkAsTest;
using internal::FixedTest;
using internal::is_benchmark;
using internal::label_text;
using internal::LabelPadding;
using internal::make_entry;
using internal::OwnedBenchFunction;
using internal::OwnedBenchmark;
using internal::OwnedBenchmarkAsTest;
using internal::OwnedTest;
using internal::OwnedTestFunction;
using internal::PanicExpectation;
using internal::TestDescriptor;
using internal::TestLabel;
using internal::TestRunnable;
} // namespace vorn::runner
