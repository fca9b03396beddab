#include "crates/vorn-runtime/src/bin/vorn-gemm-e2e/layout_bijections.h"

#include "runner/capture/failure.h"
#include "runner/capture/process_exit.h"

int main() {
  const auto result = vorn::runner::catch_failure(vorn::gemm_e2e::amp_block_layouts_are_bijections);
  return result ? 0 : vorn::runner::kFailureExitStatus;
}
