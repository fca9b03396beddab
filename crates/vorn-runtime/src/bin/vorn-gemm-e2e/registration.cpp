#include "crates/vorn-runtime/src/bin/vorn-gemm-e2e/registration.h"

#include "crates/vorn-runtime/src/bin/vorn-gemm-e2e/layout_bijections.h"
#include "vorn/runner/registration.h"

namespace vorn::gemm_e2e {

namespace {

runner::TestOutcome run_amp_block_layouts_are_bijections() {
  amp_block_layouts_are_bijections();
  return {};
}

// The test's name and place as the reports show them: the file's folder, and the span of the
// function's name on line 490.
constexpr runner::TestEntry kRegisteredTests[] = {
    runner::test_case("tests::amp_block_layouts_are_bijections",
                      run_amp_block_layouts_are_bijections)
        .source_span("crates/vorn-runtime/src/bin/vorn-gemm-e2e", 490, 8, 40),
};

} // namespace

std::span<const runner::TestEntry> registered_tests() {
  return kRegisteredTests;
}

} // namespace vorn::gemm_e2e
