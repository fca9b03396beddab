"""End-to-end checks of vorn-gemm-e2e: exact bytes on both streams and the exit status."""

import os
import re
import shlex
import shutil
import subprocess
import tempfile
import unittest

from harness import (BACKTRACE_NOTE, RunnerTestCase, command, executable, failure_report, run,
                     without_finish_time)

NAME = "tests::amp_block_layouts_are_bijections"
PROGRAM = "vorn-gemm-e2e"
PASSING_SUMMARY = b"\ntest result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; finished in T\n\n"
NOTHING_RUN = (b"\nrunning 0 tests\n\ntest result: ok. 0 passed; 0 failed; 0 ignored; 0 measured; "
               b"1 filtered out; finished in T\n\n")


class Runs(RunnerTestCase):
    def test_default_pretty_run(self):
        for threads in ([], ["--test-threads", "1"], ["--test-threads=2"]):
            with self.subTest(threads=threads):
                result = run(PROGRAM, *threads)
                self.assertStatus(result, 0)
                self.assertEqual(result.stderr, b"")
                self.assertEqual(without_finish_time(result.stdout),
                                 b"\nrunning 1 test\ntest " + NAME.encode() + b" ... ok\n" +
                                 PASSING_SUMMARY)

    def test_terse_run(self):
        for arguments in (["-q"], ["--format", "terse", "--test-threads", "2"]):
            with self.subTest(arguments=arguments):
                result = run(PROGRAM, *arguments)
                self.assertStatus(result, 0)
                self.assertEqual(without_finish_time(result.stdout),
                                 b"\nrunning 1 test\n." + PASSING_SUMMARY)

    def test_selecting_nothing_succeeds(self):
        for arguments in (["no_such_test"], ["--ignored"], ["--exact", "amp_block"],
                          ["--skip", "bijections"]):
            with self.subTest(arguments=arguments):
                result = run(PROGRAM, *arguments)
                self.assertStatus(result, 0)
                self.assertEqual(result.stderr, b"")
                self.assertEqual(without_finish_time(result.stdout), NOTHING_RUN)

    def test_exact_filter_and_include_ignored_run_the_test(self):
        for arguments in (["--exact", NAME], ["--include-ignored"], ["--", "bijections"]):
            with self.subTest(arguments=arguments):
                result = run(PROGRAM, *arguments)
                self.assertStatus(result, 0)
                self.assertIn(b" ... ok\n", result.stdout)

    def test_logfile_gets_one_line_per_result(self):
        with tempfile.TemporaryDirectory() as directory:
            log = os.path.join(directory, "run.log")
            with open(log, "w") as stale:
                stale.write("left over from an earlier run, longer than the new content\n")
            result = run(PROGRAM, "--logfile", log)
            self.assertStatus(result, 0)
            self.assertEqual(result.stderr, b"warning: `--logfile` is deprecated")
            with open(log, "rb") as written:
                self.assertEqual(written.read(), f"ok {NAME}\n".encode())
            self.assertEqual(os.stat(log).st_mode & 0o777, 0o666 & ~current_umask())

    def test_logfile_that_cannot_be_created_is_an_output_error(self):
        result = run(PROGRAM, "--logfile", "/nonexistent-directory/run.log")
        self.assertStatus(result, 101)
        self.assertEqual(result.stdout, b"")
        self.assertEqual(result.stderr,
                         b"warning: `--logfile` is deprecated"
                         b"error: io error when running tests: No such file or directory (os error 2)\n")


def current_umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


class Listing(RunnerTestCase):
    def test_list_pretty_and_terse(self):
        result = run(PROGRAM, "--list")
        self.assertStatus(result, 0)
        self.assertEqual(result.stdout, f"{NAME}: test\n\n1 test, 0 benchmarks\n".encode())
        result = run(PROGRAM, "--list", "-q")
        self.assertEqual(result.stdout, f"{NAME}: test\n".encode())
        result = run(PROGRAM, "--list", "nothing")
        self.assertEqual(result.stdout, b"0 tests, 0 benchmarks\n")

    def test_listing_ignores_the_thread_count_variable(self):
        result = run(PROGRAM, "--list", env={"VORN_TEST_THREADS": "zero"})
        self.assertStatus(result, 0)
        self.assertEqual(result.stderr, b"")

    def test_listing_log(self):
        with tempfile.TemporaryDirectory() as directory:
            log = os.path.join(directory, "list.log")
            result = run(PROGRAM, "--list", "--logfile", log)
            self.assertStatus(result, 0)
            with open(log, "rb") as written:
                self.assertEqual(written.read(), f"test {NAME}\n".encode())


class CommandLineErrors(RunnerTestCase):
    def test_errors_go_to_standard_error_with_status_101(self):
        cases = [
            (["--bogus"], "Unrecognized option: 'bogus'"),
            (["--help", "--nope"], "Unrecognized option: 'nope'"),
            (["--color", "purple"], "argument for --color must be auto, always, or never (was purple)"),
            (["--test-threads", "0"], "argument for --test-threads must not be 0"),
            (["-h", "-h"], "Option 'help' given more than once"),
            (["--shuffle"], "The \"shuffle\" flag is only accepted on the experimental channel "
                            "(set VORN_EXPERIMENTAL=1) with -Z unstable-options"),
            (["-Z", "unstable-options"], "the option `Z` is only accepted on the experimental "
                                         "channel (set VORN_EXPERIMENTAL=1)"),
        ]
        for arguments, message in cases:
            with self.subTest(arguments=arguments):
                result = run(PROGRAM, *arguments)
                self.assertStatus(result, 101)
                self.assertEqual(result.stdout, b"")
                self.assertEqual(result.stderr, f"error: {message}\n".encode())

    def test_help_goes_to_standard_output(self):
        for arguments in (["-h"], ["--help"], ["--h"], ["--help", "--color=purple"]):
            with self.subTest(arguments=arguments):
                result = run(PROGRAM, *arguments)
                self.assertStatus(result, 0)
                self.assertEqual(result.stderr, b"")
                path = executable(PROGRAM).encode()
                self.assertTrue(result.stdout.startswith(b"Usage: " + path +
                                                         b" [OPTIONS] [FILTERS...]\n\nOptions:\n"))
                self.assertTrue(result.stdout.endswith(b"--ignored or --include-ignored will run these tests.\n")
                                or result.stdout.endswith(b"\n"))

    def test_invalid_utf8_argument_is_a_failure_on_the_main_thread(self):
        result = run(PROGRAM, b"\xff")
        self.assertStatus(result, 101)
        self.assertEqual(result.stdout, b"")
        self.assertRegex(result.stderr.decode(),
                         "^" + failure_report("main", "argument 1 is not valid UTF-8 text") + "$")


class EnvironmentErrors(RunnerTestCase):
    def test_bad_thread_count_variable_ends_before_any_output(self):
        for value in ("0", "", " 4", "-1", "four"):
            with self.subTest(value=value):
                result = run(PROGRAM, env={"VORN_TEST_THREADS": value})
                self.assertStatus(result, 101)
                self.assertEqual(result.stdout, b"")
                message = f"VORN_TEST_THREADS is `{value}`, should be a positive integer."
                self.assertRegex(result.stderr.decode(),
                                 "^" + failure_report("main", message,
                                                      location=r"src/vorn/runner/records/environment\.cpp:\d+:\d+") + "$")

    def test_thread_count_variable_accepts_a_plus_sign(self):
        result = run(PROGRAM, env={"VORN_TEST_THREADS": "+4"})
        self.assertStatus(result, 0)

    def test_thread_count_option_wins_over_the_variable(self):
        result = run(PROGRAM, "--test-threads", "1", env={"VORN_TEST_THREADS": "bad"})
        self.assertStatus(result, 0)


class OutputErrors(RunnerTestCase):
    def run_into_closed_pipe(self, *arguments):
        reader, writer = os.pipe()
        os.close(reader)
        try:
            env = {k: v for k, v in os.environ.items() if not k.startswith("VORN_")}
            completed = subprocess.run(command(PROGRAM, *arguments), stdout=writer,
                                       stderr=subprocess.PIPE, env=env, timeout=60)
        finally:
            os.close(writer)
        return completed

    def test_closed_standard_output_is_an_output_error(self):
        completed = self.run_into_closed_pipe()
        self.assertEqual(completed.returncode, 101)
        self.assertEqual(completed.stderr,
                         b"error: io error when running tests: Broken pipe (os error 32)\n")

    def test_closed_standard_output_while_listing(self):
        completed = self.run_into_closed_pipe("--list")
        self.assertEqual(completed.returncode, 101)
        self.assertEqual(completed.stderr,
                         b"error: io error when listing tests: Broken pipe (os error 32)\n")

    def test_started_with_standard_streams_closed(self):
        # The shell closes all three descriptors before starting the program; it must still run
        # (its output goes to /dev/null) and exit normally.
        completed = subprocess.run(
            ["sh", "-c", f'exec {shlex.join(command(PROGRAM))} <&- >&- 2>&-'], timeout=60)
        self.assertEqual(completed.returncode, 0)
        completed = subprocess.run(
            ["sh", "-c", f'exec {shlex.join(command(PROGRAM, "--bogus"))} <&- >&- 2>&-'], timeout=60)
        self.assertEqual(completed.returncode, 101)


class Colour(RunnerTestCase):
    ENTRY = "vorn-test-term|terminal for the colour tests,\n\tcolors#8, setaf=\\E[3%p1%dm, setab=\\E[4%p1%dm, sgr0=\\E[0m,\n"

    def test_always_with_a_terminal_entry(self):
        with tempfile.TemporaryDirectory() as directory:
            source = os.path.join(directory, "entry.src")
            with open(source, "w") as handle:
                handle.write(self.ENTRY)
            subprocess.run(["tic", "-o", directory, source], check=True, capture_output=True)
            result = run(PROGRAM, "--color", "always",
                         env={"TERM": "vorn-test-term", "TERMINFO": directory})
            self.assertStatus(result, 0)
            green = subprocess.run(["tput", "-T", "vorn-test-term", "setaf", "2"],
                                   env={"TERMINFO": directory}, capture_output=True, check=True).stdout
            reset = subprocess.run(["tput", "-T", "vorn-test-term", "sgr0"],
                                   env={"TERMINFO": directory}, capture_output=True, check=True).stdout
            self.assertEqual(without_finish_time(result.stdout),
                             b"\nrunning 1 test\ntest " + NAME.encode() + b" ... " + green + b"ok" +
                             reset + b"\n\ntest result: " + green + b"ok" + reset +
                             b". 1 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; finished in T\n\n")

    def test_always_without_term_writes_no_escapes(self):
        result = run(PROGRAM, "--color", "always")
        self.assertStatus(result, 0)
        self.assertNotIn(b"\x1b", result.stdout)


if __name__ == "__main__":
    unittest.main()
