/*
 * Hands the tests registered for this executable to the runner.
 */
#include "crates/vorn-runtime/src/bin/vorn-gemm-e2e/registration.h"

#include "vorn/runner/registration.h"

int main() {
  vorn::runner::runner_main(vorn::gemm_e2e::registered_tests());
}
