"""End-to-end checks of the variables with which a build system's test engine runs an executable:
TESTBRIDGE_TEST_ONLY, TESTBRIDGE_TEST_RUNNER_FAIL_FAST and TEST_PREMATURE_EXIT_FILE, alone and
together with the shard variables, set as the engine sets them."""

import os
import re
import signal
import stat
import tempfile
import unittest

from harness import RunnerTestCase, run, without_finish_time

DEMO = "vorn-runner-demo"
GEMM = "vorn-gemm-e2e"
HOSTILE = "vorn-runner-hostile"
MANY = "vorn-runner-many"
EXPERIMENTAL = {"VORN_EXPERIMENTAL": "1"}


def result_lines(stdout):
    return re.findall(r"^test (\S+) \.\.\. ", stdout.decode(), re.M)


def comparable(stdout):
    """The bytes of a report less what differs between two runs: times and thread ids."""
    return re.sub(rb"' \(\d+\) panicked at ", b"' (ID) panicked at ", without_finish_time(stdout))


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


if __name__ == "__main__":
    unittest.main()
