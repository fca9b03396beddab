"""Runs the built executables and captures exactly what they write."""

import os
import pty
import re
import select
import shlex
import signal
import subprocess
import tempfile
import time
import unittest
from dataclasses import dataclass

BIN_DIR = os.environ.get("VORN_BIN_DIR", os.path.join(os.path.dirname(__file__), "../../build/bin"))
SOURCE_DIR = os.path.abspath(os.path.join(os.path.dirname(__file__), "../.."))

# Variables that change what the runner does; every run starts without them.
RUNNER_VARIABLES = (
    "VORN_TEST_THREADS", "VORN_TEST_NOCAPTURE", "VORN_TEST_SHUFFLE", "VORN_TEST_SHUFFLE_SEED",
    "VORN_TEST_TIME_UNIT", "VORN_TEST_TIME_INTEGRATION", "VORN_TEST_TIME_DOCTEST",
    "VORN_EXPERIMENTAL", "VORN_MIN_STACK", "VORN_BACKTRACE", "TERM", "TERMINFO",
    "TERMINFO_DIRS", "MSYSCON", "TEST_TOTAL_SHARDS", "TEST_SHARD_INDEX", "TEST_SHARD_STATUS_FILE",
    "TESTBRIDGE_TEST_ONLY", "TESTBRIDGE_TEST_RUNNER_FAIL_FAST", "TEST_PREMATURE_EXIT_FILE",
    "XML_OUTPUT_FILE", "VORN_TEST_ISOLATION", "VORN_TEST_TIMEOUT",
)

BACKTRACE_NOTE = "note: run with `VORN_BACKTRACE=1` environment variable to display a backtrace\n"
FINISHED = re.compile(rb"; finished in \d+\.\d\ds\n\n")


@dataclass
class Run:
    status: int
    stdout: bytes
    stderr: bytes


# The command that starts the executables of a cross build under emulation; none for a native one.
EMULATOR = shlex.split(os.environ.get("VORN_TEST_EMULATOR", ""))


def executable(name):
    return os.path.join(BIN_DIR, name)


def command(name, *arguments):
    """The command line that starts a built executable, through the emulator if there is one."""
    return [*EMULATOR, executable(name), *arguments]


def killed_by_signal_note(signal_number):
    """The line the emulator adds to standard error when the program dies from a signal."""
    if not EMULATOR:
        return ""
    return (f"qemu: uncaught target signal {signal_number} "
            f"({signal.strsignal(signal_number)}) - core dumped\n")


def run(name, *arguments, env=None, timeout=120, **kwargs):
    environment = {k: v for k, v in os.environ.items() if k not in RUNNER_VARIABLES}
    environment.update(env or {})
    completed = subprocess.run(command(name, *arguments), env=environment,
                               capture_output=True, timeout=timeout, **kwargs)
    return Run(completed.returncode, completed.stdout, completed.stderr)


def without_finish_time(stdout):
    """Replaces the measured run time of a summary line by a fixed text."""
    return FINISHED.sub(b"; finished in T\n\n", stdout)


def run_on_terminal(name, *arguments, env=None, timeout=60):
    """Runs the executable with a pseudo-terminal as its controlling terminal and standard
    streams; gives its exit status and everything it wrote there."""
    argv = command(name, *arguments)
    variables = {k: v for k, v in os.environ.items() if k not in RUNNER_VARIABLES}
    variables.update(env or {})
    pid, terminal = pty.fork()
    if pid == 0:
        try:
            os.execvpe(argv[0], argv, variables)
        finally:
            os._exit(127)
    output = b""
    deadline = time.monotonic() + timeout
    try:
        while time.monotonic() < deadline:
            if not select.select([terminal], [], [], deadline - time.monotonic())[0]:
                continue
            try:
                chunk = os.read(terminal, 65536)
            except OSError:  # the terminal's other side closed: the program ended
                break
            if not chunk:
                break
            output += chunk
    finally:
        if time.monotonic() >= deadline:
            os.killpg(pid, signal.SIGKILL)
        _, status = os.waitpid(pid, 0)
        os.close(terminal)
    return os.waitstatus_to_exitcode(status), output


def line_of(source, fragment):
    """The number of the first line of the source file (from the project root) that holds the
    fragment."""
    with open(os.path.join(SOURCE_DIR, source)) as text:
        for number, line in enumerate(text, 1):
            if fragment in line:
                return number
    raise AssertionError(f"{fragment!r} not in {source}")


def failure_report(thread, message, location=r"[^\n]+:\d+:\d+", note=True):
    """A regular expression for the standard failure report."""
    text = re.escape(f"\nthread '{thread}' (") + r"\d+" + re.escape(") panicked at ")
    text += location + re.escape(":\n" + message + "\n")
    if note is None:  # the note comes with the first report of a process, which may be this one
        text += "(?:" + re.escape(BACKTRACE_NOTE) + ")?"
    elif note:
        text += re.escape(BACKTRACE_NOTE)
    return text


class RunnerTestCase(unittest.TestCase):
    maxDiff = None

    def assertStatus(self, result, status):
        self.assertEqual(result.status, status, msg=f"stdout={result.stdout!r} stderr={result.stderr!r}")


# demo::slow_unit sleeps 150 ms. On a busy machine it takes longer, but well under a second: its
# time in seconds as the JSON and JUnit reports write it, and as the console shows it (<0.150s>).
SLOW_UNIT_SECONDS = r"0\.(?:1[5-9]|[2-9]\d)\d*"
SLOW_UNIT_SHOWN = r"0\.(?:1[5-9]|[2-9]\d)\d"
