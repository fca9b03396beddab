#!/usr/bin/env python3
"""Cost per test of the runner's process mode (VORN_TEST_ISOLATION=process) against its thread
mode and against CTest running every test as a process of its own, on this machine, in one
interleaved run.

Builds vorn-runner-many (1,000 trivial tests) in Release in its own build directory, registers
its tests as 1,000 CTest tests in a second directory (vorn_discover_tests), runs every command
round-robin (median wall time over --runs runs each), and prints wall times, the cost per test
(the run minus the same command selecting no test, over 1,000) and the ratios. Exits 0 when
process mode costs at most a twentieth of CTest per test, 1 when it does not, 2 when something
could not run.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time
from dataclasses import dataclass, field
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
THOUSAND = 1000
# CTest at the same parallelism must cost at least this many times process mode per test.
TARGET_CTEST_OVER_PROCESS = 20.0


@dataclass
class Command:
    label: str
    argv: list[str]
    environment: dict[str, str]
    walls_ns: list[int] = field(default_factory=list)

    def wall_ms(self) -> float:
        return statistics.median(self.walls_ns) / 1e6


@dataclass
class Pair:
    """1,000 trivial tests and the same command selecting none: the difference is per-test cost."""

    label: str
    full: Command
    empty: Command

    def us_per_test(self) -> float:
        return (self.full.wall_ms() - self.empty.wall_ms()) * 1000 / THOUSAND


def parse_arguments() -> argparse.Namespace:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", type=Path, default=REPO / "build-isolation",
                        help="build directory of vorn-runner-many (default: build-isolation); "
                             "the CTest directory is its ctest/ subdirectory")
    parser.add_argument("--runs", type=int, default=11,
                        help="timed runs of every command, at least 5 (default: 11)")
    parser.add_argument("--skip-build", action="store_true",
                        help="measure the vorn-runner-many already in the build directory")
    parser.add_argument("--no-ctest-j1", action="store_true",
                        help="leave out the sequential CTest run (the slowest command)")
    parser.add_argument("--jobs", type=int, default=2, help="parallel build jobs (default: 2)")
    arguments = parser.parse_args()
    if arguments.runs < 5:
        parser.error("--runs must be at least 5")
    return arguments


def build(build_dir: Path, jobs: int) -> None:
    configure = ["cmake", "-S", str(REPO), "-B", str(build_dir), "-G", "Ninja",
                 "-DCMAKE_BUILD_TYPE=Release", "-DVORN_BUILD_FIXTURES=ON",
                 "-DVORN_BUILD_TESTS=OFF", "-DVORN_BUILD_BENCHMARKS=OFF"]
    subprocess.run(configure, check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", str(build_dir), "-j", str(jobs), "--target",
                    "vorn-runner-many"], check=True)


def register_ctest_tests(runner: Path, ctest_dir: Path) -> None:
    """Configures the CTest directory and lets CTest discover the tests once, untimed."""
    configure = ["cmake", "-S", str(Path(__file__).parent / "ctest_project"), "-B",
                 str(ctest_dir), "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                 f"-DVORN_RUNNER_MANY={runner}"]
    subprocess.run(configure, check=True, stdout=subprocess.DEVNULL)
    listing = subprocess.run(["ctest", "--test-dir", str(ctest_dir), "-N"], check=True,
                             capture_output=True, text=True).stdout
    if f"Total Tests: {THOUSAND}" not in listing:
        raise RuntimeError(f"CTest did not discover {THOUSAND} tests:\n{listing[-2000:]}")


def check_process_mode(runner: Path) -> None:
    """A runner without process mode would ignore the variable and run threads, silently: one that
    has it refuses a value it does not know."""
    environment = dict(clean_environment(), VORN_TEST_ISOLATION="neither")
    result = subprocess.run([str(runner), "--exact", "none"], env=environment,
                            capture_output=True)
    if result.returncode == 0:
        raise RuntimeError(f"{runner} ignores VORN_TEST_ISOLATION: it has no process mode")


def clean_environment() -> dict[str, str]:
    """The runner's own settings would change what "default options" means."""
    return {name: value for name, value in os.environ.items() if not name.startswith("VORN_")}


def define_pairs(runner: Path, ctest_dir: Path, ctest_j1: bool) -> list[Pair]:
    thread_mode = clean_environment()
    process_mode = dict(thread_mode, VORN_TEST_ISOLATION="process")
    pairs = []
    for mode, environment in (("thread", thread_mode), ("process", process_mode)):
        for threads in ("default", "2"):
            full = [str(runner), "-q"] + ([] if threads == "default" else ["--test-threads", threads])
            label = f"{mode} mode, {threads} threads"
            pairs.append(Pair(label, Command(label, full, environment),
                              Command(f"{label}, none selected", full + ["--exact", "none"],
                                      environment)))
    for jobs in ["2"] + (["1"] if ctest_j1 else []):
        full = ["ctest", "--test-dir", str(ctest_dir), "-j", jobs]
        label = f"CTest -j{jobs}"
        pairs.append(Pair(label, Command(label, full, thread_mode),
                          Command(f"{label}, none selected", full + ["-R", "^none$"], thread_mode)))
    return pairs


def check_once(command: Command) -> None:
    result = subprocess.run(command.argv, env=command.environment, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        raise RuntimeError(f"{command.label} exited with status {result.returncode}: "
                           f"{' '.join(command.argv)}\n{result.stderr[-2000:]}")


def timed_run(command: Command, executable: str) -> int:
    """Wall time in nanoseconds of one run, output discarded; the spawn itself is in the figure,
    the same for every command, and cancels out of the per-test cost."""
    quiet = [(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0), (os.POSIX_SPAWN_DUP2, 1, 2)]
    start = time.perf_counter_ns()
    child = os.posix_spawn(executable, command.argv, command.environment, file_actions=quiet)
    _, status = os.waitpid(child, 0)
    wall = time.perf_counter_ns() - start
    if os.waitstatus_to_exitcode(status) != 0:
        raise RuntimeError(f"{command.label} failed ({os.waitstatus_to_exitcode(status)}): "
                           f"{' '.join(command.argv)}")
    return wall


def measure(commands: list[Command], runs: int) -> None:
    # One untimed round warms the page cache and proves that every command passes.
    for command in commands:
        check_once(command)
    executables = {id(c): shutil.which(c.argv[0]) or c.argv[0] for c in commands}
    for round_index in range(runs):
        # Round-robin, starting one command later each round so no command always follows the
        # same neighbour.
        start = round_index % len(commands)
        for command in commands[start:] + commands[:start]:
            command.walls_ns.append(timed_run(command, executables[id(command)]))


def print_table(header: list[str], rows: list[list[str]]) -> None:
    widths = [max(len(row[column]) for row in [header, *rows]) for column in range(len(header))]

    def line(cells: list[str]) -> str:
        first = cells[0].ljust(widths[0])
        rest = (cell.rjust(width) for cell, width in zip(cells[1:], widths[1:]))
        return "  ".join([first, *rest]).rstrip()

    print(line(header))
    print("  ".join("-" * width for width in widths))
    for row in rows:
        print(line(row))


def ratio(value: float, reference: float) -> str:
    if reference <= 0:
        return "-"
    quotient = value / reference
    return f"{quotient:.1f}x" if quotient >= 1 else f"{quotient:.3f}x"


def report(pairs: list[Pair]) -> int:
    """Prints the table and the verdict; the exit status."""
    by_label = {pair.label: pair for pair in pairs}
    thread_reference = by_label["thread mode, 2 threads"]
    process_reference = by_label["process mode, 2 threads"]
    print(f"{THOUSAND:,} trivial tests (per-test cost: the run minus the same command selecting "
          f"no test, over {THOUSAND:,})\n")
    rows = []
    for pair in pairs:
        per_test = pair.us_per_test()
        rows.append([pair.label, f"{pair.full.wall_ms():.1f}", f"{pair.empty.wall_ms():.1f}",
                     f"{per_test:.1f}", ratio(per_test, thread_reference.us_per_test()),
                     ratio(per_test, process_reference.us_per_test())])
    print_table(["command", "wall ms", "none ms", "us/test", "x thread (2)", "x process (2)"],
                rows)

    ctest = by_label["CTest -j2"].us_per_test()
    process = process_reference.us_per_test()
    print("\nTarget")
    if process <= 0:
        print(f"  n/a     process mode costs nothing measurable per test ({process:.2f} us)")
        return 2
    met = ctest / process >= TARGET_CTEST_OVER_PROCESS
    print(f"  {'met   ' if met else 'MISSED'}  CTest -j2 per test over process mode's with 2 "
          f"threads: {ctest / process:.1f}x (target >= {TARGET_CTEST_OVER_PROCESS:.0f}x)")
    return 0 if met else 1


def main() -> int:
    arguments = parse_arguments()
    build_dir = arguments.build_dir.resolve()
    runner = build_dir / "bin" / "vorn-runner-many"
    ctest_dir = build_dir / "ctest"
    if shutil.which("ctest") is None:
        print("error: ctest is not on PATH", file=sys.stderr)
        return 2
    try:
        if not arguments.skip_build:
            build(build_dir, arguments.jobs)
        if not runner.exists():
            print(f"error: not built: {runner}", file=sys.stderr)
            return 2
        check_process_mode(runner)
        register_ctest_tests(runner, ctest_dir)
        pairs = define_pairs(runner, ctest_dir, not arguments.no_ctest_j1)
        commands = [command for pair in pairs for command in (pair.full, pair.empty)]
        load_before = os.getloadavg()[0]
        measure(commands, arguments.runs)
    except (RuntimeError, OSError, subprocess.CalledProcessError) as error:
        print(f"error: {error}", file=sys.stderr)
        return 2
    print(f"{os.cpu_count()} processors, load average {load_before:.2f} before and "
          f"{os.getloadavg()[0]:.2f} after; medians of {arguments.runs} interleaved runs\n")
    return report(pairs)


if __name__ == "__main__":
    sys.exit(main())
