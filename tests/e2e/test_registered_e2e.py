"""End-to-end checks of tests declared in one line each (VORN_TEST, VORN_BENCH, VORN_TEST_TABLE,
VORN_TEST_TYPED) and run by the provided main: vorn-runner-registered (three files), the static
library of tests linked whole and plainly, and a name declared twice."""

import os
import re
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

from harness import (BACKTRACE_NOTE, RUNNER_VARIABLES, RunnerTestCase, failure_report, line_of, run,
                     without_finish_time)

REGISTERED = "vorn-runner-registered"
TESTS_SOURCE = "tests/fixtures/registered_suite.cpp"
TABLES_SOURCE = "tests/fixtures/registered_table_suite.cpp"
TYPED_SOURCE = "tests/fixtures/registered_typed_suite.cpp"

# In name order, whatever the order of the files on the link line; a table's rows in table order,
# a typed test's types in the order of its list.
LISTING = """\
alpha::sorted_first: test
counts::words::one_word: test
counts::words::nested::two_words: test
midpoint::of_the_largest_values::uint8_t: test
midpoint::of_the_largest_values::unsigned_short: test
midpoint::of_the_largest_values::uint32_t: test
narrow::refuses_a_value_out_of_range::int8_t: test
narrow::refuses_a_value_out_of_range::uint8_t: test
parse::port::rejects_negative: test
parse::port::accepts_80: test
parse::port::wrongly_accepts_0: test
parse::port::rejects_65536: test
registered::bench_fixed: benchmark
registered::divides_by_zero: test
registered::fails: test
registered::ignored_should_panic: test
registered::panics_with_any_text: test
registered::passes: test
registered::slow: test

18 tests, 1 benchmark
"""

RESULT_LINES = """\
test alpha::sorted_first ... ok
test counts::words::one_word ... ok
test counts::words::nested::two_words ... ok
test midpoint::of_the_largest_values::uint8_t ... ok
test midpoint::of_the_largest_values::unsigned_short ... ok
test midpoint::of_the_largest_values::uint32_t ... FAILED
test narrow::refuses_a_value_out_of_range::int8_t - should panic ... ok
test narrow::refuses_a_value_out_of_range::uint8_t - should panic ... ok
test parse::port::rejects_negative ... ok
test parse::port::accepts_80 ... ok
test parse::port::wrongly_accepts_0 ... FAILED
test parse::port::rejects_65536 ... ok
test registered::bench_fixed ... ok
test registered::divides_by_zero - should panic ... ok
test registered::fails ... FAILED
test registered::ignored_should_panic ... ignored
test registered::panics_with_any_text - should panic ... ok
test registered::passes ... ok
test registered::slow ... ignored, takes a minute
"""


def report_at(thread, message, source, fragment, note):
    location = re.escape(f"{source}:{line_of(source, fragment)}:") + r"\d+"
    return failure_report(thread, message, location=location, note=note)


MIDPOINT_FAILURE = "assertion `left == right` failed\n  left: 2147483646\n right: 4294967294"


def sequential_run_expected():
    typed_report = report_at("midpoint::of_the_largest_values::uint32_t", MIDPOINT_FAILURE,
                             TYPED_SOURCE, "check_eq(midpoint(low, high), low)", note=True)
    row_report = report_at("parse::port::wrongly_accepts_0",
                           "assertion `left == right` failed\n  left: false\n right: true",
                           TABLES_SOURCE, "check_eq(parse_port(row.input)", note=False)
    fails_report = report_at("registered::fails",
                             "assertion `left == right` failed\n  left: 3\n right: 4",
                             TESTS_SOURCE, "check_eq(divide(7, 2), 4)", note=False)
    return ("^" + re.escape("\nrunning 19 tests\n" + RESULT_LINES + "\nfailures:\n\n") +
            re.escape("---- midpoint::of_the_largest_values::uint32_t stdout ----\n") +
            typed_report +
            re.escape("\n---- parse::port::wrongly_accepts_0 stdout ----\nport 0\n") + row_report +
            re.escape("\n---- registered::fails stdout ----\nabout to fail\n") + fails_report +
            re.escape("\n\nfailures:\n    midpoint::of_the_largest_values::uint32_t\n"
                      "    parse::port::wrongly_accepts_0\n    registered::fails\n"
                      "\ntest result: FAILED. 14 passed; 3 failed; 2 ignored; 0 measured; "
                      "0 filtered out; finished in T\n\n") + "$")


class RegisteredSuite(RunnerTestCase):
    def test_listing_is_in_name_order_with_one_line_per_row(self):
        result = run(REGISTERED, "--list")
        self.assertStatus(result, 0)
        self.assertEqual(result.stderr, b"")
        self.assertEqual(result.stdout.decode(), LISTING)

    def test_sequential_pretty_run(self):
        result = run(REGISTERED, "--test-threads", "1")
        self.assertStatus(result, 101)
        self.assertEqual(result.stderr, b"")
        self.assertRegex(without_finish_time(result.stdout).decode(), sequential_run_expected())

    def test_one_row_runs_on_its_own(self):
        result = run(REGISTERED, "--exact", "parse::port::accepts_80")
        self.assertStatus(result, 0)
        self.assertEqual(without_finish_time(result.stdout),
                         b"\nrunning 1 test\ntest parse::port::accepts_80 ... ok\n\n"
                         b"test result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; "
                         b"18 filtered out; finished in T\n\n")

    def test_failing_row_fails_the_run_alone(self):
        result = run(REGISTERED, "--exact", "parse::port::wrongly_accepts_0")
        self.assertStatus(result, 101)
        self.assertIn(b"test parse::port::wrongly_accepts_0 ... FAILED\n", result.stdout)
        self.assertIn(b"0 passed; 1 failed; 0 ignored; 0 measured; 18 filtered out", result.stdout)

    def test_a_filter_selects_one_type_of_a_typed_test(self):
        result = run(REGISTERED, "of_the_largest_values::unsigned_short")
        self.assertStatus(result, 0)
        self.assertEqual(result.stderr, b"")
        self.assertEqual(without_finish_time(result.stdout),
                         b"\nrunning 1 test\n"
                         b"test midpoint::of_the_largest_values::unsigned_short ... ok\n\n"
                         b"test result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; "
                         b"18 filtered out; finished in T\n\n")

    def test_a_failing_type_is_reported_under_its_own_name(self):
        result = run(REGISTERED, "--exact", "midpoint::of_the_largest_values::uint32_t")
        self.assertStatus(result, 101)
        self.assertEqual(result.stderr, b"")
        name = "midpoint::of_the_largest_values::uint32_t"
        report = report_at(name, MIDPOINT_FAILURE, TYPED_SOURCE,
                           "check_eq(midpoint(low, high), low)", note=True)
        self.assertRegex(
            without_finish_time(result.stdout).decode(),
            "^" + re.escape(f"\nrunning 1 test\ntest {name} ... FAILED\n\nfailures:\n\n"
                            f"---- {name} stdout ----\n") + report +
            re.escape(f"\n\nfailures:\n    {name}\n\ntest result: FAILED. 0 passed; 1 failed; "
                      "0 ignored; 0 measured; 18 filtered out; finished in T\n\n") + "$")

    def test_ignored_tests_run_with_their_options(self):
        result = run(REGISTERED, "--ignored", "--test-threads", "1")
        self.assertStatus(result, 0)
        self.assertEqual(without_finish_time(result.stdout),
                         b"\nrunning 2 tests\n"
                         b"test registered::ignored_should_panic - should panic ... ok\n"
                         b"test registered::slow ... ok\n\n"
                         b"test result: ok. 2 passed; 0 failed; 0 ignored; 0 measured; "
                         b"17 filtered out; finished in T\n\n")

    def test_benchmark_is_measured(self):
        result = run(REGISTERED, "--bench", "bench_fixed")
        self.assertStatus(result, 0)
        self.assertEqual(without_finish_time(result.stdout),
                         b"\nrunning 1 test\n"
                         b"test registered::bench_fixed ... bench:       1,100.00 ns/iter "
                         b"(+/- 200.00) = 930 MB/s\n\n"
                         b"test result: ok. 0 passed; 0 failed; 0 ignored; 1 measured; "
                         b"18 filtered out; finished in T\n\n")

    def test_junit_splits_class_and_name_of_unit_tests(self):
        result = run(REGISTERED, "-Z", "unstable-options", "--format", "junit",
                     "--test-threads", "1", env={"VORN_EXPERIMENTAL": "1"})
        self.assertStatus(result, 101)
        suite = ElementTree.fromstring(result.stdout).find("testsuite")
        cases = [(case.get("classname"), case.get("name"), case.find("failure") is not None)
                 for case in suite.iter("testcase")]
        self.assertEqual(cases, [
            ("alpha", "sorted_first", False),
            ("counts::words", "one_word", False),
            ("counts::words::nested", "two_words", False),
            ("midpoint::of_the_largest_values", "uint8_t", False),
            ("midpoint::of_the_largest_values", "unsigned_short", False),
            ("midpoint::of_the_largest_values", "uint32_t", True),
            ("narrow::refuses_a_value_out_of_range", "int8_t", False),
            ("narrow::refuses_a_value_out_of_range", "uint8_t", False),
            ("parse::port", "rejects_negative", False),
            ("parse::port", "accepts_80", False),
            ("parse::port", "wrongly_accepts_0", True),
            ("parse::port", "rejects_65536", False),
            ("registered", "bench_fixed", False),
            ("registered", "divides_by_zero", False),
            ("registered", "fails", True),
            ("registered", "panics_with_any_text", False),
            ("registered", "passes", False),
        ])
        self.assertEqual((suite.get("tests"), suite.get("failures"), suite.get("skipped")),
                         ("19", "3", "2"))


NO_TESTS = (b"error: no tests are registered in this executable; tests in a static library are "
            b"left out when the linker drops that library's objects: link it with "
            b"vorn_link_whole_archive(<executable> <library>) (CMake)\n")


class RegistrationErrors(RunnerTestCase):
    def test_library_linked_whole_runs_all_its_tests(self):
        result = run("vorn-runner-library-whole", "--test-threads", "1")
        self.assertStatus(result, 0)
        self.assertEqual(without_finish_time(result.stdout),
                         b"\nrunning 3 tests\ntest library::adds ... ok\n"
                         b"test library::sizes::empty ... ok\ntest library::sizes::three ... ok\n\n"
                         b"test result: ok. 3 passed; 0 failed; 0 ignored; 0 measured; "
                         b"0 filtered out; finished in T\n\n")

    def test_library_linked_plainly_says_why_nothing_was_found(self):
        for arguments in ([], ["--list"]):
            result = run("vorn-runner-library-plain", *arguments)
            self.assertStatus(result, 101)
            self.assertEqual((result.stdout, result.stderr), (b"", NO_TESTS))

    def test_a_name_declared_twice_is_refused(self):
        first = line_of("tests/fixtures/duplicate_other_suite.cpp", 'VORN_TEST("twice::declared")')
        second = line_of("tests/fixtures/duplicate_suite.cpp", 'VORN_TEST("twice::declared")')
        result = run("vorn-runner-duplicates", "--list")
        self.assertStatus(result, 101)
        self.assertEqual(result.stdout, b"")
        self.assertEqual(result.stderr.decode(),
                         "error: the test name twice::declared is registered twice: at "
                         f"tests/fixtures/duplicate_other_suite.cpp:{first}:12 and at "
                         f"tests/fixtures/duplicate_suite.cpp:{second}:12\n")

    def test_a_list_that_names_a_test_twice_is_refused(self):
        source = "tests/fixtures/duplicate_list_suite.cpp"
        line = line_of(source, 'test_case("listed::twice", passes),')
        last = line_of(source, 'test_case("listed::twice", passes).ignore()')
        for arguments in ([], ["--list"], ["--help"]):
            result = run("vorn-runner-duplicate-list", *arguments)
            self.assertStatus(result, 101)
            self.assertEqual(result.stdout, b"")
            self.assertEqual(result.stderr.decode(),
                             "error: the test name listed::twice is registered twice: at "
                             f"{source}:{line}:16 and at {source}:{last}:16\n")


@unittest.skipUnless(os.environ.get("VORN_CTEST") and os.environ.get("VORN_BUILD_DIR"),
                     "needs the build tree and its ctest")
class CTestDiscovery(RunnerTestCase):
    def test_one_ctest_test_per_test_row_and_type(self):
        listing = subprocess.run(
            [os.environ["VORN_CTEST"], "--test-dir", os.environ["VORN_BUILD_DIR"], "-N",
             "-R", r"^registered_discovered\."],
            capture_output=True, text=True, timeout=120)
        self.assertEqual(listing.returncode, 0, listing.stdout + listing.stderr)
        names = re.findall(r"Test +#\d+: registered_discovered\.(\S+)", listing.stdout)
        self.assertEqual(names, [
            "alpha::sorted_first", "counts::words::one_word", "counts::words::nested::two_words",
            "midpoint::of_the_largest_values::uint8_t",
            "midpoint::of_the_largest_values::unsigned_short",
            "narrow::refuses_a_value_out_of_range::int8_t",
            "narrow::refuses_a_value_out_of_range::uint8_t", "parse::port::rejects_negative", "parse::port::accepts_80",
            "parse::port::rejects_65536", "registered::bench_fixed",
            "registered::divides_by_zero", "registered::ignored_should_panic",
            "registered::panics_with_any_text", "registered::passes", "registered::slow"])

    def ctest(self, *arguments, env=None):
        """CTest over the discovered tests, from a directory of its own: the build tree's
        Testing/ belongs to the CTest run that started this test."""
        with tempfile.TemporaryDirectory() as directory:
            with open(os.path.join(directory, "CTestTestfile.cmake"), "w") as testfile:
                e2e_directory = os.path.join(os.environ["VORN_BUILD_DIR"], "tests", "e2e")
                testfile.write(f"subdirs([==[{e2e_directory}]==])\n")
            environment = {key: value for key, value in os.environ.items()
                           if key not in RUNNER_VARIABLES}
            environment.update(env or {})
            return subprocess.run(
                [os.environ["VORN_CTEST"], "--test-dir", directory, "-R",
                 r"^registered_discovered\.", *arguments],
                capture_output=True, text=True, timeout=300, env=environment)

    def test_variables_set_for_the_whole_job_neither_shard_nor_filter_a_discovered_test(self):
        with tempfile.TemporaryDirectory() as directory:
            status_file = os.path.join(directory, "shard-status")
            exit_file = os.path.join(directory, "premature-exit")
            job = {"TEST_TOTAL_SHARDS": "3", "TEST_SHARD_INDEX": "1",
                   "TEST_SHARD_STATUS_FILE": status_file, "TEST_PREMATURE_EXIT_FILE": exit_file,
                   "TESTBRIDGE_TEST_ONLY": "registered::passes"}
            # Each discovered test passes only when its output says that it ran one test (with the
            # filter, all but one would run two).
            result = self.ctest("-j2", "--output-on-failure", env=job)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            self.assertIn("100% tests passed, 0 tests failed out of 14\n", result.stdout)
            self.assertEqual(os.listdir(directory), [])

    def test_each_test_is_labelled_with_its_module_after_the_given_labels(self):
        result = self.ctest("--print-labels")
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(re.findall(r"^  (\S+)$", result.stdout, re.M),
                         ["alpha", "counts", "discovered", "midpoint", "narrow", "parse",
                          "registered"])
        for label, names in [
            ("counts", ["counts::words::one_word", "counts::words::nested::two_words"]),
            ("alpha", ["alpha::sorted_first"]),
            ("narrow", ["narrow::refuses_a_value_out_of_range::int8_t",
                        "narrow::refuses_a_value_out_of_range::uint8_t"]),
            ("parse", ["parse::port::rejects_negative", "parse::port::accepts_80",
                       "parse::port::rejects_65536"]),
        ]:
            with self.subTest(label=label):
                selected = self.ctest("-N", "-L", f"^{label}$")
                self.assertEqual(
                    re.findall(r"Test +#\d+: registered_discovered\.(\S+)", selected.stdout),
                    names)
        # Ran, not only listed: the module's tests, each passing.
        ran = self.ctest("-L", "^counts$")
        self.assertEqual(ran.returncode, 0, ran.stdout + ran.stderr)
        self.assertIn("100% tests passed, 0 tests failed out of 2\n", ran.stdout)


if __name__ == "__main__":
    unittest.main()
