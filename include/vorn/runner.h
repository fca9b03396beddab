#pragma once

// Everything a test program needs, in namespace vorn::runner:
//
//   #include <vorn/runner.h>
//
//   using namespace vorn::runner;
//
//   VORN_TEST("math::adds") {
//     check_eq(2 + 2, 4);
//   }
//
// linked with vorn::main, which runs every test so declared. Explicit registration lists
// (test_case, bench_case, TestEntry and runner_main(list)) come with <vorn/runner/registration.h>.
//
// - declaring tests: VORN_TEST, VORN_BENCH, VORN_TEST_TABLE, BenchHandle;
// - checks: check, check_eq, check_ne, check_lt, check_le, check_gt, check_ge, check_throws;
//   raise_failure for a failure report of one's own, catch_failure to expect one;
// - print operations: print_out and print_err, whose output each test's capture collects;
// - the entry: runner_main(), which reads the command line, runs the tests and ends the process;
//   vorn::main calls it.
//
// - options of the declarations: should_panic() or should_panic("text"), ignore() or
//   ignore("reason").
//
// Names under vorn::internal and macros starting with VORN_INTERNAL_ are not part of the
// interface.

#include "vorn/runner/bench_handle.h"
#include "vorn/runner/checks.h"
#include "vorn/runner/failure.h"
#include "vorn/runner/main.h"
#include "vorn/runner/print.h"
#include "vorn/runner/test_macros.h"
