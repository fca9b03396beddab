"""End-to-end checks of tests that skip themselves at run time (vorn-runner-skip): each is reported
as ignored with its reason, byte for byte as a test ignored with the same reason is, in every
format and in both isolation modes; a failure wins over a skip; a skip where no test runs is a
failure report."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

from harness import SOURCE_DIR, RunnerTestCase, failure_report, run, without_finish_time

SKIP = "vorn-runner-skip"
SOURCE = "tests/fixtures/skip_suite.cpp"
SCHEMA = os.path.join(SOURCE_DIR, "..", "shared", "schemas", "junit-10.xsd")
UNSTABLE = ["-Z", "unstable-options", "--format"]
FORMATS = {"pretty": [], "terse": ["-q"], "json": [*UNSTABLE, "json"],
           "junit": [*UNSTABLE, "junit"]}
ISOLATION = {"thread": {}, "process": {"VORN_TEST_ISOLATION": "process"}}
JSON_TIME = re.compile(rb', "exec_time": [0-9.e-]+ \}\n')


def normalised(stdout):
    return JSON_TIME.sub(b", \"exec_time\": T }\n", without_finish_time(stdout))


def run_skip(*arguments, isolation="thread"):
    return run(SKIP, *arguments, env=dict(ISOLATION[isolation], VORN_EXPERIMENTAL="1"))


class SkippedTests(RunnerTestCase):
    def test_a_skip_reads_as_the_same_ignore_reason_given_before_the_run(self):
        expected = {
            "pretty": b"\nrunning 1 test\ntest skip::no_device ... ignored, no device\n\n"
                      b"test result: ok. 0 passed; 0 failed; 1 ignored; 0 measured; "
                      b"7 filtered out; finished in T\n\n",
            "terse": b"\nrunning 1 test\ni\n"
                     b"test result: ok. 0 passed; 0 failed; 1 ignored; 0 measured; "
                     b"7 filtered out; finished in T\n\n"
                     b"test: skip::no_device, ignore_message: no device\n\n",
            "json": b'{ "type": "suite", "event": "started", "test_count": 1 }\n'
                    b'{ "type": "test", "event": "started", "name": "skip::no_device" }\n'
                    b'{ "type": "test", "name": "skip::no_device", "event": "ignored", '
                    b'"message": "no device" }\n'
                    b'{ "type": "suite", "event": "ok", "passed": 0, "failed": 0, "ignored": 1, '
                    b'"measured": 0, "filtered_out": 7, "exec_time": T }\n',
            "junit": b'<?xml version="1.0" encoding="UTF-8"?><testsuites><testsuite name="test" '
                     b'package="test" id="0" errors="0" failures="0" tests="1" skipped="1" >'
                     b'<system-out/><system-err/></testsuite></testsuites>\n',
        }
        for isolation in ISOLATION:
            for name, options in FORMATS.items():
                with self.subTest(isolation=isolation, format=name):
                    skipped = run_skip(*options, "--exact", "skip::no_device", isolation=isolation)
                    static = run_skip(*options, "--exact", "skip::statically", isolation=isolation)
                    self.assertStatus(skipped, 0)
                    self.assertEqual(skipped.stderr, b"")
                    self.assertEqual(normalised(skipped.stdout), expected[name])
                    self.assertEqual(normalised(static.stdout).replace(b"statically", b"no_device"),
                                     expected[name])

    def test_every_way_to_skip_in_one_run(self):
        # One thread, so that the results come in name order; the failing test is left out.
        expected = (b"\nrunning 7 tests\n"
                    b"test skip::bench ... ignored, no timer\n"
                    b"test skip::from_a_started_thread ... ignored, unsupported CPU\n"
                    b"test skip::instead_of_the_expected_failure - should panic ... ignored, no device\n"
                    b"test skip::no_device ... ignored, no device\n"
                    b"test skip::passes ... ok\n"
                    b"test skip::statically ... ignored, no device\n"
                    b"test skip::through_catch_failure ... ignored, not here\n\n"
                    b"test result: ok. 1 passed; 0 failed; 6 ignored; 0 measured; "
                    b"1 filtered out; finished in T\n\n")
        for isolation in ISOLATION:
            with self.subTest(isolation=isolation):
                result = run_skip("--test-threads", "1", "--skip", "skip::after_a_failed_check",
                                  isolation=isolation)
                self.assertStatus(result, 0)
                self.assertEqual(result.stderr, b"")
                self.assertEqual(without_finish_time(result.stdout), expected)

    def test_the_output_of_a_skipped_test_is_in_its_json_record(self):
        for isolation in ISOLATION:
            with self.subTest(isolation=isolation):
                result = run_skip(*FORMATS["json"], "--exact", "skip::from_a_started_thread",
                                  isolation=isolation)
                self.assertStatus(result, 0)
                self.assertIn(b'{ "type": "test", "name": "skip::from_a_started_thread", '
                              b'"event": "ignored", "stdout": "probing the CPU\\n", '
                              b'"message": "unsupported CPU" }\n', result.stdout)

    def test_a_benchmark_that_skips_is_ignored_when_measured(self):
        result = run_skip("--bench", "skip::bench")
        self.assertStatus(result, 0)
        self.assertEqual(without_finish_time(result.stdout),
                         b"\nrunning 1 test\ntest skip::bench ... ignored, no timer\n\n"
                         b"test result: ok. 0 passed; 0 failed; 1 ignored; 0 measured; "
                         b"7 filtered out; finished in T\n\n")

    def test_a_failure_before_the_skip_fails_the_test(self):
        name = "skip::after_a_failed_check"
        for isolation in ISOLATION:
            with self.subTest(isolation=isolation):
                result = run_skip("--exact", name, isolation=isolation)
                self.assertStatus(result, 101)
                stdout = without_finish_time(result.stdout).decode()
                report = failure_report(name, "assertion `left == right` failed\n  left: 1\n right: 2",
                                        location=re.escape(f"{SOURCE}:33:12"))
                self.assertRegex(stdout, "^" + re.escape(
                    f"\nrunning 1 test\ntest {name} ... FAILED\n\nfailures:\n\n---- {name} stdout ----\n")
                    + report + re.escape(
                    f"\n\nfailures:\n    {name}\n\ntest result: FAILED. 0 passed; 1 failed; "
                    "0 ignored; 0 measured; 7 filtered out; finished in T\n\n") + "$")

    def test_a_skip_where_no_test_runs_is_a_failure_report(self):
        result = run(SKIP, "--skip-before-run")
        self.assertStatus(result, 101)
        self.assertEqual(result.stdout, b"")
        self.assertRegex(result.stderr.decode(), "^" + failure_report(
            "main", 'skip("no device") was called where no test runs',
            location=re.escape(f"{SOURCE}:") + r"\d+:\d+") + "$")


@unittest.skipUnless(shutil.which("xmllint") and os.path.exists(SCHEMA), "needs xmllint and the schema")
class SkippedTestsInJunit(RunnerTestCase):
    def test_a_run_with_skipped_tests_is_a_valid_document(self):
        result = run_skip(*FORMATS["junit"], "--skip", "skip::after_a_failed_check")
        self.assertStatus(result, 0)
        self.assertEqual(result.stdout,
                         b'<?xml version="1.0" encoding="UTF-8"?><testsuites><testsuite name="test" '
                         b'package="test" id="0" errors="0" failures="0" tests="7" skipped="6" >'
                         b'<testcase classname="skip" name="passes" time="0"/>'
                         b'<system-out/><system-err/></testsuite></testsuites>\n')
        with tempfile.NamedTemporaryFile(suffix=".xml") as handle:
            handle.write(result.stdout)
            handle.flush()
            checked = subprocess.run(["xmllint", "--noout", "--schema", SCHEMA, handle.name],
                                     capture_output=True)
        self.assertEqual(checked.returncode, 0, checked.stderr.decode())


if __name__ == "__main__":
    unittest.main()
