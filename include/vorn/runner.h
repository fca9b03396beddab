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
// - declaring tests: VORN_TEST, VORN_BENCH, VORN_TEST_TABLE and VORN_TEST_TYPED (NamedType names
//   a type of its list), with the options should_panic(), should_panic("text"), ignore() and
//   ignore("reason"); BenchHandle, a benchmark's handle;
// - checks that end the test when they fail: check, check_eq, check_ne, check_lt, check_le,
//   check_gt, check_ge, check_near (within an absolute tolerance), check_throws<E>(body) and
//   check_throws_with<E>(body, "text");
// - checks that record the failure and let the test go on, failing it at its end: expect,
//   expect_eq, expect_ne, expect_lt, expect_le, expect_gt, expect_ge, expect_near;
// - matchers: check_that(value, matcher) and expect_that(value, matcher), with contains,
//   starts_with, ends_with, elements_are, unordered_elements_are, each, size_is, is_empty,
//   near_relative, near_ulps, not_, all_of, any_of, satisfies and matchers of one's own;
// - the texts of values in check reports: the runner's own for standard types, ValueText<T> for
//   a text of one's own;
// - failure reports: raise_failure (a text or any value), FailurePayload, FailureSignal;
//   catch_failure(body) to expect one (a CatchResult), failure_text_of(body) to test checks of
//   one's own;
// - context(values...): a scope whose text every failure report raised in it shows;
// - skip("reason"): ends the running test at run time as ignored, with that reason;
// - print operations: print_out and print_err, whose output each test's capture collects;
// - TestOutcome, what a function of a registration list returns, and SourcePosition, the call
//   site that checks and failures report;
// - the entry: runner_main(), which reads the command line, runs the tests and ends the process;
//   vorn::main calls it.
//
// Names under vorn::internal and macros starting with VORN_INTERNAL_ are not part of the
// interface.

#include "vorn/runner/bench_handle.h"
#include "vorn/runner/checks.h"
#include "vorn/runner/context.h"
#include "vorn/runner/failure.h"
#include "vorn/runner/main.h"
#include "vorn/runner/matchers.h"
#include "vorn/runner/print.h"
#include "vorn/runner/skip.h"
#include "vorn/runner/test_macros.h"
