"""End-to-end checks of the runner's paths through the vorn-runner-demo fixture suite."""

import os
import re
import shutil
import signal
import subprocess
import unittest

from harness import (BACKTRACE_NOTE, SLOW_UNIT_SHOWN, SOURCE_DIR, RunnerTestCase, executable,
                     failure_report, killed_by_signal_note, run, without_finish_time)

DEMO = "vorn-runner-demo"
SOURCE = "tests/fixtures/demo_suite.cpp"
EXPERIMENTAL = {"VORN_EXPERIMENTAL": "1"}
# The tests that do not end by themselves or end the process.
SKIP_SPECIAL = ["--skip", "demo::long_running", "--skip", "demo::stack_overflow",
                "--skip", "demo::uncatchable_failure"]


def source_line(fragment):
    """The line number of the first line of the fixture's source that holds `fragment`."""
    with open(os.path.join(SOURCE_DIR, SOURCE)) as source:
        for number, line in enumerate(source, 1):
            if fragment in line:
                return number
    raise AssertionError(f"{fragment!r} not in {SOURCE}")


def location_of(fragment):
    return re.escape(f"{SOURCE}:{source_line(fragment)}:") + r"\d+"


def report(thread, message, fragment, note=False):
    return failure_report(thread, message, location=location_of(fragment), note=note)


NAME_COLUMN = f"{SOURCE}:{{}}:{{}}"

# One line per test of a sequential pretty run without options, in registration order.
SEQUENTIAL_LINES = [
    "test demo::passes_quietly ... ok",
    "test demo::passes_with_output ... ok",
    "test demo::fails_with_output ... FAILED",
    "test demo::ignored_with_reason ... ignored, slow",
    "test demo::ignored_plain ... ignored",
    "test demo::expects_divide_failure - should panic ... ok",
    "test demo::expects_other_failure - should panic ... FAILED",
    "test demo::expects_failure_missing - should panic ... FAILED",
    "test demo::child_thread_output ... FAILED",
    "test demo::invalid_utf8_output ... FAILED",
    "test demo::nonzero_status ... FAILED",
    "test demo::bench_fixed ... ok",
    "test demo::nested::unit_kind ... ok",
    "test demo::integration_kind ... ok",
    "test docs/layouts.md - AmpA8 (line 12) ... ok",
    "test demo::slow_unit ... ok",
    "test demo::long_running ... ignored, takes over a minute",
    "test demo::stack_overflow ... ignored, aborts the process",
    "test demo::uncatchable_failure ... ignored, aborts the process",
]

FAILED_NAMES = ["demo::child_thread_output", "demo::expects_failure_missing",
                "demo::expects_other_failure", "demo::fails_with_output",
                "demo::invalid_utf8_output", "demo::nonzero_status"]
SUMMARY = ("\ntest result: FAILED. 8 passed; 6 failed; 5 ignored; 0 measured; 0 filtered out; "
           "finished in T\n\n")


def expects_missing_message():
    line = source_line('"demo::expects_failure_missing"')
    column = open(os.path.join(SOURCE_DIR, SOURCE)).read().splitlines()[line - 1].index(
        '"demo::expects_failure_missing"') + 2
    return f"test did not panic as expected at {SOURCE}:{line}:{column}"


def failures_section(first_report_has_note, others_note=False):
    """The failures section of a full run, as a regular expression (blocks in arrival order)."""
    blocks = [
        ("demo::fails_with_output", re.escape("boom\n") +
         report("demo::fails_with_output", "deliberate failure", 'raise_failure("deliberate failure")',
                note=first_report_has_note)),
        ("demo::expects_other_failure",
         report("demo::expects_other_failure", "haystack\tline\n",
                'raise_failure("haystack\\tline\\n")', note=others_note) +
         re.escape('note: panic did not contain expected string\n'
                   '      panic message: "haystack\\tline\\n"\n'
                   ' expected substring: "needle \\"q\\""')),
        ("demo::expects_failure_missing", re.escape("note: " + expects_missing_message())),
        ("demo::child_thread_output", re.escape("from a child thread\n") +
         report("demo::child_thread_output", "child finished", 'raise_failure("child finished")', note=others_note)),
        ("demo::invalid_utf8_output", re.escape('bad \ufffd\ufffd bytes ]]> <? "q"\n') +
         report("demo::invalid_utf8_output", "bad bytes", 'raise_failure("bad bytes")', note=others_note)),
    ]
    return blocks


def sequential_expected():
    head = re.escape("\nrunning 19 tests\n" + "\n".join(SEQUENTIAL_LINES) + "\n")
    blocks = "".join(re.escape(f"---- {name} stdout ----\n") + body + "\n"
                     for name, body in failures_section(True))
    names = "".join(f"    {name}\n" for name in FAILED_NAMES)
    tail = re.escape("\nfailures:\n" + names + SUMMARY)
    return "^" + head + re.escape("\nfailures:\n\n") + blocks + tail + "$"


class FullRun(RunnerTestCase):
    def test_sequential_pretty_run_shows_every_verdict(self):
        result = run(DEMO, "--test-threads", "1")
        self.assertStatus(result, 101)
        self.assertEqual(result.stderr, b"")
        self.assertRegex(without_finish_time(result.stdout).decode(), sequential_expected())

    def test_parallel_pretty_run_has_the_same_lines_in_another_order(self):
        result = run(DEMO, "--test-threads", "2")
        self.assertStatus(result, 101)
        text = without_finish_time(result.stdout).decode()
        lines = text.split("\nfailures:\n")[0].splitlines()
        self.assertEqual(lines[:2], ["", "running 19 tests"])
        self.assertEqual(sorted(lines[2:]), sorted(SEQUENTIAL_LINES))
        for name, body in failures_section(None, None):
            self.assertRegex(text, re.escape(f"---- {name} stdout ----\n") + body + "\n")
        self.assertTrue(text.endswith("\nfailures:\n" + "".join(f"    {n}\n" for n in FAILED_NAMES)
                                      + SUMMARY))

    def test_terse_runs(self):
        for threads in ("1", "2"):
            with self.subTest(threads=threads):
                result = run(DEMO, "-q", "--test-threads", threads)
                self.assertStatus(result, 101)
                text = without_finish_time(result.stdout).decode()
                progress, rest = text.split("\nfailures:\n", 1)
                # Each failure stands on its own line; passes and ignores are one mark each.
                marks = re.sub(r"\S+ --- FAILED\n", "", progress.split("running 19 tests\n")[1])
                marks = re.sub(r" \d+/19\n", "", marks)
                self.assertEqual(sorted(marks), sorted("." * 8 + "i" * 5))
                self.assertEqual(sorted(re.findall(r"(\S+) --- FAILED\n", progress)),
                                 FAILED_NAMES)
                self.assertTrue(rest.endswith(SUMMARY))
                self.assertNotIn("(time limit exceeded)", rest)

    def test_terse_sequential_progress_marks(self):
        result = run(DEMO, "-q", "--test-threads", "1")
        self.assertEqual(result.stdout.decode().split("\nfailures:\n")[0],
                         "\nrunning 19 tests\n.. 2/19\ndemo::fails_with_output --- FAILED\n"
                         "ii. 6/19\ndemo::expects_other_failure --- FAILED\n"
                         "demo::expects_failure_missing --- FAILED\n"
                         "demo::child_thread_output --- FAILED\n"
                         "demo::invalid_utf8_output --- FAILED\n"
                         "demo::nonzero_status --- FAILED\n.....iii")

    def test_show_output_lists_successes(self):
        result = run(DEMO, "--show-output", "--test-threads", "1", "passes", "divide")
        self.assertStatus(result, 0)
        text = without_finish_time(result.stdout).decode()
        self.assertRegex(text, "^" + re.escape(
            "\nrunning 3 tests\ntest demo::passes_quietly ... ok\ntest demo::passes_with_output ... ok\n"
            "test demo::expects_divide_failure - should panic ... ok\n\nsuccesses:\n\n"
            "---- demo::passes_with_output stdout ----\nhello from a passing test\n\n"
            "---- demo::expects_divide_failure stdout ----\n") +
            failure_report("demo::expects_divide_failure", "attempt to divide by zero",
                           location=re.escape("crates/vorn-runtime/src/blocked_data/block_layout.h:") + r"\d+:\d+")
            + re.escape("\n\nsuccesses:\n    demo::expects_divide_failure\n    demo::passes_quietly\n"
                        "    demo::passes_with_output\n\ntest result: ok. 3 passed; 0 failed; 0 ignored; "
                        "0 measured; 16 filtered out; finished in T\n\n") + "$")

    def test_no_capture_prints_straight_through(self):
        result = run(DEMO, "--no-capture", "--test-threads", "1", "--exact", "demo::fails_with_output")
        self.assertStatus(result, 101)
        self.assertEqual(without_finish_time(result.stdout).decode(),
                         "\nrunning 1 test\ntest demo::fails_with_output ... boom\nFAILED\n\n"
                         "failures:\n\nfailures:\n    demo::fails_with_output\n\ntest result: FAILED. "
                         "0 passed; 1 failed; 0 ignored; 0 measured; 18 filtered out; finished in T\n\n")
        self.assertRegex(result.stderr.decode(),
                         "^" + report("demo::fails_with_output", "deliberate failure",
                                      'raise_failure("deliberate failure")', note=True) + "$")


class Selection(RunnerTestCase):
    def test_ignored_runs_only_ignored_tests(self):
        result = run(DEMO, "--ignored", "--test-threads", "1", *SKIP_SPECIAL)
        self.assertStatus(result, 0)
        self.assertEqual(without_finish_time(result.stdout),
                         b"\nrunning 2 tests\ntest demo::ignored_with_reason ... ok\n"
                         b"test demo::ignored_plain ... ok\n\ntest result: ok. 2 passed; 0 failed; "
                         b"0 ignored; 0 measured; 17 filtered out; finished in T\n\n")

    def test_include_ignored_runs_everything(self):
        result = run(DEMO, "--include-ignored", "--test-threads", "1", *SKIP_SPECIAL)
        self.assertStatus(result, 101)
        self.assertIn(b"test demo::ignored_plain ... ok\n", result.stdout)
        self.assertIn(b"10 passed; 6 failed; 0 ignored; 0 measured; 3 filtered out", result.stdout)

    def test_listing(self):
        result = run(DEMO, "--list", "demo::i")
        self.assertStatus(result, 0)
        self.assertEqual(result.stdout, b"demo::ignored_with_reason: test\ndemo::ignored_plain: test\n"
                                        b"demo::invalid_utf8_output: test\ndemo::integration_kind: test\n"
                                        b"\n4 tests, 0 benchmarks\n")
        result = run(DEMO, "--list", "bench")
        self.assertEqual(result.stdout, b"demo::bench_fixed: benchmark\n\n0 tests, 1 benchmark\n")


BENCH_LINE = "  1,006,000.50 ns/iter (+/- 12,000.00) = 4 MB/s"


class Benchmarks(RunnerTestCase):
    def test_bench_alone_ignores_the_plain_tests(self):
        result = run(DEMO, "--bench", "--test-threads", "1", "demo::bench_fixed", "demo::passes")
        self.assertStatus(result, 0)
        self.assertEqual(without_finish_time(result.stdout).decode(),
                         "\nrunning 3 tests\ntest demo::passes_quietly ... ignored\n"
                         "test demo::passes_with_output ... ignored\n"
                         f"test demo::bench_fixed ... bench: {BENCH_LINE}\n\n"
                         "test result: ok. 0 passed; 0 failed; 2 ignored; 1 measured; 16 filtered out; "
                         "finished in T\n\n")

    def test_bench_with_test_runs_both(self):
        result = run(DEMO, "--bench", "--test", "--test-threads", "2", "demo::bench_fixed",
                     "demo::passes_quietly")
        self.assertStatus(result, 0)
        self.assertEqual(without_finish_time(result.stdout).decode(),
                         "\nrunning 2 tests\ntest demo::passes_quietly ... ok\n"
                         f"test demo::bench_fixed ... bench: {BENCH_LINE}\n\n"
                         "test result: ok. 1 passed; 0 failed; 0 ignored; 1 measured; 17 filtered out; "
                         "finished in T\n\n")

    def test_terse_bench_line(self):
        result = run(DEMO, "--bench", "-q", "--exact", "demo::bench_fixed")
        self.assertIn(f"bench: {BENCH_LINE}\n".encode(), result.stdout)

    def test_benchmark_as_test_when_not_measuring(self):
        result = run(DEMO, "--exact", "demo::bench_fixed")
        self.assertStatus(result, 0)
        self.assertIn(b"test demo::bench_fixed ... ok\n", result.stdout)


class Experimental(RunnerTestCase):
    def test_exclude_should_panic(self):
        result = run(DEMO, "-Z", "unstable-options", "--exclude-should-panic", "--list",
                     "demo::expects", env=EXPERIMENTAL)
        self.assertStatus(result, 0)
        self.assertEqual(result.stdout, b"0 tests, 0 benchmarks\n")

    def test_fail_fast_stops_after_the_first_failure(self):
        result = run(DEMO, "-Zunstable-options", "--fail-fast", "--test-threads", "1", env=EXPERIMENTAL)
        self.assertStatus(result, 101)
        text = without_finish_time(result.stdout).decode()
        self.assertIn("test demo::fails_with_output ... FAILED\n\nfailures:\n", text)
        self.assertNotIn("demo::ignored_with_reason", text)
        self.assertTrue(text.endswith("\ntest result: FAILED. 2 passed; 1 failed; 0 ignored; "
                                      "0 measured; 0 filtered out; finished in T\n\n"))

    def test_ensure_time_fails_a_slow_unit_test_by_default_limits(self):
        result = run(DEMO, "-Z", "unstable-options", "--ensure-time", "--exact", "demo::slow_unit",
                     env=EXPERIMENTAL)
        self.assertStatus(result, 101)
        self.assertRegex(without_finish_time(result.stdout).decode(),
                         r"^\nrunning 1 test\ntest demo::slow_unit \.\.\. FAILED \(time limit exceeded\)"
                         r" <" + SLOW_UNIT_SHOWN +
                         r"s>\n\nfailures \(time limit exceeded\):\n\nfailures \(time limit "
                         r"exceeded\):\n    demo::slow_unit\n\ntest result: FAILED\. 0 passed; 1 failed; "
                         r"0 ignored; 0 measured; 18 filtered out; finished in T\n\n$")

    def test_ensure_time_with_wider_limits_passes(self):
        result = run(DEMO, "-Z", "unstable-options", "--ensure-time", "--exact", "demo::slow_unit",
                     env=dict(EXPERIMENTAL, VORN_TEST_TIME_UNIT="1000,2000"))
        self.assertStatus(result, 0)
        self.assertRegex(result.stdout.decode(),
                         r"test demo::slow_unit \.\.\. ok <" + SLOW_UNIT_SHOWN + r"s>\n")

    def test_report_time_only_shows_times(self):
        result = run(DEMO, "-Z", "unstable-options", "--report-time", "--exact", "demo::slow_unit",
                     env=EXPERIMENTAL)
        self.assertStatus(result, 0)
        self.assertRegex(result.stdout.decode(),
                         r"test demo::slow_unit \.\.\. ok <" + SLOW_UNIT_SHOWN + r"s>\n")

    def test_gated_options_need_the_permission(self):
        result = run(DEMO, "-Z", "unstable-options", "--fail-fast")
        self.assertStatus(result, 101)
        self.assertEqual(result.stderr, b"error: the option `Z` is only accepted on the experimental "
                                        b"channel (set VORN_EXPERIMENTAL=1)\n")


class Aborts(RunnerTestCase):
    def test_stack_overflow_is_reported_and_aborts(self):
        result = run(DEMO, "--ignored", "--exact", "demo::stack_overflow", "--test-threads", "1")
        self.assertEqual(result.status, -signal.SIGABRT)
        self.assertEqual(result.stdout, b"\nrunning 1 test\ntest demo::stack_overflow ... ")
        self.assertRegex(result.stderr.decode(),
                         r"^\nthread 'demo::stack_overflow' \(\d+\) has overflowed its stack\n"
                         r"fatal runtime error: stack overflow, aborting\n" +
                         re.escape(killed_by_signal_note(signal.SIGABRT)) + "$")

    def test_uncatchable_failure_flushes_the_capture_and_aborts(self):
        result = run(DEMO, "--ignored", "--exact", "demo::uncatchable_failure", "--test-threads", "1")
        self.assertEqual(result.status, -signal.SIGABRT)
        self.assertEqual(result.stdout,
                         b"\nrunning 1 test\ntest demo::uncatchable_failure ... before the abort\n")
        self.assertRegex(result.stderr.decode(),
                         "^" + report("demo::uncatchable_failure", "cannot be caught",
                                      'raise_failure("cannot be caught")', note=True) +
                         re.escape("thread caused non-unwinding panic. aborting.\n" +
                                   killed_by_signal_note(signal.SIGABRT)) + "$")

    def test_uncatchable_failure_without_capture(self):
        result = run(DEMO, "--ignored", "--exact", "demo::uncatchable_failure", "--test-threads", "1",
                     "--no-capture")
        self.assertEqual(result.status, -signal.SIGABRT)
        self.assertEqual(result.stdout,
                         b"\nrunning 1 test\ntest demo::uncatchable_failure ... before the abort\n")
        self.assertRegex(result.stderr.decode(),
                         "^" + report("demo::uncatchable_failure", "cannot be caught",
                                      'raise_failure("cannot be caught")', note=True) +
                         re.escape("thread caused non-unwinding panic. aborting.\n" +
                                   killed_by_signal_note(signal.SIGABRT)) + "$")


def has_line_tables(name):
    """Whether binutils' readelf finds line tables in the executable (the fixture asks for them)."""
    if shutil.which("readelf") is None:
        return False
    sections = subprocess.run(["readelf", "-S", "-W", executable(name)], capture_output=True,
                              text=True).stdout
    return ".debug_line" in sections


class Backtraces(RunnerTestCase):
    FAILING_LINE = 'raise_failure("deliberate failure")'

    def backtrace_of(self, style):
        result = run(DEMO, "--exact", "demo::fails_with_output", env={"VORN_BACKTRACE": style})
        self.assertStatus(result, 101)
        stdout = result.stdout.decode()
        start = stdout.index("stack backtrace:\n")
        return stdout[start:stdout.index("\n\n", start) + 1]

    def assert_body_location(self, trace):
        """The test body's frame names its function, and its source line when there are tables."""
        frame = re.search(r"^ +\d+: (?:0x[0-9a-f]+ - )?\(anonymous namespace\)::fails_with_output\(\)\n"
                          r"(?: {13}at (.+):(\d+)\n)?", trace, re.MULTILINE)
        self.assertTrue(frame, msg=trace)
        if not has_line_tables(DEMO):
            return
        self.assertTrue(frame.group(1), msg=trace)
        self.assertEqual(os.path.realpath(frame.group(1)),
                         os.path.realpath(os.path.join(SOURCE_DIR, SOURCE)))
        self.assertEqual(int(frame.group(2)), source_line(self.FAILING_LINE))

    def test_short_backtrace_shows_only_the_test_body(self):
        trace = self.backtrace_of("1")
        self.assert_body_location(trace)
        self.assertRegex(trace, r"^stack backtrace:\n"
                                r" +\d+: \(anonymous namespace\)::fails_with_output\(\)\n"
                                r"(?: {13}at .+:\d+\n)?" +
                         re.escape("note: Some details are omitted, run with `VORN_BACKTRACE=full` "
                                   "for a verbose backtrace.\n") + "$")

    def test_full_backtrace_shows_every_frame_with_its_address(self):
        trace = self.backtrace_of("full")
        self.assert_body_location(trace)
        frames = re.findall(r"^ +(\d+): 0x[0-9a-f]+ - (.+)$", trace, re.MULTILINE)
        self.assertIn("vorn::runner::raise_failure(vorn::runner::FailurePayload, "
                      "vorn::runner::SourcePosition)", [name for _, name in frames])
        numbers = [int(number) for number, _ in frames]
        self.assertEqual(numbers, list(range(numbers[0], numbers[0] + len(numbers))))
        # Every line is a frame or the place of the frame above it.
        for line in trace.splitlines()[1:]:
            self.assertRegex(line, r"^(?: +\d+: 0x[0-9a-f]+ - .+| {13}(?:at|in) .+)$")
        self.assertNotIn("note: Some details are omitted", trace)


if __name__ == "__main__":
    unittest.main()
