"""End-to-end checks of the variables with which a build system's test engine runs an executable:
TESTBRIDGE_TEST_ONLY, TESTBRIDGE_TEST_RUNNER_FAIL_FAST, TEST_PREMATURE_EXIT_FILE and
XML_OUTPUT_FILE, alone and together with the shard variables, set as the engine sets them; and
runs that the engine ends with SIGTERM."""

import contextlib
import fcntl
import json
import os
import re
import select
import signal
import stat
import subprocess
import tempfile
import termios
import time
import unittest
import xml.etree.ElementTree as ElementTree

from harness import EMULATOR, RUNNER_VARIABLES, RunnerTestCase, command, run, without_finish_time

DEMO = "vorn-runner-demo"
GEMM = "vorn-gemm-e2e"
HOSTILE = "vorn-runner-hostile"
MANY = "vorn-runner-many"
PROTOCOL = "vorn-runner-protocol"
THREAD_SANITIZED = os.environ.get("VORN_THREAD_SANITIZED") == "1"
EXPERIMENTAL = {"VORN_EXPERIMENTAL": "1"}


def result_lines(stdout):
    return re.findall(r"^test (\S+) \.\.\. ", stdout.decode(), re.M)


def comparable(stdout):
    """The bytes of a report less what differs between two runs: times and thread ids."""
    stdout = re.sub(rb'"exec_time": [0-9.e-]+', b'"exec_time": T', without_finish_time(stdout))
    return re.sub(rb"' \(\d+\) panicked at ", b"' (ID) panicked at ", stdout)


def without_emulator_note(stderr):
    """Standard error less the line an emulator adds when the program dies from a signal."""
    return re.sub(rb"qemu: uncaught target signal [^\n]*\n", b"", stderr)


def without_times(document):
    return re.sub(rb' time="[^"]*"', b' time="T"', document)


def test_cases(document):
    """(name, kind of result, its message) per test case of a JUnit document, in document order."""
    cases = []
    for case in ElementTree.fromstring(document).iter("testcase"):
        children = [(child.tag, child.get("message")) for child in case
                    if child.tag in ("failure", "error")]
        cases.append((case.get("name"), *(children[0] if children else ("ok", None))))
    return cases


def environment(**variables):
    kept = {k: v for k, v in os.environ.items() if k not in RUNNER_VARIABLES}
    kept.update(variables)
    return kept


def wait_for_output(stream, markers, timeout=60):
    """Reads `stream` until every one of `markers` has come; returns everything read."""
    seen = b""
    deadline = time.monotonic() + timeout
    while not all(marker in seen for marker in markers):
        remaining = deadline - time.monotonic()
        if remaining <= 0 or not select.select([stream], [], [], remaining)[0]:
            raise AssertionError(f"{markers!r} never came; read {seen!r}")
        chunk = os.read(stream.fileno(), 65536)
        if not chunk:
            raise AssertionError(f"the output ended before {markers!r}; read {seen!r}")
        seen += chunk
    return seen


@contextlib.contextmanager
def started(*arguments, **kwargs):
    """A started process that is killed, should the test end before it does."""
    with subprocess.Popen(*arguments, **kwargs) as process:
        try:
            yield process
        finally:
            if process.poll() is None:
                process.kill()


def current_umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


class TestFilter(RunnerTestCase):
    def assertSameRun(self, result, expected):
        self.assertEqual((result.status, result.stderr, comparable(result.stdout)),
                         (expected.status, expected.stderr, comparable(expected.stdout)))

    def test_the_variable_selects_as_one_more_filter_would(self):
        # (variable, command-line arguments, the same selection on the command line alone)
        cases = [
            ("passes", [], ["passes"]),
            ("demo::passes_quietly", ["nested"], ["nested", "demo::passes_quietly"]),
            ("demo::passes_quietly", ["--exact"], ["--exact", "demo::passes_quietly"]),
            ("passes", ["--exact"], ["--exact", "passes"]),
            ("passes", ["--skip", "quietly"], ["--skip", "quietly", "passes"]),
            ("fails_with_output", [], ["fails_with_output"]),
        ]
        for value, arguments, equivalent in cases:
            with self.subTest(value=value, arguments=arguments):
                result = run(DEMO, "--test-threads", "1", *arguments,
                             env={"TESTBRIDGE_TEST_ONLY": value})
                self.assertSameRun(result, run(DEMO, "--test-threads", "1", *equivalent))

    def test_the_filter_keeps_a_failing_test_out_of_the_run(self):
        result = run(DEMO, env={"TESTBRIDGE_TEST_ONLY": "demo::passes_"})
        self.assertStatus(result, 0)
        self.assertEqual(sorted(result_lines(result.stdout)),
                         ["demo::passes_quietly", "demo::passes_with_output"])

    def test_an_empty_value_changes_nothing(self):
        result = run(GEMM, env={"TESTBRIDGE_TEST_ONLY": ""})
        self.assertSameRun(result, run(GEMM))

    def test_listings_ignore_the_filter(self):
        for arguments in (["--list"], ["--list", "-q"], ["--list", "--ignored"]):
            with self.subTest(arguments=arguments):
                result = run(DEMO, *arguments, env={"TESTBRIDGE_TEST_ONLY": "nested"})
                self.assertSameRun(result, run(DEMO, *arguments))

    def test_shards_split_what_the_filter_selected(self):
        names = []
        for index in range(3):
            result = run(MANY, "--test-threads", "1", env={
                "TESTBRIDGE_TEST_ONLY": "t00", "TEST_TOTAL_SHARDS": "3",
                "TEST_SHARD_INDEX": str(index)})
            self.assertStatus(result, 0)
            names += result_lines(result.stdout)
        self.assertEqual(sorted(names), [f"many::t{index:04}" for index in range(100)])


class FailFast(RunnerTestCase):
    def test_the_variable_stops_the_run_as_the_flag_does(self):
        by_variable = run(DEMO, "--test-threads", "1",
                          env={"TESTBRIDGE_TEST_RUNNER_FAIL_FAST": "1"})
        by_flag = run(DEMO, "-Z", "unstable-options", "--fail-fast", "--test-threads", "1",
                      env=EXPERIMENTAL)
        self.assertStatus(by_variable, 101)
        self.assertEqual((by_variable.stderr, comparable(by_variable.stdout)),
                         (by_flag.stderr, comparable(by_flag.stdout)))
        # Registration order: the third test fails, and nothing starts after it.
        self.assertEqual(result_lines(by_variable.stdout),
                         ["demo::passes_quietly", "demo::passes_with_output",
                          "demo::fails_with_output"])

    def test_other_values_do_not_stop_the_run(self):
        plain = run(DEMO, "--test-threads", "1")
        for value in ("0", "", "true", "yes", "1 "):
            with self.subTest(value=value):
                result = run(DEMO, "--test-threads", "1",
                             env={"TESTBRIDGE_TEST_RUNNER_FAIL_FAST": value})
                self.assertEqual(comparable(result.stdout),
                                 comparable(plain.stdout))


class PrematureExitFile(RunnerTestCase):
    def setUp(self):
        directory = tempfile.TemporaryDirectory()
        self.addCleanup(directory.cleanup)
        self.path = os.path.join(directory.name, "premature_exit")

    def run_with_file(self, name, *arguments, env=None):
        return run(name, *arguments, env=dict(env or {}, TEST_PREMATURE_EXIT_FILE=self.path))

    def test_an_exit_the_runner_chose_removes_the_file(self):
        # (program, arguments, extra variables, status)
        cases = [
            (GEMM, [], {}, 0),
            (DEMO, ["--exact", "demo::fails_with_output"], {}, 101),
            # The exit guard turns a test's std::exit into the run's own status 101.
            (HOSTILE, ["--exact", "hostile::calls_exit"], {}, 101),
            # A failure on the runner's own thread during the run.
            (GEMM, [], {"TEST_TOTAL_SHARDS": "2", "TEST_SHARD_INDEX": "2"}, 101),
        ]
        for program, arguments, variables, status in cases:
            with self.subTest(program=program, arguments=arguments, variables=variables):
                result = self.run_with_file(program, *arguments, env=variables)
                self.assertStatus(result, status)
                self.assertFalse(os.path.exists(self.path))

    def test_the_file_changes_no_output_byte(self):
        plain = run(GEMM)
        watched = self.run_with_file(GEMM)
        self.assertEqual((watched.status, watched.stderr, comparable(watched.stdout)),
                         (plain.status, plain.stderr, comparable(plain.stdout)))

    def test_an_exit_the_runner_never_saw_leaves_the_file(self):
        # (test, status): _exit with status 0 would otherwise pass the run; a crash.
        cases = [("hostile::calls_underscore_exit", 0), ("hostile::raises_segv", -signal.SIGSEGV)]
        for name, status in cases:
            with self.subTest(name=name):
                result = self.run_with_file(HOSTILE, "--exact", name)
                self.assertStatus(result, status)
                self.assertTrue(os.path.exists(self.path))
                mode = os.stat(self.path).st_mode
                self.assertTrue(stat.S_ISREG(mode))
                self.assertEqual(mode & 0o777, 0o666 & ~current_umask())
                self.assertEqual(os.path.getsize(self.path), 0)
                os.unlink(self.path)

    def test_help_and_listings_create_no_file(self):
        for arguments in (["--help"], ["--list"]):
            with self.subTest(arguments=arguments):
                result = self.run_with_file(GEMM, *arguments)
                self.assertStatus(result, 0)
                self.assertFalse(os.path.exists(self.path))

    def test_a_file_that_cannot_be_created_ends_the_run_before_any_test(self):
        directory = os.path.dirname(self.path)
        os.mkfifo(self.path)  # nobody reads it: opening must fail at once, not wait
        cases = [
            ("/nonexistent-directory/premature_exit", "No such file or directory (os error 2)"),
            (directory, "Is a directory (os error 21)"),
            (self.path, "No such device or address (os error 6)"),
        ]
        for path, error in cases:
            with self.subTest(path=path):
                result = run(GEMM, env={"TEST_PREMATURE_EXIT_FILE": path}, timeout=20)
                self.assertStatus(result, 101)
                self.assertEqual(result.stdout, b"")
                self.assertEqual(result.stderr.decode(),
                                 f"error: TEST_PREMATURE_EXIT_FILE is `{path}`, which cannot be "
                                 f"created: {error}\n")


class JunitOutputFile(RunnerTestCase):
    def setUp(self):
        directory = tempfile.TemporaryDirectory()
        self.addCleanup(directory.cleanup)
        self.directory = directory.name
        self.path = os.path.join(directory.name, "test.xml")

    def read_document(self):
        self.assertEqual(os.listdir(self.directory), ["test.xml"])  # no temporary file is left
        with open(self.path, "rb") as handle:
            return handle.read()

    def test_the_file_holds_the_whole_run_whatever_the_console_format(self):
        junit = run(DEMO, "-Z", "unstable-options", "--format", "junit", env=EXPERIMENTAL)
        for arguments in ([], ["-q"], ["-Z", "unstable-options", "--format", "json"],
                          ["-Z", "unstable-options", "--format", "junit"]):
            with self.subTest(arguments=arguments):
                arguments = ["--test-threads", "1", *arguments]  # the same order in both runs
                plain = run(DEMO, *arguments, env=EXPERIMENTAL)
                result = run(DEMO, *arguments, env=dict(EXPERIMENTAL, XML_OUTPUT_FILE=self.path))
                # The console shows exactly what it shows without the file.
                self.assertEqual((result.status, result.stderr, comparable(result.stdout)),
                                 (plain.status, plain.stderr, comparable(plain.stdout)))
                document = self.read_document()
                self.assertEqual(sorted(test_cases(document)), sorted(test_cases(junit.stdout)))
                os.unlink(self.path)

    def test_the_file_has_measured_times_that_the_console_does_not_show(self):
        result = run(MANY, "-Z", "unstable-options", "--format", "junit",
                     env=dict(EXPERIMENTAL, XML_OUTPUT_FILE=self.path))
        self.assertStatus(result, 0)
        document = self.read_document()
        self.assertEqual(without_times(document), without_times(result.stdout))
        console_times = set(re.findall(rb' time="([^"]*)"', result.stdout))
        file_times = [float(t) for t in re.findall(rb' time="([^"]*)"', document)]
        self.assertEqual(console_times, {b"0"})
        self.assertEqual(len(file_times), 1000)
        self.assertGreater(sum(file_times), 0)

    def test_help_and_listings_write_no_file(self):
        for arguments in (["--help"], ["--list"]):
            with self.subTest(arguments=arguments):
                result = run(GEMM, *arguments, env={"XML_OUTPUT_FILE": self.path})
                self.assertStatus(result, 0)
                self.assertEqual(os.listdir(self.directory), [])

    def test_a_file_that_cannot_be_created_ends_the_run_before_any_test(self):
        path = "/nonexistent-directory/test.xml"
        result = run(GEMM, env={"XML_OUTPUT_FILE": path})
        self.assertStatus(result, 101)
        self.assertEqual(result.stdout, b"")
        self.assertRegex(result.stderr.decode(),
                         r"^error: XML_OUTPUT_FILE is `/nonexistent-directory/test.xml`, whose "
                         r"temporary file `/nonexistent-directory/test.xml.tmp-\d+` cannot be "
                         r"created: No such file or directory \(os error 2\)\n$")


class TerminatedRun(RunnerTestCase):
    """A run ended by SIGTERM or SIGINT names the tests still running, completes its reports with
    what it has and ends by the signal."""

    def setUp(self):
        directory = tempfile.TemporaryDirectory()
        self.addCleanup(directory.cleanup)
        self.directory = directory.name
        self.path = os.path.join(directory.name, "test.xml")

    def test_the_running_test_is_named_and_every_report_completed(self):
        # (console arguments, what the console shows once "passes" has finished and "hangs" has
        # started)
        cases = [
            (["--test-threads", "1"], [b"test protocol::job::hangs ... "]),
            (["--test-threads", "2", "-Z", "unstable-options", "--format", "json"],
             [b'"event": "started", "name": "protocol::job::hangs" }\n',
              b'"name": "protocol::job::passes", "event": "ok" }\n']),
        ]
        for arguments, markers in cases:
            for number in (signal.SIGTERM, signal.SIGINT):
                with self.subTest(arguments=arguments, signal=number):
                    with started(
                            command(PROTOCOL, *arguments, "--exact", "protocol::job::passes",
                                    "protocol::job::hangs"),
                            env=environment(XML_OUTPUT_FILE=self.path, **EXPERIMENTAL),
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE) as process:
                        stdout = wait_for_output(process.stdout, markers)
                        process.send_signal(number)
                        rest, stderr = process.communicate(timeout=60)
                        stdout += rest
                        self.assertEqual(process.returncode, -number)
                    self.assertEqual(without_emulator_note(stderr).decode(),
                                     f"error: the run was terminated by signal {int(number)} "
                                     f"({number.name}); tests still running:\n"
                                     f"    protocol::job::hangs\n")
                    if "json" in arguments:
                        events = [json.loads(line) for line in stdout.decode().splitlines()]
                        self.assertIn({"type": "test", "name": "protocol::job::passes",
                                       "event": "ok"}, events)
                    else:
                        self.assertEqual(stdout, b"\nrunning 2 tests\n"
                                                 b"test protocol::job::passes ... ok\n"
                                                 b"test protocol::job::hangs ... ")
                    self.assertEqual(os.listdir(self.directory), ["test.xml"])
                    with open(self.path, "rb") as handle:
                        document = handle.read()
                    self.assertEqual(test_cases(document), [
                        ("protocol::job::passes", "ok", None),
                        ("protocol::job::hangs", "error", "terminated while running")])
                    suite = ElementTree.fromstring(document).find("testsuite")
                    self.assertEqual((suite.get("tests"), suite.get("failures"),
                                      suite.get("errors")), ("2", "0", "1"))
                    os.unlink(self.path)

    @unittest.skipIf(THREAD_SANITIZED, "ThreadSanitizer holds a signal back until the thread it "
                                       "lands on leaves a blocked write, so neither handler runs")
    def test_a_second_signal_ends_the_process_at_once(self):
        """The first signal cannot be acted on while the run waits to write its report (standard
        output is a full pipe nobody reads); the second ends the process at once."""
        read_end, write_end = os.pipe()
        fcntl.fcntl(write_end, 1031, 4096)  # F_SETPIPE_SZ: the smallest pipe there is
        capacity = fcntl.fcntl(write_end, 1032)  # F_GETPIPE_SZ
        with contextlib.ExitStack() as stack:
            try:
                process = stack.enter_context(started(
                    command(MANY, "--test-threads", "1"), env=environment(), stdout=write_end,
                    stderr=subprocess.DEVNULL))
            finally:
                os.close(write_end)
            stdout = stack.enter_context(open(read_end, "rb"))
            deadline = time.monotonic() + 60
            # Full up to less than a line, and no longer filling: the next line's write waits.
            def queued():
                return int.from_bytes(fcntl.ioctl(stdout, termios.FIONREAD, b"\0" * 4), "little")
            previous = -1
            while queued() < capacity - 256 or queued() != previous:
                self.assertLess(time.monotonic(), deadline)
                previous = queued()
                time.sleep(0.2)
            process.send_signal(signal.SIGTERM)
            time.sleep(0.3)
            self.assertIsNone(process.poll())
            process.send_signal(signal.SIGTERM)
            self.assertEqual(process.wait(timeout=60), -signal.SIGTERM)


class RelativePaths(RunnerTestCase):
    def test_relative_protocol_files_hold_when_a_test_changes_the_directory(self):
        for isolation in ("thread", "process"):
            with self.subTest(isolation=isolation), tempfile.TemporaryDirectory() as directory:
                result = run(PROTOCOL, "--exact", "protocol::unrelated::moves_to_the_root",
                             "protocol::job::passes", "--test-threads", "1", cwd=directory,
                             env={"XML_OUTPUT_FILE": "report.xml",
                                  "TEST_PREMATURE_EXIT_FILE": "premature_exit",
                                  "VORN_TEST_ISOLATION": isolation})
                self.assertStatus(result, 0)
                self.assertEqual(result.stderr, b"")
                self.assertEqual(os.listdir(directory), ["report.xml"])
                with open(os.path.join(directory, "report.xml"), "rb") as handle:
                    self.assertEqual(sorted(test_cases(handle.read())), [
                        ("protocol::job::passes", "ok", None),
                        ("protocol::unrelated::moves_to_the_root", "ok", None)])


class EngineImitation(RunnerTestCase):
    """Three shards of one executable, each run as the engine runs it: its own status and
    premature-exit files, the job's filter, and fail-fast off."""

    def test_three_shards_with_a_filter_and_a_test_that_calls_underscore_exit(self):
        with tempfile.TemporaryDirectory() as directory:
            names, left_behind = [], []
            for index in range(3):
                status_file = os.path.join(directory, f"shard_{index}.status")
                exit_file = os.path.join(directory, f"shard_{index}.premature_exit")
                result = run(HOSTILE, "--test-threads", "1", env={
                    "TEST_TOTAL_SHARDS": "3", "TEST_SHARD_INDEX": str(index),
                    "TEST_SHARD_STATUS_FILE": status_file, "TEST_PREMATURE_EXIT_FILE": exit_file,
                    "TESTBRIDGE_TEST_ONLY": "hostile::passes", "TESTBRIDGE_TEST_RUNNER_FAIL_FAST": "0"})
                self.assertStatus(result, 0)
                self.assertTrue(os.path.exists(status_file))
                self.assertFalse(os.path.exists(exit_file))
                names += result_lines(result.stdout)
            self.assertEqual(sorted(names), ["hostile::passes", "hostile::passes_afterwards"])

            # The shard that holds the test calling _exit(0) ends with status 0 as well; only its
            # file tells the engine that the run did not finish.
            for index in range(3):
                exit_file = os.path.join(directory, f"shard_{index}.premature_exit.2")
                result = run(HOSTILE, "--test-threads", "1", env={
                    "TEST_TOTAL_SHARDS": "3", "TEST_SHARD_INDEX": str(index),
                    "TEST_PREMATURE_EXIT_FILE": exit_file,
                    "TESTBRIDGE_TEST_ONLY": "calls_underscore_exit"})
                self.assertStatus(result, 0)
                if os.path.exists(exit_file):
                    left_behind.append(index)
            # One selected test: in shard 0, by its position in the name-sorted selection.
            self.assertEqual(left_behind, [0])


class ShardedJob(RunnerTestCase):
    """One job in three shards, each started as the engine starts it: no arguments, the protocol's
    variables and files, the job's filter, and a time limit after which the shard gets SIGTERM
    and, should it not end, SIGKILL."""

    TIME_LIMIT = 5  # seconds; only the shard with the hanging test reaches it

    def run_shard(self, directory, index):
        files = {name: os.path.join(directory, f"shard_{index}.{name}")
                 for name in ("status", "premature_exit", "xml")}
        with subprocess.Popen(command(PROTOCOL), env=environment(
                TEST_TOTAL_SHARDS="3", TEST_SHARD_INDEX=str(index),
                TEST_SHARD_STATUS_FILE=files["status"],
                TEST_PREMATURE_EXIT_FILE=files["premature_exit"], XML_OUTPUT_FILE=files["xml"],
                TESTBRIDGE_TEST_ONLY="protocol::job::", TEST_TMPDIR=directory),
                stdout=subprocess.PIPE, stderr=subprocess.PIPE) as process:
            try:
                stdout, stderr = process.communicate(timeout=self.TIME_LIMIT)
            except subprocess.TimeoutExpired:
                process.send_signal(signal.SIGTERM)
                try:
                    stdout, stderr = process.communicate(timeout=30)
                except subprocess.TimeoutExpired:
                    process.kill()
                    stdout, stderr = process.communicate()
        document = None
        if os.path.exists(files["xml"]):
            with open(files["xml"], "rb") as handle:
                document = handle.read()
        return (process.returncode, without_emulator_note(stderr).decode(),
                os.path.exists(files["status"]), os.path.exists(files["premature_exit"]),
                document and sorted(test_cases(document)))

    def test_the_engine_finds_every_result_the_shards_could_give(self):
        with tempfile.TemporaryDirectory() as directory:
            shards = [self.run_shard(directory, index) for index in range(3)]
            # The filter holds six tests; by the name-sorted selection, shard 0 gets exits_early
            # and passes, shard 1 fails and passes_also, shard 2 hangs and passes_too. The test
            # outside the filter, which fails, runs in none.
            self.assertEqual(shards, [
                # _exit(0) after "passes": status 0, yet the file left behind shows the engine
                # that the run never finished, and no half-written document is there.
                (0, "", True, True, None),
                (101, "", True, False, [("protocol::job::fails", "failure", None),
                                        ("protocol::job::passes_also", "ok", None)]),
                # Ended by the engine's time limit: the hanging test named, the finished one kept.
                (-signal.SIGTERM, "error: the run was terminated by signal 15 (SIGTERM); tests "
                                  "still running:\n    protocol::job::hangs\n", True, True,
                 [("protocol::job::hangs", "error", "terminated while running"),
                  ("protocol::job::passes_too", "ok", None)]),
            ])
            # Besides the files the engine named, only the temporary document of the shard that
            # ended behind the runner's back.
            left = sorted(name for name in os.listdir(directory) if ".tmp-" in name)
            self.assertEqual([name.split(".tmp-")[0] for name in left], ["shard_0.xml"])


if __name__ == "__main__":
    unittest.main()
