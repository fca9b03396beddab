"""End-to-end checks with vorn-runner-hostile: tests that send themselves fatal signals, end the
process or their thread, exhaust memory while printing, or fail in a destructor while failing;
output targets that block (a FIFO without reader, a non-blocking standard output); and a fault in
a thread's guard page far from its stack pointer (vorn-guard-page-write)."""

import json
import os
import re
import resource
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ElementTree

from harness import (EMULATOR, RunnerTestCase, command, failure_report, killed_by_signal_note,
                     line_of, run, run_on_terminal, without_finish_time)

HOSTILE = "vorn-runner-hostile"
MANY = "vorn-runner-many"
GUARD_PAGE_WRITE = "vorn-guard-page-write"
SANITIZED = os.environ.get("VORN_SANITIZED") == "1"
THREAD_SANITIZED = os.environ.get("VORN_THREAD_SANITIZED") == "1"

# Runs argv[1:] with its output thrown away; prints its exit status and peak resident KiB.
PEAK_RSS_SCRIPT = """
import os, subprocess, sys
with subprocess.Popen(sys.argv[1:], stdout=subprocess.DEVNULL) as process:
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
print(process.returncode, usage.ru_maxrss)
"""


def one_test(name, *options):
    return run(HOSTILE, "--exact", f"hostile::{name}", "--test-threads", "1", *options, timeout=60)


class SentSignals(RunnerTestCase):
    def test_a_sent_or_far_fault_signal_ends_the_process_by_that_signal(self):
        cases = [
            ("raises_segv", signal.SIGSEGV),
            ("raises_bus", signal.SIGBUS),
            ("kills_itself_with_segv", signal.SIGSEGV),
            ("queues_segv", signal.SIGSEGV),
            ("faults_far_from_the_stack", signal.SIGSEGV),
        ]
        for name, number in cases:
            for threads in ("1", "2"):
                with self.subTest(name=name, threads=threads):
                    result = run(HOSTILE, "--exact", f"hostile::{name}", "--test-threads", threads,
                                 timeout=60)
                    self.assertStatus(result, -number)
                    head = f"\nrunning 1 test\ntest hostile::{name} ... " if threads == "1" else \
                        "\nrunning 1 test\n"
                    self.assertEqual(result.stdout.decode(), head)
                    # A real fault names its test first; a sent signal says nothing.
                    crash = (f"error: test hostile::{name} crashed: signal {int(number)} "
                             f"({signal.Signals(number).name})\n") if name.startswith("faults") else ""
                    self.assertEqual(result.stderr.decode(), crash + killed_by_signal_note(number))

    def test_a_signal_from_another_process_ends_the_run(self):
        with subprocess.Popen(command(HOSTILE, "--exact", "hostile::waits", "--no-capture",
                                      "--test-threads", "1"),
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE) as process:
            self.assertEqual(process.stdout.readline(), b"\n")
            self.assertEqual(process.stdout.readline(), b"running 1 test\n")
            self.assertEqual(process.stdout.readline(), b"test hostile::waits ... waiting\n")
            process.send_signal(signal.SIGSEGV)
            self.assertEqual(process.wait(timeout=20), -signal.SIGSEGV)
            self.assertEqual(process.stderr.read().decode(), killed_by_signal_note(signal.SIGSEGV))

    def test_a_fault_in_the_guard_page_far_from_the_stack_pointer_is_no_overflow(self):
        """A thread writes into its own guard page while its stack pointer is near the top of its
        stack: only a fault next to the stack pointer is an overflow, so this one ends the
        process by SIGSEGV, without the overflow report."""
        result = run(GUARD_PAGE_WRITE, timeout=60)
        self.assertStatus(result, -signal.SIGSEGV)
        self.assertEqual(result.stdout, b"")
        self.assertEqual(result.stderr.decode(), killed_by_signal_note(signal.SIGSEGV))


class ProcessExits(RunnerTestCase):
    def test_an_exit_during_the_run_names_the_test_and_fails(self):
        cases = [
            ("calls_exit", "error: test hostile::calls_exit exited the process before the run "
                           "finished\n"),
            ("calls_quick_exit", "error: test hostile::calls_quick_exit exited the process before "
                                 "the run finished\n"),
            ("child_thread_calls_exit", "error: the process exited before the run finished\n"),
        ]
        for name, line in cases:
            for options in ([], ["--no-capture"], ["-q"]):
                with self.subTest(name=name, options=options):
                    result = one_test(name, *options)
                    self.assertStatus(result, 101)
                    self.assertEqual(result.stderr.decode(), line)


class StartedPrograms(RunnerTestCase):
    def test_programs_a_test_starts_get_default_sigpipe_and_no_blocked_signal(self):
        """The runner catches SIGPIPE to turn a closed reader into an error: a program that a test
        starts, however it starts it, gets the default action back, as without the runner."""
        sigpipe = 1 << (signal.SIGPIPE - 1)
        for isolation in ("thread", "process"):
            with self.subTest(isolation=isolation):
                result = run(HOSTILE, "--exact", "hostile::starts_programs", "--show-output",
                             env={"VORN_TEST_ISOLATION": isolation})
                self.assertStatus(result, 0)
                seen = re.findall(r"(system|posix_spawn|fork):\nSigBlk:\t([0-9a-f]+)\n"
                                  r"SigIgn:\t([0-9a-f]+)\n", result.stdout.decode())
                self.assertEqual([how for how, _, _ in seen], ["system", "posix_spawn", "fork"],
                                 result.stdout)
                for how, blocked, ignored in seen:
                    self.assertEqual(int(blocked, 16), 0, how)
                    self.assertEqual(int(ignored, 16) & sigpipe, 0, how)


class EscapedExceptions(RunnerTestCase):
    @unittest.skipIf(THREAD_SANITIZED, "ThreadSanitizer waits for ever to join a thread that ended "
                     "without unwinding")
    def test_an_exception_escaping_a_started_thread_fails_only_that_test(self):
        line = line_of("tests/fixtures/hostile_suite.cpp",
                       'test_case("hostile::thread_throws", thread_throws)')
        for isolation in ("thread", "process"):
            with self.subTest(isolation=isolation):
                result = run(HOSTILE, "--exact", "hostile::thread_throws",
                             "hostile::passes_afterwards", "--test-threads", "1",
                             env={"VORN_TEST_ISOLATION": isolation})
                self.assertStatus(result, 101)
                self.assertEqual(result.stderr, b"")
                stdout = without_finish_time(result.stdout).decode()
                self.assertRegex(stdout, "\n---- hostile::thread_throws stdout ----\n"
                                 "before the thread\n" + failure_report(
                                     "<unnamed>", "an exception escaped a thread of the test: "
                                     "escaped", re.escape(f"tests/fixtures/hostile_suite.cpp:{line}:16"))
                                 + "after the thread\n")
                self.assertIn("test result: FAILED. 1 passed; 1 failed;", stdout)


class TerminalInput(RunnerTestCase):
    def test_a_test_process_reading_the_terminal_reads_end_of_input(self):
        """A test's process runs in a background process group of the terminal, where reading it
        would stop the process for good (SIGTTIN): it reads end of input."""
        status, output = run_on_terminal(HOSTILE, "--exact", "hostile::reads_standard_input",
                                         "--show-output", env={"VORN_TEST_ISOLATION": "process"})
        self.assertEqual(status, 0, output)
        self.assertIn(b"read 0 bytes", output)


class ChecksWhileUnwinding(RunnerTestCase):
    def test_a_check_failing_in_a_destructor_while_an_exception_unwinds_fails_only_its_test(self):
        name = "hostile::checks_in_a_destructor_while_an_exception_unwinds"
        for isolation in ("thread", "process"):
            with self.subTest(isolation=isolation):
                result = run(HOSTILE, "--exact", name, "hostile::passes_afterwards",
                             "--test-threads", "1", env={"VORN_TEST_ISOLATION": isolation})
                self.assertStatus(result, 101)
                self.assertEqual(result.stderr, b"")
                stdout = without_finish_time(result.stdout).decode()
                self.assertIn("test hostile::passes_afterwards ... ok\n", stdout)
                check = stdout.find("assertion `left == right` failed: checked while the "
                                    "exception unwinds\n  left: 1\n right: 2\n")
                exception = stdout.find("panicked at tests/fixtures/hostile_suite.cpp:" +
                                        str(line_of("tests/fixtures/hostile_suite.cpp",
                                                    f'test_case("{name}",')) +
                                        ":16:\nthe exception that unwinds\n")
                self.assertTrue(0 < check < exception, stdout)
                self.assertTrue(stdout.endswith(
                    f"failures:\n    {name}\n\ntest result: FAILED. 1 passed; 1 failed; "
                    "0 ignored; 0 measured; 34 filtered out; finished in T\n\n"), stdout)


class ClosedChannel(RunnerTestCase):
    @unittest.skipIf(EMULATOR, "qemu user emulation keeps descriptors of its own, which a test "
                     "that closes every descriptor would take from it")
    def test_a_test_process_that_closes_the_result_channel_says_so(self):
        name = "hostile::closes_every_descriptor"
        result = run(HOSTILE, "--exact", name, env={"VORN_TEST_ISOLATION": "process"})
        self.assertStatus(result, 101)
        self.assertEqual(result.stderr, b"")
        self.assertEqual(without_finish_time(result.stdout).decode(),
                         f"\nrunning 1 test\ntest {name} ... FAILED\n\nfailures:\n\n"
                         f"---- {name} stdout ----\nerror: the test closed the descriptor that "
                         "carries its result to the runner, so its process cannot report the "
                         "result\nnote: the test's process exited with status 101 before the test "
                         f"finished\n\nfailures:\n    {name}\n\ntest result: FAILED. 0 passed; "
                         "1 failed; 0 ignored; 0 measured; 35 filtered out; finished in T\n\n")


class HidingFromTheTimeLimit(RunnerTestCase):
    def test_a_test_that_stops_its_server_or_leaves_its_group_still_ends_at_its_limit(self):
        for name in ("stops_its_server", "joins_its_servers_group", "handles_sigterm"):
            with self.subTest(name=name):
                result = run(HOSTILE, "--exact", f"hostile::{name}", timeout=60,
                             env={"VORN_TEST_ISOLATION": "process", "VORN_TEST_TIMEOUT": "1"})
                self.assertStatus(result, 101)
                self.assertEqual(result.stderr, b"")
                self.assertIn(f"test hostile::{name} ... FAILED\n".encode(), result.stdout)
                self.assertIn(b"the test did not finish within 1 s", result.stdout)
                # The grace between SIGTERM and SIGKILL lets a handler run.
                self.assertEqual(b"caught SIGTERM\n" in result.stdout, name == "handles_sigterm")


class FailureTextOfAndThreads(RunnerTestCase):
    @unittest.skipIf(THREAD_SANITIZED, "ThreadSanitizer waits for ever to join a thread that ended "
                     "without unwinding")
    def test_a_failure_on_a_thread_the_callable_starts_fails_the_test_with_its_report(self):
        name = "hostile::fails_on_a_thread_inside_failure_text_of"
        for isolation in ("thread", "process"):
            with self.subTest(isolation=isolation):
                result = run(HOSTILE, "--exact", name, env={"VORN_TEST_ISOLATION": isolation})
                self.assertStatus(result, 101)
                stdout = without_finish_time(result.stdout).decode()
                self.assertRegex(stdout, f"\n---- {re.escape(name)} stdout ----\n" +
                                 failure_report("<unnamed>", "assertion failed: on the started thread",
                                                note=None) + "nothing collected\n")


class ThreadExits(RunnerTestCase):
    def test_a_test_whose_thread_exits_fails_and_the_run_goes_on(self):
        cases = [("calls_pthread_exit", "before pthread_exit\n")]
        # AddressSanitizer's own stack check can fail as a cancellation unwinds instrumented
        # frames (it reads stale red zones of the frames unwound), whatever the runner does.
        if not SANITIZED:
            cases.append(("cancels_itself", ""))
        for name, output in cases:
            for threads in ("1", "2"):
                with self.subTest(name=name, threads=threads):
                    result = run(HOSTILE, "--exact", f"hostile::{name}", "hostile::passes_afterwards",
                                 "--test-threads", threads, timeout=60)
                    self.assertStatus(result, 101)
                    self.assertEqual(result.stderr, b"")
                    stdout = without_finish_time(result.stdout).decode()
                    lines = sorted([f"test hostile::{name} ... FAILED",
                                    "test hostile::passes_afterwards ... ok"])
                    self.assertEqual(sorted(stdout.splitlines()[2:4]), lines)
                    self.assertTrue(stdout.endswith(
                        f"\nfailures:\n\n---- hostile::{name} stdout ----\n{output}"
                        "note: the test's thread exited before the test finished\n"
                        f"\nfailures:\n    hostile::{name}\n\ntest result: FAILED. 1 passed; "
                        "1 failed; 0 ignored; 0 measured; 34 filtered out; finished in T\n\n"),
                        stdout)

    def test_json_reports_the_thread_exit(self):
        result = run(HOSTILE, "--exact", "hostile::calls_pthread_exit", "-Z", "unstable-options",
                     "--format", "json", "--test-threads", "1", env={"VORN_EXPERIMENTAL": "1"})
        self.assertStatus(result, 101)
        self.assertIn(b'{ "type": "test", "name": "hostile::calls_pthread_exit", "event": "failed", '
                      b'"stdout": "before pthread_exit\\n", "message": "the test\'s thread exited '
                      b'before the test finished" }\n', result.stdout)


class Memory(RunnerTestCase):
    @unittest.skipIf(SANITIZED, "the sanitizers reserve more address space than the test's limit")
    @unittest.skipIf(EMULATOR, "qemu user emulation accepts the address-space limit but ignores it")
    def test_output_beyond_the_memory_left_goes_to_a_file_or_fails_the_test(self):
        """1 GiB printed with 640 MiB of address space left: the first MiB is held in memory and
        the rest goes to a temporary file. When no file can be made (TMPDIR names no directory),
        the test fails with the first MiB kept exactly, and the run goes on."""
        name = "hostile::prints_1_gib_with_640_mib_of_room"
        result = run(HOSTILE, "--exact", name, "hostile::passes_afterwards", "--test-threads", "1",
                     timeout=300)
        self.assertStatus(result, 0)
        self.assertIn(f"test {name} ... ok\n".encode(), result.stdout)

        with tempfile.TemporaryDirectory() as directory:
            missing = os.path.join(directory, "missing")
            for isolation in ("thread", "process"):
                with self.subTest(isolation=isolation):
                    result = run(HOSTILE, "--exact", name, "hostile::passes_afterwards",
                                 "--test-threads", "1", timeout=300,
                                 env={"TMPDIR": missing, "VORN_TEST_ISOLATION": isolation})
                    self.assertStatus(result, 101)
                    self.assertEqual(result.stderr, b"")
                    head = (f"\nrunning 2 tests\ntest {name} ... FAILED\n"
                            "test hostile::passes_afterwards ... ok\n"
                            f"\nfailures:\n\n---- {name} stdout ----\n").encode()
                    tail = (b"note: the test's output could not be stored (its temporary file: No "
                            b"such file or directory (os error 2)); what it printed after that is "
                            b"lost\n\nfailures:\n    " + name.encode() +
                            b"\n\ntest result: FAILED. 1 passed; 1 failed; 0 ignored; 0 measured; "
                            b"34 filtered out; finished in T\n\n")
                    stdout = without_finish_time(result.stdout)
                    self.assertTrue(stdout.startswith(head), stdout[:300])
                    self.assertTrue(stdout.endswith(tail), stdout[-300:])
                    self.assertEqual(stdout[len(head):-len(tail)], b"x" * (1 << 20))

    @unittest.skipIf(SANITIZED, "the sanitizers reserve more address space than the limit")
    @unittest.skipIf(EMULATOR, "qemu user emulation accepts the address-space limit but ignores it")
    def test_output_beyond_the_runners_memory_is_kept_in_both_modes(self):
        """700 MiB printed under a limit of 1.2 GB of address space for the whole run: the
        runner holds 1 MiB of it, in its own capture or in the collector of a test's process,
        and the rest goes to a file."""
        def limited():
            resource.setrlimit(resource.RLIMIT_AS, (1_200_000 * 1024, resource.RLIM_INFINITY))

        name = "hostile::prints_700_mib"
        for isolation in ("thread", "process"):
            with self.subTest(isolation=isolation):
                result = run(HOSTILE, "--exact", name, "hostile::passes_afterwards",
                             "--test-threads", "1", env={"VORN_TEST_ISOLATION": isolation},
                             preexec_fn=limited, timeout=300)
                self.assertStatus(result, 0)
                self.assertEqual(result.stderr, b"")
                self.assertTrue(without_finish_time(result.stdout).endswith(
                    b"\ntest result: ok. 2 passed; 0 failed; 0 ignored; 0 measured; "
                    b"34 filtered out; finished in T\n\n"), result.stdout[-300:])

    @unittest.skipIf(SANITIZED, "the sanitizers reserve more address space than the test's limit")
    @unittest.skipIf(EMULATOR, "qemu user emulation accepts the address-space limit but ignores it")
    def test_a_large_output_is_reported_with_room_for_only_one_copy_of_it(self):
        """The test stores 63 MiB in a 64 MiB buffer, leaves the process 32 MiB beyond what it
        has mapped (or 1 MiB less than that), and fails. With 32 MiB every format writes its
        whole report; with less, the JUnit writer may instead end the run with the output
        error."""
        name = "hostile::fails_with_64_mib_stored"
        stored = b"y" * (63 << 20)
        cases = [("pretty", "32"), ("json", "32"), ("junit", "32"), ("junit", "-1")]
        for format_name, room in cases:
            with self.subTest(format=format_name, room=room):
                # One malloc arena: the arena a finished test thread leaves behind is address
                # space the limit already counts, in which a second copy would fit unseen.
                result = run(HOSTILE, "--exact", name, "--test-threads", "1", "-Z",
                             "unstable-options", "--format", format_name, timeout=120,
                             env={"VORN_EXPERIMENTAL": "1", "VORN_HOSTILE_ROOM_MIB": room,
                                  "GLIBC_TUNABLES": "glibc.malloc.arena_max=1"})
                self.assertEqual(result.status, 101, result.stderr[-300:])
                if result.stderr:
                    self.assertEqual(room, "-1")
                    self.assertEqual(result.stderr, b"error: io error when running tests: "
                                                    b"Cannot allocate memory (os error 12)\n")
                    continue
                if format_name == "pretty":
                    self.assertIn(f"---- {name} stdout ----\n".encode() + stored + b"\nthread",
                                  result.stdout)
                    self.assertTrue(without_finish_time(result.stdout).endswith(
                        b"test result: FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; "
                        b"35 filtered out; finished in T\n\n"), result.stdout[-300:])
                elif format_name == "json":
                    lines = result.stdout.splitlines()
                    self.assertEqual(json.loads(lines[-1])["event"], "failed")
                    self.assertTrue(json.loads(lines[-2])["stdout"].startswith(stored.decode()))
                else:
                    suite = ElementTree.fromstring(result.stdout).find("testsuite")
                    case = suite.find("testcase")
                    self.assertEqual((suite.get("failures"), case.get("name")), ("1", name))
                    self.assertIsNotNone(case.find("failure"))
                    self.assertTrue(case.find("system-out").text.startswith(stored.decode()))

    @unittest.skipIf(SANITIZED, "the sanitizers' shadow memory and quarantine inflate the peak")
    def test_peak_memory_follows_the_output_the_format_shows(self):
        """8 tests print 32 MiB each, two at a time: the peak may be 2.2 times what the format
        shows, plus the buffers of the tests running at once and the program itself."""
        json = ["-Z", "unstable-options", "--format", "json"]
        junit = ["-Z", "unstable-options", "--format", "junit"]
        cases = [([], False, 0), (junit, False, 0), (json, False, 0),
                 (["--show-output"], False, 256), (junit + ["--show-output"], False, 256),
                 ([], True, 256), (["-q"], True, 256), (junit, True, 256), (json, True, 256)]
        for options, failing, shown in cases:
            with self.subTest(options=options, failing=failing):
                environment = {k: v for k, v in os.environ.items() if not k.startswith("VORN_")}
                environment["VORN_EXPERIMENTAL"] = "1"
                if failing:
                    environment["VORN_HOSTILE_FAIL"] = "1"
                # Measured from a fresh interpreter: a child's peak counts the memory of the
                # process it was forked from, and this one holds large outputs of other tests.
                measured = subprocess.run(
                    [sys.executable, "-c", PEAK_RSS_SCRIPT,
                     *command(HOSTILE, "hostile::prints_32_mib", "--test-threads", "2", *options)],
                    env=environment, capture_output=True, check=True, timeout=300)
                status, peak_kib = map(int, measured.stdout.split())
                self.assertEqual(status, 101 if failing else 0)
                peak_mib = peak_kib / 1024
                self.assertLessEqual(peak_mib, 2.2 * shown + 2 * 64 + 32, f"peak {peak_mib:.0f} MiB")


def three_mib_pattern():
    """The bytes hostile::prints_3_mib_pattern prints."""
    lines = []
    size = (1 << 20) - 1 + 4
    line = 0
    while size < (3 << 20):
        text = f"{line} \u00e9\u20ac\U0001F600 <a & \"b\"> ]]> \x1b[1m\\ end\n".encode()
        lines.append(text)
        size += len(text)
        line += 1
    return b"." * ((1 << 20) - 1) + "\U0001F600".encode() + b"".join(lines) + b"\xff\n"


class LargeOutput(RunnerTestCase):
    """3 MiB, of which all but the first MiB is read back from a temporary file, shown in each
    format exactly as the whole would be: a character split across the first MiB's end and
    across the pieces in which outputs are written, bytes each format escapes, a byte that is
    not UTF-8."""

    def test_each_format_shows_the_whole_output_in_both_modes(self):
        name = "hostile::prints_3_mib_pattern"
        shown = three_mib_pattern().decode("utf-8", errors="replace")
        unstable = ["-Z", "unstable-options", "--format"]
        for isolation in ("thread", "process"):
            for failing in (False, True):
                env = {"VORN_TEST_ISOLATION": isolation, "VORN_EXPERIMENTAL": "1"}
                if failing:
                    env["VORN_HOSTILE_FAIL"] = "1"
                status = 101 if failing else 0
                show = [] if failing else ["--show-output"]
                with self.subTest(isolation=isolation, failing=failing, format="pretty"):
                    result = run(HOSTILE, "--exact", name, *show, env=env)
                    self.assertStatus(result, status)
                    section = "failures" if failing else "successes"
                    verdict = "FAILED" if failing else "ok"
                    summary = ("FAILED. 0 passed; 1 failed" if failing else "ok. 1 passed; 0 failed")
                    expected = (f"\nrunning 1 test\ntest {name} ... {verdict}\n\n{section}:\n\n"
                                f"---- {name} stdout ----\n{shown}\n\n{section}:\n    {name}\n\n"
                                f"test result: {summary}; 0 ignored; 0 measured; 35 filtered out; "
                                "finished in T\n\n").encode()
                    self.assertEqual(without_finish_time(result.stdout), expected)
                with self.subTest(isolation=isolation, failing=failing, format="json"):
                    result = run(HOSTILE, "--exact", name, *show, *unstable, "json", env=env)
                    self.assertStatus(result, status)
                    records = [json.loads(line) for line in result.stdout.splitlines()]
                    self.assertEqual(records[-2]["event"], "failed" if failing else "ok")
                    self.assertEqual(records[-2]["stdout"], shown)
                with self.subTest(isolation=isolation, failing=failing, format="junit"):
                    result = run(HOSTILE, "--exact", name, *show, *unstable, "junit", env=env)
                    self.assertStatus(result, status)
                    case = ElementTree.fromstring(result.stdout).find("testsuite/testcase")
                    self.assertEqual(case.find("failure") is not None, failing)
                    self.assertEqual(case.find("system-out").text, shown.replace("\x1b", "#x1B"))
        # Passing without --show-output: the output is shown nowhere.
        result = run(HOSTILE, "--exact", name, env={"VORN_TEST_ISOLATION": "process"})
        self.assertStatus(result, 0)
        self.assertNotIn(b"stdout", result.stdout)


class Destructors(RunnerTestCase):
    def test_a_failure_raised_while_another_unwinds_reports_on_standard_error(self):
        result = one_test("fails_in_a_destructor_while_failing")
        self.assertEqual(result.status, -signal.SIGABRT)
        name = "hostile::fails_in_a_destructor_while_failing"
        location = re.escape("tests/fixtures/hostile_suite.cpp:") + r"\d+:\d+"
        self.assertRegex(result.stdout.decode(),
                         "^" + re.escape(f"\nrunning 1 test\ntest {name} ... before the failures\n") +
                         failure_report(name, "first failure", location) + "$")
        self.assertRegex(result.stderr.decode(),
                         "^" + failure_report(name, "second failure", location, note=False) +
                         r"stack backtrace:\n(?:.*\n)*" +
                         re.escape("thread caused non-unwinding panic. aborting.\n" +
                                   killed_by_signal_note(signal.SIGABRT)) + "$")


class OutputTargets(RunnerTestCase):
    def test_a_log_fifo_without_reader_is_an_output_error_at_once(self):
        with tempfile.TemporaryDirectory() as directory:
            fifo = os.path.join(directory, "log")
            os.mkfifo(fifo)
            result = run(MANY, "--exact", "many::t0000", "--logfile", fifo, timeout=20)
        self.assertStatus(result, 101)
        self.assertEqual(result.stdout, b"")
        self.assertEqual(result.stderr,
                         b"warning: `--logfile` is deprecated"
                         b"error: io error when running tests: No such device or address "
                         b"(os error 6)\n")

    def test_a_log_fifo_with_a_reader_gets_the_lines(self):
        with tempfile.TemporaryDirectory() as directory:
            fifo = os.path.join(directory, "log")
            os.mkfifo(fifo)
            reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
            try:
                result = run(MANY, "--exact", "many::t0000", "--logfile", fifo, timeout=20)
                logged = os.read(reader, 4096)
            finally:
                os.close(reader)
        self.assertStatus(result, 0)
        self.assertEqual(logged, b"ok many::t0000\n")

    def test_a_non_blocking_standard_output_with_a_slow_reader_loses_nothing(self):
        expected = run(MANY, "-Z", "unstable-options", "--format", "json", "--test-threads", "1",
                       env={"VORN_EXPERIMENTAL": "1"})
        self.assertStatus(expected, 0)
        self.assertGreater(len(expected.stdout), 65536)
        read_end, write_end = os.pipe()
        os.set_blocking(write_end, False)
        environment = {k: v for k, v in os.environ.items() if not k.startswith("VORN_")}
        environment["VORN_EXPERIMENTAL"] = "1"
        with subprocess.Popen(command(MANY, "-Z", "unstable-options", "--format", "json",
                                      "--test-threads", "1"),
                              stdout=write_end, stderr=subprocess.PIPE, env=environment) as process:
            os.close(write_end)
            time.sleep(0.5)  # the runner fills the pipe and finds it full
            chunks = []
            with os.fdopen(read_end, "rb") as reader:
                while chunk := reader.read(4096):
                    chunks.append(chunk)
                    time.sleep(0.001)
            status = process.wait(timeout=60)
            stderr = process.stderr.read()
        self.assertEqual((status, stderr), (0, b""))
        strip = lambda data: re.sub(rb'"exec_time": [0-9.e-]+', b'"exec_time": T', data)
        self.assertEqual(strip(b"".join(chunks)), strip(expected.stdout))


if __name__ == "__main__":
    unittest.main()
