#!/usr/bin/env python3
"""Whole-process speed of vorn-gemm-e2e and vorn-runner-many side by side with GoogleTest,
doctest and Catch2 running the same work, on this machine, in one interleaved run.

Builds the programs (Release) in their own build directory, runs every program round-robin
(median wall time and peak RSS over --runs runs each), counts user-space instructions once per
program under callgrind, and prints the figures, the ratios and whether each target is met.
Exits 0 when every measured target is met, 1 when one is missed, 2 when something could not run.
"""

import argparse
import os
import re
import statistics
import subprocess
import sys
from dataclasses import dataclass, field
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
THOUSAND = 1000


@dataclass
class Program:
    label: str
    argv: list[str]
    walls_ns: list[int] = field(default_factory=list)
    rss_kib: list[int] = field(default_factory=list)
    instructions: int | None = None

    def wall_ms(self) -> float:
        return statistics.median(self.walls_ns) / 1e6

    def fastest_ms(self) -> float:
        return min(self.walls_ns) / 1e6

    def rss(self) -> float:
        return statistics.median(self.rss_kib)


@dataclass
class ManyPair:
    """1,000 trivial tests and the same program selecting none: the difference is per-test cost."""

    label: str
    threads: int
    full: Program
    empty: Program

    def wall_us_per_test(self) -> float:
        return (self.full.wall_ms() - self.empty.wall_ms()) * 1000 / THOUSAND

    def instructions_per_test(self) -> float | None:
        if self.full.instructions is None or self.empty.instructions is None:
            return None
        return (self.full.instructions - self.empty.instructions) / THOUSAND


def parse_arguments() -> argparse.Namespace:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", type=Path, default=REPO / "build-compare",
                        help="build directory of the measured programs (default: build-compare)")
    parser.add_argument("--runs", type=int, default=31,
                        help="timed runs of every program, at least 20 (default: 31)")
    parser.add_argument("--skip-build", action="store_true",
                        help="measure the programs already in the build directory")
    parser.add_argument("--jobs", type=int, default=2, help="parallel build jobs (default: 2)")
    arguments = parser.parse_args()
    if arguments.runs < 20:
        parser.error("--runs must be at least 20")
    return arguments


def build(build_dir: Path, jobs: int) -> None:
    configure = ["cmake", "-S", str(REPO), "-B", str(build_dir), "-G", "Ninja",
                 "-DCMAKE_BUILD_TYPE=Release", "-DVORN_BUILD_BENCHMARKS=ON", "-DVORN_BUILD_FIXTURES=ON",
                 "-DVORN_BUILD_COMPARISON=ON"]
    subprocess.run(configure, check=True, stdout=subprocess.DEVNULL)
    compile_targets = ["cmake", "--build", str(build_dir), "-j", str(jobs), "--target"]
    subprocess.run(compile_targets + ["vorn-comparison", "vorn-gemm-e2e"], check=True)
    # The many-test fixture is optional: without it the second table is left out.
    if subprocess.run(compile_targets + ["vorn-runner-many"]).returncode != 0:
        print("note: vorn-runner-many could not be built; its figures are left out", file=sys.stderr)


def clean_environment() -> dict[str, str]:
    """The runner's own settings would change what "default options" means."""
    return {name: value for name, value in os.environ.items() if not name.startswith("VORN_")}


def launch(launcher: Path, program: Program, environment: dict[str, str]) -> tuple[int, int, int]:
    result = subprocess.run([str(launcher), *program.argv], capture_output=True, text=True,
                            env=environment, check=True)
    wall_ns, rss_kib, status = (int(word) for word in result.stdout.split())
    return wall_ns, rss_kib, status


def count_instructions(program: Program, environment: dict[str, str]) -> int:
    result = subprocess.run(
        ["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", *program.argv],
        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, env=environment)
    totals = re.findall(r"^==\d+== Collected : (\d+)$", result.stderr, re.MULTILINE)
    if result.returncode != 0 or not totals:
        raise RuntimeError(f"callgrind failed for {program.label}:\n{result.stderr[-2000:]}")
    return int(totals[-1])


def define_programs(build_dir: Path) -> tuple[list[Program], list[ManyPair]]:
    binaries = build_dir / "bin"

    def path(name: str) -> str:
        return str(binaries / name)

    bijection = [
        Program("bare check", [path("compare-bare-bijection")]),
        Program("vorn-gemm-e2e", [path("vorn-gemm-e2e")]),
        Program("GoogleTest", [path("compare-gtest-bijection")]),
        Program("doctest", [path("compare-doctest-bijection")]),
        Program("Catch2", [path("compare-catch2-bijection")]),
    ]

    def pair(label: str, threads: int, full: list[str], empty: list[str]) -> ManyPair:
        return ManyPair(label, threads, Program(f"{label} ({threads})", full),
                        Program(f"{label} ({threads}, none selected)", empty))

    floor = path("compare-thread-floor")
    many = [
        pair("thread floor", 1, [floor, str(THOUSAND), "1"], [floor, "0", "1"]),
        pair("thread floor", 2, [floor, str(THOUSAND), "2"], [floor, "0", "2"]),
    ]
    runner = binaries / "vorn-runner-many"
    if runner.exists():
        for threads in (1, 2):
            full = [str(runner), "-q", "--test-threads", str(threads)]
            many.append(pair("vorn-runner-many -q", threads, full, full + ["--exact", "none"]))
    gtest = [path("compare-gtest-many"), "--gtest_brief=1"]
    many += [
        pair("GoogleTest", 1, gtest, gtest + ["--gtest_filter=none"]),
        pair("doctest", 1, [path("compare-doctest-many")],
             [path("compare-doctest-many"), "--test-case=none"]),
        pair("Catch2", 1, [path("compare-catch2-many")], [path("compare-catch2-many"), "none"]),
    ]
    return bijection, many


def measure(programs: list[Program], launcher: Path, runs: int,
            environment: dict[str, str]) -> None:
    # One untimed round warms the page cache and proves that every program passes.
    for program in programs:
        _, _, status = launch(launcher, program, environment)
        if status != 0:
            raise RuntimeError(f"{program.label} exited with status {status}: {program.argv}")
    for round_index in range(runs):
        # Round-robin, starting one program later each round so no program always follows the
        # same neighbour.
        start = round_index % len(programs)
        for program in programs[start:] + programs[:start]:
            wall_ns, rss_kib, status = launch(launcher, program, environment)
            if status != 0:
                raise RuntimeError(f"{program.label} exited with status {status}")
            program.walls_ns.append(wall_ns)
            program.rss_kib.append(rss_kib)
    for program in programs:
        program.instructions = count_instructions(program, environment)


def ratio(value: float | None, reference: float | None) -> str:
    if value is None or not reference:
        return "-"
    return f"{value / reference:.2f}x"


def figure(value: float) -> str:
    return f"{value:,.0f}" if abs(value) >= 1000 else f"{value:.2f}"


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


class Verdicts:
    def __init__(self) -> None:
        self.lines: list[str] = []
        self.missed = 0

    def check(self, description: str, value: float | None, limit: float | None,
              strict: bool = False) -> None:
        if value is None or limit is None:
            self.lines.append(f"  n/a     {description}")
            return
        met = value < limit if strict else value <= limit
        self.missed += not met
        self.lines.append(f"  {'met   ' if met else 'MISSED'}  {description}: "
                          f"{figure(value)} (target {'<' if strict else '<='} {figure(limit)})")


def report_bijection(programs: list[Program], verdicts: Verdicts) -> None:
    bare, ours, *peers = programs
    print("One bijection run (eight cases, default options)\n")
    rows = []
    for program in programs:
        rows.append([program.label, f"{program.wall_ms():.3f}",
                     ratio(program.wall_ms(), bare.wall_ms()), f"{program.fastest_ms():.3f}",
                     f"{program.rss():.0f}", f"{program.instructions:,}",
                     ratio(program.instructions, bare.instructions)])
    print_table(["program", "wall ms", "x bare", "fastest ms", "peak RSS KiB", "instructions",
                 "x bare"], rows)
    verdicts.check("vorn-gemm-e2e instructions, x bare", ours.instructions / bare.instructions, 1.5)
    verdicts.check("vorn-gemm-e2e wall time, x bare", ours.wall_ms() / bare.wall_ms(), 1.3)
    for peer in peers:
        verdicts.check(f"vorn-gemm-e2e instructions below {peer.label}'s", ours.instructions,
                       peer.instructions, strict=True)
        verdicts.check(f"vorn-gemm-e2e wall ms below {peer.label}'s", ours.wall_ms(),
                       peer.wall_ms(), strict=True)
        verdicts.check(f"vorn-gemm-e2e peak RSS KiB below {peer.label}'s", ours.rss(), peer.rss(),
                       strict=True)


def report_many(pairs: list[ManyPair], verdicts: Verdicts) -> None:
    print(f"\n{THOUSAND:,} trivial tests (per-test cost: the run minus the same program "
          f"selecting no test, over {THOUSAND:,})\n")
    rows = []
    for many in pairs:
        per_test = many.instructions_per_test()
        rows.append([many.label, str(many.threads), f"{many.full.wall_ms():.2f}",
                     f"{many.empty.wall_ms():.2f}", f"{many.wall_us_per_test():.2f}",
                     f"{many.full.rss():.0f}", f"{many.full.instructions:,}",
                     "-" if per_test is None else f"{per_test:,.0f}"])
    print_table(["program", "threads", "wall ms", "none ms", "us/test", "peak RSS KiB",
                 "instructions", "instr/test"], rows)

    def find(label: str, threads: int) -> ManyPair | None:
        return next((p for p in pairs if p.label == label and p.threads == threads), None)

    gtest = find("GoogleTest", 1)
    for threads in (1, 2):
        ours, floor = find("vorn-runner-many -q", threads), find("thread floor", threads)
        if ours is None:
            verdicts.check(f"vorn-runner-many wall us/test with {threads} thread(s), x floor "
                           "(not built)", None, None)
            continue
        verdicts.check(f"vorn-runner-many wall us/test with {threads} thread(s), x floor's",
                       ours.wall_us_per_test() / floor.wall_us_per_test(), 1.25)
    ours = find("vorn-runner-many -q", 1)
    description = "vorn-runner-many instructions/test (1 thread), x GoogleTest's"
    if ours is None:
        verdicts.check(f"{description} (not built)", None, None)
    else:
        verdicts.check(description, ours.instructions_per_test() / gtest.instructions_per_test(),
                       2.0)


def main() -> int:
    arguments = parse_arguments()
    build_dir = arguments.build_dir.resolve()
    if not arguments.skip_build:
        build(build_dir, arguments.jobs)
    bijection, many = define_programs(build_dir)
    programs = bijection + [p for pair in many for p in (pair.full, pair.empty)]
    missing = [p.argv[0] for p in programs if not Path(p.argv[0]).exists()]
    if missing:
        print(f"error: not built: {', '.join(missing)}", file=sys.stderr)
        return 2
    environment = clean_environment()
    load_before = os.getloadavg()[0]
    try:
        measure(programs, build_dir / "bin" / "compare-launch", arguments.runs, environment)
    except (RuntimeError, subprocess.CalledProcessError) as error:
        print(f"error: {error}", file=sys.stderr)
        return 2
    print(f"{os.cpu_count()} processors, load average {load_before:.2f} before and "
          f"{os.getloadavg()[0]:.2f} after; medians of {arguments.runs} interleaved runs; "
          "instructions from callgrind\n")
    verdicts = Verdicts()
    report_bijection(bijection, verdicts)
    report_many(many, verdicts)
    print("\nTargets")
    print("\n".join(verdicts.lines))
    return 1 if verdicts.missed else 0


if __name__ == "__main__":
    sys.exit(main())
