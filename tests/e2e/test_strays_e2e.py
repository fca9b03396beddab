"""End-to-end checks with vorn-runner-strays: failures raised on threads a test started, swallowed
by the code under test, raised after the test finished or where no exception can leave; tests
that are cancelled while printing, fork, or crash. No failure may be lost, and only a crash may
end the run."""

import json
import os
import re
import signal
import tempfile
import unittest

from harness import (EMULATOR, RunnerTestCase, failure_report,
                     killed_by_signal_note, run, without_finish_time)

STRAYS = "vorn-runner-strays"
SANITIZED = os.environ.get("VORN_SANITIZED") == "1"
THREAD_SANITIZED = os.environ.get("VORN_THREAD_SANITIZED") == "1"
TOTAL = 29
EXPERIMENTAL = {"VORN_EXPERIMENTAL": "1"}


def run_tests(*names, options=(), env=None):
    arguments = ["--exact", *[f"strays::{name}" for name in names], *options]
    return run(STRAYS, *arguments, env=env, timeout=60)


def summary(passed, failed):
    verdict = "ok" if failed == 0 else "FAILED"
    filtered = TOTAL - passed - failed
    return (f"test result: {verdict}. {passed} passed; {failed} failed; 0 ignored; 0 measured; "
            f"{filtered} filtered out; finished in T\n\n")


def one_failure(name, output, passed=0):
    """The pretty report's tail for one failing test with its captured output."""
    return (f"\nfailures:\n\n---- strays::{name} stdout ----\n{output}\nfailures:\n"
            f"    strays::{name}\n\n" + summary(passed, 1))


class FailuresOnOtherThreads(RunnerTestCase):
    REPORTS = {
        "check_fails_on_its_thread": failure_report(
            "<unnamed>", "assertion `left == right` failed\n  left: 1\n right: 2"),
        "raise_fails_on_a_grandchild_thread": failure_report("<unnamed>",
                                                             "raised two threads down"),
    }

    def test_a_failure_on_a_thread_the_test_started_fails_the_test(self):
        for name, report in self.REPORTS.items():
            for threads in ("1", "2"):
                with self.subTest(name=name, threads=threads):
                    result = run_tests(name, options=["--test-threads", threads])
                    self.assertStatus(result, 101)
                    self.assertEqual(result.stderr, b"")
                    stdout = without_finish_time(result.stdout).decode()
                    self.assertIn(f"test strays::{name} ... FAILED\n", stdout)
                    self.assertRegex(stdout, f"---- strays::{name} stdout ----\n(?:before the "
                                     f"thread\n)?{report}")
                    self.assertTrue(stdout.endswith(f"\nfailures:\n    strays::{name}\n\n" +
                                                    summary(0, 1)))

    def test_without_capture_the_report_goes_to_standard_error_and_the_test_fails(self):
        for name, report in self.REPORTS.items():
            with self.subTest(name=name):
                result = run_tests(name, options=["--no-capture"])
                self.assertStatus(result, 101)
                self.assertRegex(result.stderr.decode(), "^" + report + "$")
                self.assertIn(f"test strays::{name} ... FAILED\n".encode(), result.stdout)

    def test_every_format_reports_the_failure(self):
        name = "check_fails_on_its_thread"
        quiet = run_tests(name, options=["-q"])
        self.assertStatus(quiet, 101)
        self.assertTrue(quiet.stdout.startswith(
            b"\nrunning 1 test\nstrays::check_fails_on_its_thread --- FAILED\n"), quiet.stdout)
        structured = run_tests(name, options=["-Z", "unstable-options", "--format", "json"],
                               env=EXPERIMENTAL)
        self.assertStatus(structured, 101)
        events = [json.loads(line) for line in structured.stdout.decode().splitlines()]
        self.assertEqual([(e.get("name"), e["event"]) for e in events if e["type"] == "test"],
                         [(f"strays::{name}", "started"), (f"strays::{name}", "failed")])
        self.assertIn("left: 1", events[2]["stdout"])
        junit = run_tests(name, options=["-Z", "unstable-options", "--format", "junit"],
                          env=EXPERIMENTAL)
        self.assertStatus(junit, 101)
        self.assertIn(b'failures="1" tests="1"', junit.stdout)

    def test_an_expected_failure_on_another_thread_is_judged_by_its_text(self):
        result = run_tests("expects_a_failure_on_its_thread")
        self.assertStatus(result, 0)
        self.assertIn(b"test strays::expects_a_failure_on_its_thread - should panic ... ok\n",
                      result.stdout)
        result = run_tests("expects_another_failure_on_its_thread")
        self.assertStatus(result, 101)
        self.assertIn(b'note: panic did not contain expected string\n      panic message: "raised '
                      b'two threads down"\n expected substring: "something else"\n', result.stdout)


class SwallowedFailures(RunnerTestCase):
    def test_a_swallowed_check_still_fails_the_test(self):
        result = run_tests("swallowed_check")
        self.assertStatus(result, 101)
        stdout = without_finish_time(result.stdout).decode()
        self.assertRegex(stdout, re.escape("test strays::swallowed_check ... FAILED\n\nfailures:\n\n"
                                           "---- strays::swallowed_check stdout ----\n") +
                         failure_report("strays::swallowed_check",
                                        "assertion `left == right` failed\n  left: 1\n right: 2") +
                         re.escape("swallowed\n\n"))

    def test_failures_taken_by_catch_failure_and_check_throws_do_not_count(self):
        result = run_tests("expected_failures_pass")
        self.assertStatus(result, 0)
        self.assertIn(b"test strays::expected_failures_pass ... ok\n", result.stdout)


class LateFailures(RunnerTestCase):
    def test_a_failure_after_the_test_finished_is_reported_and_fails_the_run(self):
        result = run_tests("fails_after_finishing", "waits_for_the_late_failure",
                           options=["--test-threads", "1"])
        self.assertStatus(result, 101)
        self.assertEqual(without_finish_time(result.stdout).decode(),
                         "\nrunning 2 tests\ntest strays::fails_after_finishing ... ok\n"
                         "test strays::waits_for_the_late_failure ... ok\n\n" + summary(2, 0))
        self.assertRegex(result.stderr.decode(), "^" + failure_report(
            "<unnamed>", "assertion `left == right` failed: late\n  left: 3\n right: 4") +
            re.escape("error: the failure above was raised by test strays::fails_after_finishing "
                      "after the test had finished\n") + "$")


    def test_a_check_in_a_thread_local_destructor_counts_against_its_test(self):
        report = failure_report("<unnamed>",
                                "assertion `left == right` failed: at thread exit\n  left: 1\n right: 2")
        for name in ("check_fails_in_a_thread_local_destructor",
                     "expect_fails_in_a_thread_local_destructor"):
            with self.subTest(name=name):
                result = run_tests(name)
                self.assertStatus(result, 101)
                self.assertEqual(result.stderr, b"")
                self.assertRegex(without_finish_time(result.stdout).decode(), re.escape(
                    f"\nrunning 1 test\ntest strays::{name} ... FAILED\n\nfailures:\n\n"
                    f"---- strays::{name} stdout ----\n") + report + re.escape(
                    f"joined\n\n\nfailures:\n    strays::{name}\n\n" + summary(0, 1)) + "$")
        # On the test's own thread the object is destroyed after the result was sent.
        own = "expect_fails_in_its_own_thread_local_destructor"
        result = run_tests(own)
        self.assertStatus(result, 101)
        self.assertEqual(without_finish_time(result.stdout).decode(),
                         f"\nrunning 1 test\ntest strays::{own} ... ok\n\n" + summary(1, 0))
        self.assertRegex(result.stderr.decode(), "^" + failure_report(
            f"strays::{own}",
            "assertion `left == right` failed: at thread exit\n  left: 1\n right: 2") +
            re.escape(f"error: the failure above was raised by test strays::{own} "
                      "after the test had finished\n") + "$")


class NoThreadForTheTest(RunnerTestCase):
    @unittest.skipIf(SANITIZED or EMULATOR, "a sanitizer or emulator may make a thread with a "
                                            "stack of any size, or none at all")
    def test_the_time_limit_holds_for_a_test_run_on_the_runners_own_thread(self):
        # No thread can get a stack this large, so each test runs on the run loop's own thread.
        env = {"VORN_MIN_STACK": str(1 << 46), "VORN_TEST_TIMEOUT": "1"}
        for threads in ("1", "2"):
            with self.subTest(threads=threads):
                result = run_tests("waits_two_seconds", "passes", env=env,
                                   options=["--test-threads", threads])
                self.assertStatus(result, 101)
                lines = result.stdout.decode().splitlines()
                self.assertEqual(lines[:2], ["", "running 2 tests"])
                self.assertEqual(sorted(lines[2:]), ["test strays::passes ... ok",
                                                     "test strays::waits_two_seconds ... FAILED"])
                self.assertEqual(result.stderr.decode(),
                                 "error: test strays::waits_two_seconds did not finish within 1 s "
                                 "(VORN_TEST_TIMEOUT); a thread cannot be stopped, so the run "
                                 "ends here\n")

    @unittest.skipIf(SANITIZED or EMULATOR, "a sanitizer or emulator may make a thread with a "
                                            "stack of any size, or none at all")
    def test_an_exception_escaping_a_noexcept_function_is_placed_at_the_tests_name(self):
        name = "strays::throws_through_a_noexcept_function"
        report = failure_report(name, "an exception escaped a thread of the test: through a "
                                      "noexcept function")
        result = run_tests("throws_through_a_noexcept_function")
        self.assertStatus(result, 101)
        self.assertRegex(result.stdout.decode(), re.escape(f"---- {name} stdout ----\n") + report)
        # On the runner's own thread, which cannot end alone, the process ends; the report still
        # names the test's place, not one inside the runner.
        result = run_tests("throws_through_a_noexcept_function",
                           env={"VORN_MIN_STACK": str(1 << 46)})
        self.assertStatus(result, -signal.SIGABRT)
        self.assertRegex(result.stderr.decode(), "^" + failure_report(
            "main", "an exception escaped a thread of the test: through a noexcept function",
            location=re.escape("tests/fixtures/stray_suite.cpp:") + r"\d+:\d+") +
            re.escape("thread caused non-unwinding panic. aborting.\n") + "$")


class NoWayOut(RunnerTestCase):
    def test_a_check_where_no_exception_can_leave_records_its_failure_and_returns(self):
        destructor = "assertion `left == right` failed: in a destructor\n  left: 1\n right: 2"
        cases = [
            ("check_fails_in_a_destructor", "strays::check_fails_in_a_destructor", destructor,
             "went on\n", "passes"),
            ("check_fails_in_a_destructor_on_its_thread", "<unnamed>", destructor, "joined\n",
             "passes"),
            ("check_fails_in_a_noexcept_function", "strays::check_fails_in_a_noexcept_function",
             "assertion failed: in a noexcept function", "returned from the check\n", "passes"),
            # The destructor returns, so the lock its caller held is free for the next test.
            ("check_fails_in_a_destructor_under_a_lock",
             "strays::check_fails_in_a_destructor_under_a_lock", destructor, "went on\n",
             "takes_the_lock"),
        ]
        for name, thread, message, after, other in cases:
            for threads in ("1", "2"):
                with self.subTest(name=name, threads=threads):
                    result = run_tests(name, other, options=["--test-threads", threads])
                    self.assertStatus(result, 101)
                    self.assertEqual(result.stderr, b"")
                    stdout = without_finish_time(result.stdout).decode()
                    self.assertEqual(sorted(stdout.splitlines()[2:4]),
                                     [f"test strays::{name} ... FAILED", f"test strays::{other} ... ok"])
                    self.assertRegex(stdout, re.escape(f"---- strays::{name} stdout ----\n") +
                                     failure_report(thread, message) + re.escape(after + "\n"))
                    self.assertTrue(stdout.endswith(summary(1, 1)), stdout)

    def test_an_exception_whose_what_is_null_fails_the_test(self):
        result = run_tests("throws_null_what")
        self.assertStatus(result, 101)
        self.assertRegex(result.stdout.decode(), failure_report(
            "strays::throws_null_what",
            "an exception of type `(anonymous namespace)::NullText` whose what() gave a null "
            "pointer"))


class Cancellation(RunnerTestCase):
    @unittest.skipIf(SANITIZED, "AddressSanitizer's own stack check fails as a cancellation "
                                "unwinds out of a print")
    def test_a_thread_cancelled_while_printing_fails_its_test(self):
        cases = [("cancelled_while_printing", [], ""), ("cancelled_at_a_print", [], "printing\n"),
                 ("cancelled_at_a_print", ["--no-capture"], "")]
        if EMULATOR:
            # Under qemu user emulation an asynchronous cancellation now and then never reaches
            # the thread that prints all the time (about 1 run in 70 on a busy machine, none in
            # thousands of native runs), so the test waits for ever; the deferred ones hold.
            cases = cases[1:]
        for name, options, output in cases:
            for attempt in range(3):
                with self.subTest(name=name, options=options, attempt=attempt):
                    result = run_tests(name, "passes", options=["--test-threads", "1", *options])
                    self.assertStatus(result, 101)
                    self.assertEqual(result.stderr, b"")
                    stdout = without_finish_time(result.stdout).decode()
                    self.assertTrue(stdout.endswith(one_failure(
                        name, output + "note: the test's thread exited before the test finished\n",
                        passed=1)), stdout)


class Forks(RunnerTestCase):
    @unittest.skipIf(SANITIZED, "the sanitizers' exit checks change the status of a forked child")
    def test_a_forked_child_exits_as_it_asks_and_one_that_returns_ends_with_a_message(self):
        # The tests check that their children left the premature-exit file to the run.
        with tempfile.TemporaryDirectory() as directory:
            exit_file = os.path.join(directory, "premature_exit")
            for env in ({}, {"TEST_PREMATURE_EXIT_FILE": exit_file}):
                with self.subTest(env=env):
                    result = run_tests("forked_child_exits", "forked_child_returns", env=env,
                                       options=["--test-threads", "1"])
                    self.assertStatus(result, 0)
                    self.assertEqual(result.stderr,
                                     b"error: a child process forked by test "
                                     b"strays::forked_child_returns returned into the runner\n")
                    self.assertEqual(without_finish_time(result.stdout).decode(),
                                     "\nrunning 2 tests\ntest strays::forked_child_exits ... ok\n"
                                     "test strays::forked_child_returns ... ok\n\n" + summary(2, 0))
                    self.assertFalse(os.path.exists(exit_file))


class Crashes(RunnerTestCase):
    def crash_cases(self):
        trap = signal.SIGTRAP if EMULATOR else signal.SIGILL
        cases = [("aborts", signal.SIGABRT, "strays::aborts", "before the crash\n"),
                 ("traps", trap, "strays::traps", "before the crash\n"),
                 ("aborts_on_its_thread", signal.SIGABRT, "strays::aborts_on_its_thread",
                  "thread output\n")]
        if not EMULATOR and not SANITIZED:  # AArch64 divides by zero without a trap
            cases.append(("divides_by_zero", signal.SIGFPE, "strays::divides_by_zero",
                          "before the crash\n"))
        return cases

    @unittest.skipIf(SANITIZED, "the sanitizers report these crashes their own way")
    def test_a_crash_names_its_test_and_shows_its_output_before_the_process_dies(self):
        for name, number, test, output in self.crash_cases():
            for threads in ("1", "2"):
                with self.subTest(name=name, threads=threads):
                    result = run_tests(name, options=["--test-threads", threads])
                    self.assertStatus(result, -number)
                    head = f"\nrunning 1 test\ntest strays::{name} ... " if threads == "1" else \
                        "\nrunning 1 test\n"
                    self.assertEqual(result.stdout.decode(), head)
                    self.assertEqual(result.stderr.decode(),
                                     f"error: test {test} crashed: signal {int(number)} "
                                     f"({signal.Signals(number).name})\n"
                                     f"---- {test} stdout so far ----\n{output}" +
                                     killed_by_signal_note(number))

    @unittest.skipIf(SANITIZED, "the sanitizers report these crashes their own way")
    def test_without_capture_the_crash_line_stands_alone(self):
        result = run_tests("aborts", options=["--no-capture"])
        self.assertStatus(result, -signal.SIGABRT)
        self.assertEqual(result.stderr.decode(),
                         "error: test strays::aborts crashed: signal 6 (SIGABRT)\n" +
                         killed_by_signal_note(signal.SIGABRT))

    @unittest.skipIf(SANITIZED, "the sanitizers report these crashes their own way")
    def test_a_crash_shows_the_last_64_kib_of_the_output(self):
        result = run_tests("aborts_after_much_output")
        self.assertStatus(result, -signal.SIGABRT)
        head = (b"error: test strays::aborts_after_much_output crashed: signal 6 (SIGABRT)\n"
                b"---- strays::aborts_after_much_output stdout so far (the first 4464 bytes left "
                b"out) ----\n")
        self.assertTrue(result.stderr.startswith(head), result.stderr[:300])
        shown = result.stderr[len(head):len(result.stderr) -
                              len(killed_by_signal_note(signal.SIGABRT))]
        self.assertEqual(len(shown), 65536)
        self.assertEqual(shown, ((b"x" * 69 + b"\n") * 1000)[-65536:])


if __name__ == "__main__":
    unittest.main()
