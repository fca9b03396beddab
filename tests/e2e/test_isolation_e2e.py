"""End-to-end checks with vorn-runner-isolation of VORN_TEST_ISOLATION=process, which runs each
test in a process of its own, and of VORN_TEST_TIMEOUT, the time limit of a test, in both modes:
ordinary tests reported byte for byte as on a thread, crashes and early exits that fail only their
own test, output from every channel of the test's process, a run ended by a signal that leaves no
process behind, and the variables' errors."""

import collections
import contextlib
import json
import os
import re
import signal
import subprocess
import tempfile
import time
import unittest
import xml.etree.ElementTree as ElementTree

from harness import (EMULATOR, RunnerTestCase, command, executable, failure_report, run,
                     without_finish_time)
from test_protocol_e2e import (comparable, environment, started, test_cases, wait_for_output,
                               without_emulator_note, without_times)

ISOLATION = "vorn-runner-isolation"
THREAD_SANITIZED = os.environ.get("VORN_THREAD_SANITIZED") == "1"
SANITIZED = os.environ.get("VORN_SANITIZED") == "1"
EXPERIMENTAL = {"VORN_EXPERIMENTAL": "1"}
PROCESS = {"VORN_TEST_ISOLATION": "process"}
TOTAL = 18  # tests in the suite

# Emulation and the sanitizers slow every test down (a fork of a sanitized process copies the
# page tables of its shadow memory too); only the hanging tests may reach the limit.
SLOW = bool(EMULATOR) or THREAD_SANITIZED or SANITIZED
LIMIT = "3" if SLOW else "1"
SAFETY = 600 if SLOW else 120  # seconds a run may take before the check gives up on it

FORMATS = {
    "pretty": [],
    "terse": ["-q"],
    "json": ["-Z", "unstable-options", "--format", "json"],
    "junit": ["-Z", "unstable-options", "--format", "junit"],
}

# The ordinary tests: their reports are the same in a process of their own.
PLAIN = "isolation::plain::"


def trap_signal():
    """The signal __builtin_trap raises in the fixture: an undefined instruction on x86-64, a
    breakpoint on AArch64 (the ELF header's machine field says which the fixture is built for)."""
    with open(executable(ISOLATION), "rb") as handle:
        machine = int.from_bytes(handle.read(20)[18:20], "little")
    return signal.SIGTRAP if machine == 183 else signal.SIGILL


def killed(number):
    return f"the test's process was killed by signal {int(number)} ({number.name})"


def exited(status):
    return f"the test's process exited with status {status} before the test finished"


def not_finished(limit):
    return f"the test did not finish within {limit} s"


def expected_failures(limit):
    """Per test that fails in its own process: its message, and what it printed before it ended."""
    return {
        "isolation::crash::aborts": (killed(signal.SIGABRT), "aborting\n"),
        "isolation::crash::traps": (killed(trap_signal()), "trapping\n"),
        "isolation::crash::divides_by_zero": (killed(signal.SIGFPE), "dividing by zero\n"),
        "isolation::crash::writes_through_null": (killed(signal.SIGSEGV),
                                                  "writing through a null pointer\n"),
        "isolation::exit::exits_early": (exited(0), "exiting early\n"),
        "isolation::exit::calls_exit": (exited(101), "calling exit\n"),
        "isolation::exit::execs_true": (exited(0), "starting /bin/true\n"),
        "isolation::hangs": (not_finished(limit), "hanging\n"),
    }


PRINTS_EVERYWHERE = ("1 print_out\n2 print_err\n3 printf\n4 write to standard output\n"
                     "5 write to standard error\n6 from a child program\n"
                     "7 printf left in its buffer\n")

# The verdict of every test of the suite (ignored ones left out) in process mode.
VERDICTS = {
    "isolation::plain::passes": "ok",
    "isolation::plain::passes_quietly": "ok",
    "isolation::plain::fails": "failed",
    "isolation::plain::panics_as_expected": "ok",
    "isolation::plain::raises_a_failure": "failed",
    "isolation::plain::does_not_panic": "failed",
    "isolation::plain::ignored": "ignored",
    "isolation::prints_everywhere": "ok",
    **{name: "failed" for name in expected_failures(LIMIT)},
    "isolation::pauses": "ok",
    "isolation::waits": "ok",
}


def run_isolation(*arguments, env=None):
    return run(ISOLATION, *arguments, env=dict(EXPERIMENTAL, **(env or {})), timeout=SAFETY)


def failure_blocks(stdout):
    """The captured output and notes of each test in the failures section of a pretty or terse
    report, by name."""
    text = stdout.decode()
    start = text.index("\nfailures:\n\n") + len("\nfailures:\n\n")
    section = text[start:text.index("\nfailures:\n    ", start)]
    pieces = re.split(r"^---- (\S+) stdout ----\n", section, flags=re.M)
    return dict(zip(pieces[1::2], pieces[2::2]))


def json_results(stdout):
    """Every line parsed; the (event, message, stdout) of each test's result, in order."""
    events = [json.loads(line) for line in stdout.decode().splitlines()]
    return [(event["name"], event["event"], event.get("message"), event.get("stdout", ""))
            for event in events if event["type"] == "test" and event["event"] != "started"]


def junit_results(document):
    """The document parsed; (name, kind, message, system-out) per test case, in document order."""
    results = []
    for case in ElementTree.fromstring(document).iter("testcase"):
        verdicts = [child for child in case if child.tag in ("failure", "error", "skipped")]
        kind = verdicts[0].tag if verdicts else "ok"
        message = verdicts[0].get("message") if verdicts else None
        out = case.find("system-out")
        results.append((case.get("name"), kind, message,
                        (out.text or "") if out is not None else ""))
    return results


def alive(pid):
    """Whether a process of that id runs (a zombie has ended)."""
    try:
        with open(f"/proc/{pid}/stat", "rb") as handle:
            return handle.read().rsplit(b")", 1)[1].split()[0] not in (b"Z", b"X")
    except FileNotFoundError:
        return False


class LeftProcesses:
    """The processes that the hanging test wrote to its pid file; ended at the end of the check
    should one outlive the run."""

    def __init__(self, test_case, directory):
        self.path = os.path.join(directory, "hangs.pid")
        self.pids = []
        test_case.addCleanup(self.end_all)

    def read(self, timeout=SAFETY):
        deadline = time.monotonic() + timeout
        while not os.path.exists(self.path):
            if time.monotonic() > deadline:
                raise AssertionError("the hanging test never wrote its pid file")
            time.sleep(0.05)
        with open(self.path) as handle:
            self.pids = [int(pid) for pid in handle.read().split()]
        return self.pids

    def still_running(self, grace=10):
        """The pids of the file that still run once a grace period for their ending is over."""
        if not self.pids:
            self.read(timeout=0)
        deadline = time.monotonic() + grace
        while any(alive(pid) for pid in self.pids) and time.monotonic() < deadline:
            time.sleep(0.05)
        return [pid for pid in self.pids if alive(pid)]

    def end_all(self):
        for pid in self.pids:
            if alive(pid):
                with contextlib.suppress(ProcessLookupError):
                    os.kill(pid, signal.SIGKILL)


class ProcessMode(RunnerTestCase):
    def assertOneResultEach(self, names, selected):
        counts = collections.Counter(names)
        self.assertEqual({name for name, count in counts.items() if count != 1}, set(),
                         f"tests without exactly one result: {counts}")
        self.assertEqual(set(counts), set(selected))

    def test_every_test_gets_one_result_and_the_crashes_fail_only_themselves(self):
        failures = expected_failures(LIMIT)
        failed = sorted(name for name, verdict in VERDICTS.items() if verdict == "failed")
        summary = (f"test result: FAILED. 6 passed; {len(failed)} failed; 1 ignored; 0 measured; "
                   f"0 filtered out; finished in T\n\n")
        for format_name, arguments in FORMATS.items():
            for threads in ("1", "2"):
                with self.subTest(format=format_name, threads=threads):
                    result = run_isolation("--test-threads", threads, *arguments,
                                           env=dict(PROCESS, VORN_TEST_TIMEOUT=LIMIT))
                    self.assertStatus(result, 101)
                    self.assertEqual(result.stderr, b"")
                    if format_name == "json":
                        results = json_results(result.stdout)
                        self.assertOneResultEach([r[0] for r in results], VERDICTS)
                        outputs = {}
                        for name, event, message, output in results:
                            self.assertEqual(event, VERDICTS[name], name)
                            if name in failures:
                                self.assertEqual(message, failures[name][0], name)
                            outputs[name] = output
                        last = json.loads(result.stdout.splitlines()[-1])
                        self.assertEqual((last["type"], last["event"], last["passed"],
                                          last["failed"], last["ignored"]),
                                         ("suite", "failed", 6, len(failed), 1))
                    elif format_name == "junit":
                        results = junit_results(result.stdout)
                        # Ignored tests have no test case of their own; the suite counts them.
                        self.assertOneResultEach([r[0] for r in results],
                                                 [name for name, verdict in VERDICTS.items()
                                                  if verdict != "ignored"])
                        outputs = {}
                        for name, kind, message, output in results:
                            self.assertEqual(kind, {"ok": "ok", "failed": "failure"}[
                                VERDICTS[name]], name)
                            if name in failures:
                                self.assertEqual(message, failures[name][0], name)
                            outputs[name] = output
                        suite = ElementTree.fromstring(result.stdout).find("testsuite")
                        self.assertEqual((suite.get("tests"), suite.get("failures"),
                                          suite.get("errors"), suite.get("skipped")),
                                         (str(TOTAL), str(len(failed)), "0", "1"))
                    else:
                        stdout = without_finish_time(result.stdout)
                        self.assertTrue(stdout.startswith(f"\nrunning {TOTAL} tests\n".encode()),
                                        stdout[:200])
                        self.assertTrue(stdout.decode().endswith(
                            "\nfailures:\n" + "".join(f"    {name}\n" for name in failed) + "\n"
                            + summary), stdout[-2000:])
                        if format_name == "pretty":
                            lines = re.findall(r"^test (\S+)(?: - should panic)? \.\.\. ",
                                               stdout.decode(), re.M)
                            self.assertOneResultEach(lines, VERDICTS)
                        blocks = failure_blocks(stdout)
                        self.assertEqual(sorted(blocks), failed)
                        outputs = {}
                        for name, (message, _) in failures.items():
                            block = blocks[name].rstrip("\n")
                            self.assertTrue(block.endswith(f"\nnote: {message}"), block)
                            outputs[name] = block
                    for name, (_, printed) in failures.items():
                        output = without_emulator_note(outputs[name].encode()).decode()
                        self.assertTrue(output.startswith(printed), (name, output))
                    if format_name in ("json", "junit"):
                        self.assertEqual(outputs["isolation::exit::calls_exit"],
                                         "calling exit\nerror: test isolation::exit::calls_exit "
                                         "exited the process before the run finished\n")

    def test_ordinary_tests_are_reported_as_on_a_thread(self):
        # `panics_as_expected` runs before `raises_a_failure`: the note that follows a process's
        # first failure report is hidden in its output; left out, the note is shown.
        experimental = ["-Z", "unstable-options"]
        cases = [*((name, arguments, {}) for name, arguments in FORMATS.items()),
                 ("show-output", ["--show-output"], {}),
                 ("first report shown", ["--skip", "panics_as_expected"], {}),
                 ("shuffled", [*experimental, "--shuffle-seed", "7"], {}),
                 ("fail-fast", [*experimental, "--fail-fast"], {}),
                 ("exact", ["--exact", "isolation::plain::fails"], {}),
                 ("listed", ["--list"], {}),
                 ("times", [*experimental, "--report-time", "--format", "json"], {}),
                 ("shard", [], {"TEST_TOTAL_SHARDS": "2", "TEST_SHARD_INDEX": "1"}),
                 ("protocol filter", [], {"TESTBRIDGE_TEST_ONLY": "passes"})]
        for case_name, arguments, variables in cases:
            with self.subTest(case=case_name):
                arguments = ["--test-threads", "1", *arguments, PLAIN]
                on_threads = run_isolation(*arguments, env=variables)
                for mode in ("process", "thread"):
                    isolated = run_isolation(*arguments,
                                             env=dict(variables, VORN_TEST_ISOLATION=mode))
                    self.assertEqual(
                        (isolated.status, isolated.stderr,
                         without_times(comparable(isolated.stdout)).decode()),
                        (on_threads.status, on_threads.stderr,
                         without_times(comparable(on_threads.stdout)).decode()), mode)

    def test_ordinary_tests_on_two_threads_give_the_same_verdicts(self):
        def verdicts(stdout):
            return sorted((name, event, message) for name, event, message, _ in
                          json_results(stdout))
        arguments = ["--test-threads", "2", *FORMATS["json"], PLAIN]
        on_threads = run_isolation(*arguments)
        isolated = run_isolation(*arguments, env=PROCESS)
        self.assertEqual((isolated.status, isolated.stderr, verdicts(isolated.stdout)),
                         (on_threads.status, on_threads.stderr, verdicts(on_threads.stdout)))

    def test_everything_the_process_writes_is_its_output_in_order(self):
        result = run_isolation("--exact", "isolation::prints_everywhere", "--show-output",
                               env=PROCESS)
        self.assertStatus(result, 0)
        self.assertEqual(result.stderr, b"")
        self.assertEqual(without_finish_time(result.stdout).decode(),
                         "\nrunning 1 test\ntest isolation::prints_everywhere ... ok\n\n"
                         "successes:\n\n---- isolation::prints_everywhere stdout ----\n"
                         f"{PRINTS_EVERYWHERE}\n\nsuccesses:\n    isolation::prints_everywhere\n\n"
                         "test result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; "
                         f"{TOTAL - 1} filtered out; finished in T\n\n")

    def test_without_capture_the_process_writes_to_the_runners_streams(self):
        result = run_isolation("--exact", "isolation::prints_everywhere", "--no-capture",
                               env=PROCESS)
        self.assertStatus(result, 0)
        for number, piece in enumerate(PRINTS_EVERYWHERE.splitlines(keepends=True), 1):
            with self.subTest(piece=piece):
                stream = result.stderr if number in (2, 5) else result.stdout
                self.assertIn(piece.encode(), stream)

    def test_a_crashed_or_timed_out_test_gets_its_measured_time_when_times_are_on(self):
        names = ["isolation::crash::aborts", "isolation::hangs"]
        env = dict(PROCESS, VORN_TEST_TIMEOUT="0.5")
        for times in (True, False):
            with self.subTest(format="json", times=times):
                result = run_isolation("--exact", *names, *FORMATS["json"],
                                       *(["--report-time"] if times else []), env=env)
                self.assertStatus(result, 101)
                tests = {event["name"]: event for event in map(json.loads, result.stdout.splitlines())
                         if event["type"] == "test" and event["event"] == "failed"}
                self.assertEqual(sorted(tests), names)
                if times:
                    self.assertGreater(tests["isolation::crash::aborts"]["exec_time"], 0)
                    self.assertGreaterEqual(tests["isolation::hangs"]["exec_time"], 0.5)
                else:
                    self.assertEqual([name for name, event in tests.items() if "exec_time" in event],
                                     [])
            with self.subTest(format="junit", times=times):
                result = run_isolation("--exact", *names, *FORMATS["junit"],
                                       *(["--report-time"] if times else []), env=env)
                self.assertStatus(result, 101)
                cases = {case.get("name"): float(case.get("time"))
                         for case in ElementTree.fromstring(result.stdout).iter("testcase")}
                self.assertEqual(sorted(cases), names)
                if times:
                    self.assertGreater(cases["isolation::crash::aborts"], 0)
                    self.assertGreaterEqual(cases["isolation::hangs"], 0.5)
                else:
                    self.assertEqual(cases, dict.fromkeys(names, 0.0))

    def test_the_time_limit_ends_the_test_and_every_process_it_started(self):
        # (value, as the message shows it)
        cases = [("0.50", "0.5"), ("000.5", "0.5"), ("0.500000000", "0.5"), ("1.000", "1")]
        if SLOW:
            cases = [("03.000", "3")]
        for value, shown in cases:
            with self.subTest(value=value), tempfile.TemporaryDirectory() as directory:
                left = LeftProcesses(self, directory)
                result = run_isolation("--exact", "isolation::hangs", *FORMATS["json"],
                                       env=dict(PROCESS, VORN_TEST_TIMEOUT=value,
                                                VORN_ISOLATION_PID_FILE=left.path))
                self.assertStatus(result, 101)
                self.assertEqual(json_results(result.stdout),
                                 [("isolation::hangs", "failed", not_finished(shown),
                                   "hanging\n")])
                self.assertEqual(len(left.read(timeout=0)), 2)
                self.assertEqual(left.still_running(), [])


class LongName(RunnerTestCase):
    def test_a_test_with_a_70000_character_name_runs_in_both_modes(self):
        long_name = "long_name::" + "n" * 70_000
        for isolation in ("thread", "process"):
            with self.subTest(isolation=isolation):
                result = run("vorn-runner-long-name", "--test-threads", "1",
                             env={"VORN_TEST_ISOLATION": isolation})
                self.assertStatus(result, 0)
                self.assertEqual(result.stderr, b"")
                self.assertEqual(without_finish_time(result.stdout).decode(),
                                 "\nrunning 2 tests\ntest long_name::short ... ok\n"
                                 f"test {long_name} ... ok\n\ntest result: ok. 2 passed; "
                                 "0 failed; 0 ignored; 0 measured; 0 filtered out; "
                                 "finished in T\n\n")


class TerminatedProcessRun(RunnerTestCase):
    def test_a_signal_ends_the_children_and_completes_the_reports(self):
        markers = [b'"event": "started", "name": "isolation::hangs" }\n',
                   b'"name": "isolation::plain::passes", "event": "ok" }\n']
        for number in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=number), tempfile.TemporaryDirectory() as directory:
                left = LeftProcesses(self, directory)
                xml_path = os.path.join(directory, "test.xml")
                with started(command(ISOLATION, "--test-threads", "2", *FORMATS["json"],
                                     "--exact", "isolation::plain::passes", "isolation::hangs"),
                             env=environment(XML_OUTPUT_FILE=xml_path,
                                             VORN_ISOLATION_PID_FILE=left.path,
                                             **PROCESS, **EXPERIMENTAL),
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE) as process:
                    stdout = wait_for_output(process.stdout, markers, timeout=SAFETY)
                    self.assertEqual(len(left.read()), 2)
                    process.send_signal(number)
                    rest, stderr = process.communicate(timeout=SAFETY)
                    stdout += rest
                    self.assertEqual(process.returncode, -number)
                self.assertEqual(left.still_running(), [])
                self.assertEqual(without_emulator_note(stderr).decode(),
                                 f"error: the run was terminated by signal {int(number)} "
                                 f"({number.name}); tests still running:\n"
                                 f"    isolation::hangs\n")
                self.assertEqual(json_results(stdout),
                                 [("isolation::plain::passes", "ok", None, "")])
                with open(xml_path, "rb") as handle:
                    document = handle.read()
                self.assertEqual(test_cases(document), [
                    ("isolation::plain::passes", "ok", None),
                    ("isolation::hangs", "error", "terminated while running")])


class KilledRun(RunnerTestCase):
    """Nothing that a run in process mode started outlives it, whatever killed the runner or the
    process that starts the tests' processes."""

    def run_hanging_test(self, directory):
        left = LeftProcesses(self, directory)
        process = self.enterContext(started(
            command(ISOLATION, "--exact", "isolation::hangs"),
            env=environment(VORN_ISOLATION_PID_FILE=left.path, **PROCESS),
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True))
        return process, left, left.read()

    def test_killing_the_runners_process_group_ends_the_tests_processes(self):
        with tempfile.TemporaryDirectory() as directory:
            process, left, _ = self.run_hanging_test(directory)
            os.killpg(process.pid, signal.SIGKILL)
            process.wait(timeout=SAFETY)
            self.assertEqual(left.still_running(), [])

    def test_killing_the_server_ends_the_tests_processes_and_fails_the_test(self):
        with tempfile.TemporaryDirectory() as directory:
            process, left, (test_process, _) = self.run_hanging_test(directory)
            with open(f"/proc/{test_process}/stat", "rb") as handle:
                server = int(handle.read().rsplit(b")", 1)[1].split()[1])
            self.assertNotEqual(server, process.pid)
            os.kill(server, signal.SIGKILL)
            self.assertEqual(process.wait(timeout=SAFETY), 101)
            deadline = time.monotonic() + 10
            while alive(test_process) and time.monotonic() < deadline:
                time.sleep(0.05)
            self.assertFalse(alive(test_process))


class ThreadModeTimeLimit(RunnerTestCase):
    def test_a_test_over_the_limit_ends_the_run(self):
        line = (f"error: test isolation::hangs did not finish within {LIMIT} s "
                "(VORN_TEST_TIMEOUT); a thread cannot be stopped, so the run ends here\n")
        arguments = ["--test-threads", "1", "--exact", "isolation::plain::passes",
                     "isolation::hangs"]
        for format_name in ("pretty", "json", "junit"):
            with self.subTest(format=format_name):
                result = run_isolation(*arguments, *FORMATS[format_name],
                                       env={"VORN_TEST_TIMEOUT": LIMIT})
                self.assertStatus(result, 101)
                self.assertEqual(result.stderr.decode(), line)
                if format_name == "pretty":
                    stdout = result.stdout.decode()
                    self.assertTrue(stdout.startswith(
                        "\nrunning 2 tests\ntest isolation::plain::passes ... ok\n"
                        "test isolation::hangs ... FAILED\n"), stdout)
                    self.assertNotIn("test result:", stdout)
                elif format_name == "json":
                    self.assertEqual(json_results(result.stdout), [
                        ("isolation::plain::passes", "ok", None, ""),
                        ("isolation::hangs", "failed", not_finished(LIMIT), "hanging\n")])
                    self.assertNotIn(b'"type": "suite", "event": "failed"', result.stdout)
                else:
                    self.assertEqual(junit_results(result.stdout), [
                        ("isolation::plain::passes", "ok", None, ""),
                        ("isolation::hangs", "failure", not_finished(LIMIT), "hanging\n")])

    def test_the_tests_still_running_are_named_and_reported_as_terminated(self):
        # Two threads: `hangs` and `pauses` start together; `waits` starts once `pauses` has
        # slept half the limit, and is still running when `hangs` reaches it.
        pause = int(float(LIMIT) * 500)
        result = run_isolation("--test-threads", "2", *FORMATS["junit"], "--exact",
                               "isolation::hangs", "isolation::pauses", "isolation::waits",
                               env={"VORN_TEST_TIMEOUT": LIMIT, "VORN_ISOLATION_WAIT": "1",
                                    "VORN_ISOLATION_PAUSE_MS": str(pause)})
        self.assertStatus(result, 101)
        self.assertEqual(result.stderr.decode(),
                         f"error: test isolation::hangs did not finish within {LIMIT} s "
                         "(VORN_TEST_TIMEOUT); a thread cannot be stopped, so the run ends here; "
                         "tests still running:\n    isolation::waits\n")
        self.assertEqual(sorted(junit_results(result.stdout)), [
            ("isolation::hangs", "failure", not_finished(LIMIT), "hanging\n"),
            ("isolation::pauses", "ok", None, ""),
            ("isolation::waits", "error", "terminated while running", "")])


class EnvironmentErrors(RunnerTestCase):
    LOCATION = r"src/vorn/runner/records/environment\.cpp:\d+:\d+"

    def test_a_bad_value_ends_the_run_before_any_test(self):
        timeout = "should be a positive number of seconds, whole or decimal."
        cases = [
            *[("VORN_TEST_ISOLATION", value, "should be `thread` or `process`.")
              for value in ("", "Process", " process", "thread ", "processes", "fork")],
            *[("VORN_TEST_TIMEOUT", value, timeout)
              for value in ("", "0", "000", "0.000", "-1", "+1", "1.", ".5", "1e3", "1s", " 1",
                            "1,5", "0.0000000001", "1.0000000001", "inf")],
        ]
        for variable, value, requirement in cases:
            with self.subTest(variable=variable, value=value):
                result = run_isolation(env={variable: value})
                self.assertStatus(result, 101)
                self.assertEqual(result.stdout, b"")
                self.assertRegex(result.stderr.decode(), "^" + failure_report(
                    "main", f"{variable} is `{value}`, {requirement}", location=self.LOCATION)
                    + "$")

    def test_good_values_change_nothing_in_a_run_that_passes(self):
        plain = run_isolation("--test-threads", "1", "isolation::plain::pass")
        self.assertStatus(plain, 0)
        for variables in ({"VORN_TEST_ISOLATION": "thread"}, {"VORN_TEST_TIMEOUT": "600"},
                          {"VORN_TEST_TIMEOUT": "0600.250000000", "VORN_TEST_ISOLATION": "thread"}):
            with self.subTest(variables=variables):
                result = run_isolation("--test-threads", "1", "isolation::plain::pass",
                                       env=variables)
                self.assertEqual((result.status, result.stderr, comparable(result.stdout)),
                                 (plain.status, plain.stderr, comparable(plain.stdout)))


if __name__ == "__main__":
    unittest.main()
