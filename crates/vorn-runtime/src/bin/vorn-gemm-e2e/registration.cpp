#include "crates/vorn-runtime/src/bin/vorn-gemm-e2e/registration.h"

#include "crates/vorn-runtime/src/bin/vorn-gemm-e2e/layout_bijections.h"
#include "vorn/runner/engine/judge.h"

namespace vorn::gemm_e2e {

namespace {

runner::TestOutcome run_amp_block_layouts_are_bijections() {
  amp_block_layouts_are_bijections();
  return runner::status_to_outcome(0);
}

constexpr runner::TestEntry kRegisteredTests[] = {
    {
        runner::TestDescriptor{
            .test_name = runner::TestLabel::fixed("tests::amp_block_layouts_are_bijections"),
            .ignored = false,
            .ignore_reason = std::nullopt,
            .source_path = "crates/vorn-runtime/src/bin/vorn-gemm-e2e",
            .first_line = 490,
            .first_column = 8,
            .last_line = 490,
            .last_column = 40,
            .panic_expectation = runner::PanicExpectation::no(),
            .compile_fail_only = false,
            .build_only = false,
            .kind = runner::TestKind::Unknown,
        },
        runner::FixedTest{run_amp_block_layouts_are_bijections},
    },
};

} // namespace

std::span<const runner::TestEntry> registered_tests() {
  return kRegisteredTests;
}

} // namespace vorn::gemm_e2e
