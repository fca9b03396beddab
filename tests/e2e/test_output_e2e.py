"""Output at its edges: coloured times, capability strings that cannot be expanded, benchmark
numbers that round into a new group or are not finite, texts that are not UTF-8, the abort of a
failure that cannot be caught, and failure reports that must go out in one write."""

import json
import os
import re
import select
import signal
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

from harness import (RUNNER_VARIABLES, SLOW_UNIT_SHOWN, RunnerTestCase, command, killed_by_signal_note, run,
                     run_on_terminal, without_finish_time)

GEMM = "vorn-gemm-e2e"
DEMO = "vorn-runner-demo"
OUTPUT = "vorn-runner-output"
NAME = "tests::amp_block_layouts_are_bijections"
EXPERIMENTAL = {"VORN_EXPERIMENTAL": "1"}
UNSTABLE = ["-Z", "unstable-options"]

GOOD = "setaf=\\E[3%p1%dm, setab=\\E[4%p1%dm, sgr0=\\E[0m"
ENTRIES = {
    "vorn-good": GOOD,
    # "%d" pops from an empty stack: the expansion fails.
    "vorn-bad-setaf": "setaf=%d, setab=\\E[4%p1%dm, sgr0=\\E[0m",
    "vorn-bad-sgr0": "setaf=\\E[3%p1%dm, setab=\\E[4%p1%dm, sgr0=%d",
}
GREEN, YELLOW, RED, RESET = b"\x1b[32m", b"\x1b[33m", b"\x1b[31m", b"\x1b[0m"
EXPANSION_ERROR = b"error: io error when running tests: terminal capability pops from an empty stack\n"


class Terminal(RunnerTestCase):
    """Runs with a terminal entry compiled by tic from the entries above."""

    @classmethod
    def setUpClass(cls):
        cls.directory = tempfile.TemporaryDirectory()
        source = os.path.join(cls.directory.name, "entries.src")
        with open(source, "w") as handle:
            for name, strings in ENTRIES.items():
                handle.write(f"{name}|entry for the output tests,\n\tcolors#8, {strings},\n")
        subprocess.run(["tic", "-o", cls.directory.name, source], check=True, capture_output=True)

    @classmethod
    def tearDownClass(cls):
        cls.directory.cleanup()

    def coloured(self, program, term, *arguments, env=None):
        environment = {"TERM": term, "TERMINFO": self.directory.name, **(env or {})}
        return run(program, "--color", "always", *arguments, env=environment)


class AutomaticColour(Terminal):
    def test_auto_colours_a_terminal_only_while_capturing(self):
        environment = {"TERM": "vorn-good", "TERMINFO": self.directory.name}
        for arguments, coloured in (([], True), (["--no-capture"], False)):
            with self.subTest(arguments=arguments):
                status, output = run_on_terminal(GEMM, "--color", "auto", *arguments,
                                                 env=environment)
                self.assertEqual(status, 0, output)
                self.assertIn(b"tests::amp_block_layouts_are_bijections ... ", output)
                self.assertEqual(GREEN in output, coloured, output)
                self.assertEqual(b"\x1b" in output, coloured, output)


class TimeColour(Terminal):
    def test_the_whole_time_text_is_coloured(self):
        for limits, colour in (("100,1000", YELLOW), ("50,100", RED)):
            with self.subTest(limits=limits):
                result = self.coloured(DEMO, "vorn-good", *UNSTABLE, "--report-time", "--exact",
                                       "demo::slow_unit",
                                       env=dict(EXPERIMENTAL, VORN_TEST_TIME_UNIT=limits))
                self.assertStatus(result, 0)
                self.assertRegex(result.stdout, b"\ntest demo::slow_unit \\.\\.\\. " + re.escape(GREEN) +
                                 b"ok" + re.escape(RESET + colour) + rb" <" +
                                 SLOW_UNIT_SHOWN.encode() + rb"s>" +
                                 re.escape(RESET) + b"\n\n")

    def test_a_time_below_the_limits_stays_plain(self):
        result = self.coloured(DEMO, "vorn-good", *UNSTABLE, "--report-time", "--exact",
                               "demo::slow_unit", env=dict(EXPERIMENTAL, VORN_TEST_TIME_UNIT="1000,2000"))
        self.assertStatus(result, 0)
        self.assertRegex(result.stdout, re.escape(GREEN) + b"ok" + re.escape(RESET) + rb" <" +
                         SLOW_UNIT_SHOWN.encode() + rb"s>\n")


class ExpansionErrors(Terminal):
    """Everything due before the failing expansion reaches standard output, then the error."""

    def test_text_before_a_failing_colour_is_written(self):
        cases = [
            ("parallel run", DEMO, "vorn-bad-setaf",
             ["--exact", "demo::passes_quietly", "--test-threads", "2"],
             b"\nrunning 1 test\ntest demo::passes_quietly ... "),
            ("run that selects nothing", GEMM, "vorn-bad-setaf", ["nothing matches this"],
             b"\nrunning 0 tests\n\ntest result: "),
            ("terse failure", DEMO, "vorn-bad-setaf", ["-q", "--exact", "demo::fails_with_output"],
             b"\nrunning 1 test\ndemo::fails_with_output --- "),
            ("only the reset fails", GEMM, "vorn-bad-sgr0", ["--test-threads", "2"],
             b"\nrunning 1 test\ntest " + NAME.encode() + b" ... " + GREEN + b"ok"),
        ]
        for title, program, term, arguments, stdout in cases:
            with self.subTest(title):
                result = self.coloured(program, term, *arguments)
                self.assertStatus(result, 101)
                self.assertEqual(result.stdout, stdout)
                self.assertEqual(result.stderr, EXPANSION_ERROR)


class BenchNumbers(RunnerTestCase):
    def test_rounding_carries_into_the_groups_and_huge_values_stay_whole(self):
        result = run(OUTPUT, "--bench", "--exact", "output::bench_rounds_into_a_new_group")
        self.assertStatus(result, 0)
        self.assertEqual(without_finish_time(result.stdout),
                         b"\nrunning 1 test\ntest output::bench_rounds_into_a_new_group ... bench:"
                         b"   1,000,000.00 ns/iter (+/- 1000000000000000019884,624,838,656.00)\n\n"
                         b"test result: ok. 0 passed; 0 failed; 0 ignored; 1 measured; "
                         b"7 filtered out; finished in T\n\n")


def strict_json(line):
    """Decodes one line as a JSON text: valid UTF-8, and no NaN or Infinity."""
    def reject(constant):
        raise ValueError(f"not a JSON number: {constant}")
    return json.loads(line.decode("utf-8"), parse_constant=reject)


class InvalidTexts(RunnerTestCase):
    def test_json_lines_stay_json(self):
        result = run(OUTPUT, *UNSTABLE, "--format", "json", "--bench", "--include-ignored",
                     "--skip", "output::report_writes", "--skip", "output::waits_for_input",
                     "--skip", "output::fails_uncatchably", "--test-threads", "1", env=EXPERIMENTAL)
        self.assertStatus(result, 0)
        records = [strict_json(line) for line in result.stdout.splitlines()]
        names = [record.get("name") for record in records if record.get("event") == "started"]
        self.assertIn("output::name_\ufffd_bad", names)
        benches = {record["name"]: record for record in records if record["type"] == "bench"}
        self.assertEqual(benches["output::bench_not_finite"],
                         {"type": "bench", "name": "output::bench_not_finite", "median": None,
                          "deviation": None})
        self.assertEqual(benches["output::bench_rounds_into_a_new_group"]["median"], 999999.999)
        self.assertIn(b'"median": null, "deviation": null }\n', result.stdout)

        result = run(OUTPUT, *UNSTABLE, "--format", "json", "--test-threads", "1", env=EXPERIMENTAL)
        self.assertStatus(result, 101)
        records = [strict_json(line) for line in result.stdout.splitlines()]
        messages = {record["name"]: record.get("message") for record in records
                    if record["type"] == "test" and "message" in record}
        self.assertEqual(messages["output::ignored_for_a_bad_reason"], "reason \ufffd")
        self.assertIn('panic message: "bad \ufffd bytes"', messages["output::message_with_bad_bytes"])

        listing = run(OUTPUT, *UNSTABLE, "--format", "json", "--list", env=EXPERIMENTAL)
        self.assertStatus(listing, 0)
        discovered = [strict_json(line) for line in listing.stdout.splitlines()]
        self.assertEqual(discovered[1]["name"], "output::name_\ufffd_bad")
        self.assertEqual(discovered[2]["ignore_message"], "reason \ufffd")

    def test_junit_documents_stay_well_formed(self):
        for arguments in ([], ["--bench"]):
            with self.subTest(arguments=arguments):
                result = run(OUTPUT, *UNSTABLE, "--format", "junit", "--test-threads", "1",
                             *arguments, env=EXPERIMENTAL)
                suite = ElementTree.fromstring(result.stdout).find("testsuite")
                cases = {case.get("name"): case for case in suite.iter("testcase")}
                if arguments:
                    self.assertEqual(cases["output::bench_not_finite"].get("time"), "0")
                    self.assertIn(b'name="output::bench_not_finite" time="0" />', result.stdout)
                else:
                    self.assertIn("output::name_\ufffd_bad", cases)
                    failure = cases["output::message_with_bad_bytes"].find("failure")
                    self.assertIn('panic message: "bad \ufffd bytes"', failure.get("message"))

    def test_console_reports_keep_the_raw_bytes(self):
        result = run(OUTPUT, "--test-threads", "1")
        self.assertIn(b"test output::name_\xff_bad ... ok\n", result.stdout)
        self.assertIn(b"ignored, reason \xfe\n", result.stdout)


class UncatchableFailure(RunnerTestCase):
    """The abort hook holds standard output: no report line follows the captured bytes."""

    def test_no_result_is_reported_after_the_captured_bytes(self):
        # One test waits for a byte on standard input; the other fails where it cannot be caught
        # with a report larger than a pipe holds, so the abort waits while standard error is not
        # read. The byte is sent once the captured bytes are out, and the waiting test's result
        # is then due on standard output while the process is still alive.
        environment = {k: v for k, v in os.environ.items() if k not in RUNNER_VARIABLES}
        process = subprocess.Popen(
            command(OUTPUT, "--ignored", "--exact", "--test-threads", "2",
                    "output::waits_for_input", "output::fails_uncatchably"),
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=environment)
        try:
            captured = b"captured before the abort\n"
            stdout = b""
            while not stdout.endswith(captured):
                ready, _, _ = select.select([process.stdout], [], [], 60)
                self.assertTrue(ready, msg=f"stdout so far: {stdout!r}")
                chunk = os.read(process.stdout.fileno(), 65536)
                self.assertTrue(chunk, msg=f"stdout ended: {stdout!r}")
                stdout += chunk
            process.stdin.write(b"x")
            process.stdin.flush()
            ready, _, _ = select.select([process.stdout], [], [], 3)
            if ready:
                stdout += os.read(process.stdout.fileno(), 65536)
            rest, stderr = process.communicate(timeout=60)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
        self.assertEqual(stdout + rest, b"\nrunning 2 tests\n" + captured)
        self.assertEqual(process.returncode, -signal.SIGABRT)
        self.assertTrue(stderr.endswith(b"r" * 100 + b"\n" + b"note: run with `VORN_BACKTRACE=1` "
                                        b"environment variable to display a backtrace\n"
                                        b"thread caused non-unwinding panic. aborting.\n" +
                                        killed_by_signal_note(signal.SIGABRT).encode()),
                        msg=stderr[-300:])


class ReportWrites(RunnerTestCase):
    """Standard error is a packet socket inside the test, so each write arrives as one packet."""

    def test_a_report_that_fits_512_bytes_is_one_write(self):
        for backtrace in (None, "1"):
            with self.subTest(backtrace=backtrace):
                result = run(OUTPUT, "--ignored", "--exact", "output::report_writes", "--no-capture",
                             env={"VORN_BACKTRACE": backtrace} if backtrace else None)
                self.assertStatus(result, 0)
                writes = re.search(rb"writes:((?: \d+)*)\n", result.stdout)
                self.assertTrue(writes, msg=result.stdout)
                lengths = [int(length) for length in writes.group(1).split()]
                self.assertEqual(len(lengths), 2, msg=lengths)  # the report, then the note or backtrace
                self.assertTrue(449 <= lengths[0] <= 512, msg=lengths)
                if not backtrace:
                    self.assertEqual(lengths[1], 78)


if __name__ == "__main__":
    unittest.main()
