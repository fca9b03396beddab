"""End-to-end checks of the non-fatal checks (vorn-runner-expect): every failure is reported in
the test's output, the test goes on and fails at its end, and the run's status says so; two texts
with lines are shown with a line diff; a value against a matcher is shown with the matcher's
words; every report shows the context scopes open where it was raised."""

import re
import unittest

from harness import BACKTRACE_NOTE, RunnerTestCase, failure_report, run, without_finish_time

EXPECT = "vorn-runner-expect"
SOURCE = "tests/fixtures/expect_suite.cpp"


# expect::texts_show_a_line_diff: one line changed, and a line feed at the end on the left only.
LINE_DIFF_REPORT = (
    "assertion `left == right` failed\n"
    '  left: "name = demo\\nthreads = 2\\nseed = 7\\nlayout = AmpA16\\n"\n'
    ' right: "name = demo\\nthreads = 4\\nseed = 7\\nlayout = AmpA16"\n'
    "  diff: - left, + right\n"
    "    name = demo\n"
    "  - threads = 2\n"
    "  + threads = 4\n"
    "    seed = 7\n"
    "  - layout = AmpA16\n"
    "  + layout = AmpA16\n"
    "  \\ no line feed at the end")


# expect::a_value_against_a_matcher: the non-fatal failure, then the fatal one that ends the test.
EACH_REPORT = (
    "assertion `value matches expected` failed\n"
    '   value: {"AmpA16", "RowMajor"}\n'
    'expected: each element (starts with "Amp")')
ALL_OF_REPORT = (
    "assertion `value matches expected` failed: no layout names\n"
    '   value: "layout = AmpA16"\n'
    'expected: all of (starts with "layout", not (contains "Amp"))')
# expect::with_context_in_every_report: the table's scope, then the row's.
CONTEXT_LINES = "\n  context: table squares"
ROW_1 = '\n  context: row 1: "three"'
ROW_3 = '\n  context: row 3: "five"'


def relation_report(thread, relation, left, right, line, column, message="", note=False):
    text = f"assertion `left {relation} right` failed{': ' + message if message else ''}\n" \
           f"  left: {left}\n right: {right}"
    return failure_report(thread, text, location=re.escape(f"{SOURCE}:{line}:{column}"), note=note)


class NonFatalChecks(RunnerTestCase):
    def test_every_failure_is_reported_and_the_test_fails_at_its_end(self):
        # One thread, so that the failures are listed in a known order.
        for threads in ("1",):
            with self.subTest(threads=threads):
                result = run(EXPECT, "--test-threads", threads)
                self.assertStatus(result, 101)
                self.assertEqual(result.stderr, b"")
                stdout = without_finish_time(result.stdout).decode()
                lines = stdout.splitlines()
                self.assertEqual(sorted(lines[2:8]), [
                    "test expect::a_value_against_a_matcher ... FAILED",
                    "test expect::every_bad_row_is_reported ... FAILED",
                    "test expect::holds ... ok",
                    "test expect::on_a_thread_and_in_a_destructor ... FAILED",
                    "test expect::texts_show_a_line_diff ... FAILED",
                    "test expect::with_context_in_every_report ... FAILED"])
                rows = "expect::every_bad_row_is_reported"
                others = "expect::on_a_thread_and_in_a_destructor"
                texts = "expect::texts_show_a_line_diff"
                matcher = "expect::a_value_against_a_matcher"
                context = "expect::with_context_in_every_report"
                expected = (
                    re.escape("\nfailures:\n\n---- " + matcher + " stdout ----\n")
                    + failure_report(matcher, EACH_REPORT,
                                     location=re.escape(f"{SOURCE}:54:14"), note=None)
                    + failure_report(matcher, ALL_OF_REPORT,
                                     location=re.escape(f"{SOURCE}:55:13"), note=False)
                    + re.escape("\n---- " + rows + " stdout ----\n")
                    # Both bad rows, in order, and the line printed after the loop.
                    + relation_report(rows, "==", 9, 10, 30, 14, "three", note=None)
                    + relation_report(rows, "==", 25, 24, 30, 14, "five")
                    + re.escape("after the loop\n\n---- " + others + " stdout ----\n")
                    # The started thread's failure, then the destructor's.
                    + relation_report("<unnamed>", "<", 2, 1, 41, 29, note=None)
                    + failure_report(others, "assertion failed: closed before the end",
                                     location=re.escape(f"{SOURCE}:23:28"), note=False)
                    + re.escape("\n---- " + texts + " stdout ----\n")
                    + failure_report(texts, LINE_DIFF_REPORT,
                                     location=re.escape(f"{SOURCE}:48:12"), note=False)
                    + re.escape("\n---- " + context + " stdout ----\n")
                    # The context lines follow each report's own text, outer scope first.
                    + relation_report(context, "==", 9, "10" + CONTEXT_LINES + ROW_1, 66, 14)
                    + relation_report(context, "==", 25, "24" + CONTEXT_LINES + ROW_3, 66, 14)
                    + failure_report("<unnamed>",
                                     "assertion failed: on a started thread" + CONTEXT_LINES,
                                     location=re.escape(f"{SOURCE}:68:25"), note=False)
                    + re.escape("\n\nfailures:\n    " + matcher + "\n    " + rows + "\n    "
                                + others + "\n    " + texts + "\n    " + context + "\n\n"
                                "test result: FAILED. 1 passed; 5 failed; 0 ignored; 0 measured; "
                                "0 filtered out; finished in T\n\n"))
                self.assertRegex(stdout, "^\nrunning 6 tests\n(?:test [^\n]+\n){6}" + expected + "$")
                # The note on backtraces comes once per process, with its first report.
                self.assertEqual(stdout.count(BACKTRACE_NOTE), 1)


if __name__ == "__main__":
    unittest.main()
