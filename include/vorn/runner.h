#pragma once

// Everything a test program needs, in namespace vorn::runner:
//
//   #include <vorn/runner.h>
//
//   namespace {
//   using namespace vorn::runner;
//
//   TestOutcome adds() {
//     check_eq(2 + 2, 4);
//     return {};
//   }
//
//   constexpr TestEntry kTests[] = {
//       test_case("math::adds", adds),
//   };
//   } // namespace
//
//   int main() { vorn::runner::runner_main(kTests); }
//
// - declaring tests: test_case, bench_case and their .should_panic(), .ignore(), .kind();
//   TestOutcome, TestEntry, BenchHandle, status_to_outcome;
// - checks: check, check_eq, check_ne, check_lt, check_le, check_gt, check_ge, check_throws;
//   raise_failure for a failure report of one's own;
// - print operations: print_out and print_err, whose output each test's capture collects;
// - the entry: runner_main, which reads the command line, runs the tests and ends the process;
//   runner_main() without arguments runs the tests declared with the macros below (the provided
//   main, vorn::main, calls it);
// - declaring tests in one line each: VORN_TEST, VORN_BENCH, VORN_TEST_TABLE and the options
//   should_panic and ignore (vorn/runner/test_macros.h).

#include "vorn/runner/capture/capture_buffer.h"
#include "vorn/runner/capture/failure.h"
#include "vorn/runner/checks/checks.h"
#include "vorn/runner/engine/judge.h"
#include "vorn/runner/engine/runner_main.h"
#include "vorn/runner/records/registration.h"
#include "vorn/runner/records/test_entry.h"
#include "vorn/runner/test_macros.h"
