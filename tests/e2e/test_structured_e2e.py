"""JSON lines and JUnit XML from the real executables, judged by real parsers and the schema."""

import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

from harness import SLOW_UNIT_SECONDS, SOURCE_DIR, RunnerTestCase, run

GEMM = "vorn-gemm-e2e"
DEMO = "vorn-runner-demo"
NAME = "tests::amp_block_layouts_are_bijections"
EXPERIMENTAL = {"VORN_EXPERIMENTAL": "1"}
UNSTABLE = ["-Z", "unstable-options"]
SKIP_SPECIAL = ["--skip", "demo::long_running", "--skip", "demo::stack_overflow",
                "--skip", "demo::uncatchable_failure"]
SCHEMA = os.path.join(SOURCE_DIR, "..", "shared", "schemas", "junit-10.xsd")
EXEC_TIME = re.compile(rb', "exec_time": [0-9.]+ \}\n$')


def structured(program, report_format, *arguments, env=None):
    return run(program, *UNSTABLE, "--format", report_format, *arguments,
               env=dict(EXPERIMENTAL, **(env or {})))


def records(result):
    lines = result.stdout.decode().splitlines()
    return [json.loads(line) for line in lines]


class JsonLines(RunnerTestCase):
    def test_passing_run_exact_records(self):
        result = structured(GEMM, "json")
        self.assertStatus(result, 0)
        lines = result.stdout.split(b"\n")
        self.assertEqual(lines[:3], [
            b'{ "type": "suite", "event": "started", "test_count": 1 }',
            b'{ "type": "test", "event": "started", "name": "' + NAME.encode() + b'" }',
            b'{ "type": "test", "name": "' + NAME.encode() + b'", "event": "ok" }'])
        self.assertRegex(lines[3].decode(),
                         r'^\{ "type": "suite", "event": "ok", "passed": 1, "failed": 0, "ignored": 0, '
                         r'"measured": 0, "filtered_out": 0, "exec_time": \d+(\.\d+)? \}$')
        self.assertEqual(lines[4:], [b""])

    def test_empty_run(self):
        result = structured(GEMM, "json", "nothing")
        self.assertStatus(result, 0)
        self.assertEqual(EXEC_TIME.sub(b" }\n", result.stdout.split(b"\n", 1)[1]),
                         b'{ "type": "suite", "event": "ok", "passed": 0, "failed": 0, "ignored": 0, '
                         b'"measured": 0, "filtered_out": 1 }\n')
        self.assertEqual(result.stdout.split(b"\n", 1)[0],
                         b'{ "type": "suite", "event": "started", "test_count": 0 }')

    def test_listing(self):
        result = structured(GEMM, "json", "--list")
        self.assertStatus(result, 0)
        self.assertEqual(result.stdout.decode(),
                         '{ "type": "suite", "event": "discovery" }\n'
                         f'{{ "type": "test", "event": "discovered", "name": "{NAME}", "ignore": false, '
                         '"ignore_message": "", "source_path": "crates/vorn-runtime/src/bin/vorn-gemm-e2e", '
                         '"start_line": 490, "start_col": 8, "end_line": 490, "end_col": 40 }\n'
                         '{ "type": "suite", "event": "completed", "tests": 1, "benchmarks": 0, '
                         '"total": 1, "ignored": 0 }\n')

    def test_full_demo_run_parses_and_reads_back(self):
        result = structured(DEMO, "json", "--test-threads", "2", *SKIP_SPECIAL)
        self.assertStatus(result, 101)
        parsed = records(result)
        finished = {r["name"]: r for r in parsed if r["type"] == "test" and "event" in r
                    and r["event"] != "started"}
        self.assertEqual(finished["demo::invalid_utf8_output"]["stdout"].split("\n")[0],
                         'bad \ufffd\ufffd bytes ]]> <? "q"')
        self.assertEqual(finished["demo::expects_other_failure"]["message"],
                         'panic did not contain expected string\n      panic message: '
                         '"haystack\\tline\\n"\n expected substring: "needle \\"q\\""')
        self.assertEqual(finished["demo::ignored_with_reason"], {
            "type": "test", "name": "demo::ignored_with_reason", "event": "ignored", "message": "slow"})
        self.assertEqual(finished["demo::nonzero_status"], {
            "type": "test", "name": "demo::nonzero_status", "event": "failed"})
        self.assertNotIn("stdout", finished["demo::passes_with_output"])
        self.assertEqual(parsed[-1]["event"], "failed")
        self.assertEqual((parsed[-1]["passed"], parsed[-1]["failed"], parsed[-1]["ignored"]), (8, 6, 2))
        # jq, a second independent reader, agrees on every record.
        if shutil.which("jq"):
            jq = subprocess.run(["jq", "-c", "."], input=result.stdout, capture_output=True, check=True)
            self.assertEqual([json.loads(line) for line in jq.stdout.decode().splitlines()], parsed)

    def test_show_output_and_bench_and_time_records(self):
        result = structured(DEMO, "json", "--show-output", "--test-threads", "1", "--exact",
                            "demo::passes_with_output")
        self.assertIn(b'"event": "ok", "stdout": "hello from a passing test\\n" }\n', result.stdout)
        result = structured(DEMO, "json", "--bench", "--exact", "demo::bench_fixed")
        self.assertIn(b'{ "type": "bench", "name": "demo::bench_fixed", "median": 1006000.5, '
                      b'"deviation": 12000, "mib_per_second": 4 }\n', result.stdout)
        result = structured(DEMO, "json", "--ensure-time", "--exact", "demo::slow_unit")
        self.assertStatus(result, 101)
        self.assertRegex(result.stdout.decode(),
                         r'\{ "type": "test", "name": "demo::slow_unit", "event": "failed", '
                         r'"exec_time": ' + SLOW_UNIT_SECONDS + r', "reason": "time limit exceeded" \}\n')

    def test_shuffle_seed_in_the_run_start(self):
        result = structured("vorn-runner-many", "json", "--shuffle-seed", "42", "t000")
        self.assertTrue(result.stdout.startswith(
            b'{ "type": "suite", "event": "started", "test_count": 10, "shuffle_seed": 42 }\n'))


@unittest.skipUnless(shutil.which("xmllint") and os.path.exists(SCHEMA), "needs xmllint and the schema")
class JunitDocuments(RunnerTestCase):
    def validate(self, document):
        with tempfile.NamedTemporaryFile(suffix=".xml") as handle:
            handle.write(document)
            handle.flush()
            checked = subprocess.run(["xmllint", "--noout", "--schema", SCHEMA, handle.name],
                                     capture_output=True)
        self.assertEqual(checked.returncode, 0, checked.stderr.decode())

    def test_passing_run_exact_document(self):
        result = structured(GEMM, "junit")
        self.assertStatus(result, 0)
        self.assertEqual(result.stdout,
                         b'<?xml version="1.0" encoding="UTF-8"?><testsuites><testsuite name="test" '
                         b'package="test" id="0" errors="0" failures="0" tests="1" skipped="0" >'
                         b'<testcase classname="unknown" name="' + NAME.encode() + b'" time="0"/>'
                         b'<system-out/><system-err/></testsuite></testsuites>\n')
        self.validate(result.stdout)

    def test_empty_run_document(self):
        result = structured(GEMM, "junit", "nothing")
        self.assertEqual(result.stdout,
                         b'<?xml version="1.0" encoding="UTF-8"?><testsuites><testsuite name="test" '
                         b'package="test" id="0" errors="0" failures="0" tests="0" skipped="0" >'
                         b'<system-out/><system-err/></testsuite></testsuites>\n')
        self.validate(result.stdout)

    def test_full_demo_run_validates_and_reads_back(self):
        for extra in ([], ["--show-output"], ["--ensure-time"], ["--bench", "--test"]):
            with self.subTest(extra=extra):
                result = structured(DEMO, "junit", "--test-threads", "2", *extra, *SKIP_SPECIAL)
                self.assertStatus(result, 101)
                self.assertEqual(result.stdout.count(b"\n"), 1)
                self.validate(result.stdout)
                root = ElementTree.fromstring(result.stdout)
                suite = root.find("testsuite")
                cases = {(c.get("classname"), c.get("name")): c for c in suite.findall("testcase")}
                invalid = cases[("unknown", "demo::invalid_utf8_output")]
                self.assertTrue(invalid.find("system-out").text.startswith(
                    'bad \ufffd\ufffd bytes ]]> <? "q"\n\nthread '))
                other = cases[("unknown", "demo::expects_other_failure")].find("failure")
                self.assertEqual(other.get("message"),
                                 'panic did not contain expected string\n      panic message: '
                                 '"haystack\\tline\\n"\n expected substring: "needle \\"q\\""')
                self.assertIn(("demo::nested", "unit_kind"), cases)
                self.assertIn(("integration", "demo::integration_kind"), cases)
                self.assertIn(("docs/layouts.md", "AmpA8 (line 12)"), cases)
                self.assertEqual(suite.get("skipped"), "2")

    def test_listing_in_junit_format_is_the_line_listing(self):
        result = structured(GEMM, "junit", "--list")
        self.assertEqual(result.stdout, f"{NAME}: test\n\n1 test, 0 benchmarks\n".encode())

    def test_timed_out_and_bench_cases(self):
        result = structured(DEMO, "junit", "--ensure-time", "--exact", "demo::slow_unit")
        self.assertRegex(result.stdout.decode(),
                         r'<testcase classname="demo" name="slow_unit" time="' + SLOW_UNIT_SECONDS + r'">'
                         r'<failure type="timeout"/></testcase>')
        result = structured(DEMO, "junit", "--bench", "--exact", "demo::bench_fixed")
        self.assertIn(b'<testcase classname="benchmark::unknown" name="demo::bench_fixed" '
                      b'time="50300025" />', result.stdout)
        self.validate(result.stdout)


if __name__ == "__main__":
    unittest.main()
