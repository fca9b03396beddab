#!/usr/bin/env python3
"""Peak resident memory of a run whose 100 tests print 10 MiB each, in every report format.

    python3 bench/output_memory.py [--bin build/bench] [--mib 10] [--threads 2]

For each case it prints the output the chosen format shows (the captured bytes it prints, in
MiB), the peak resident set of the run (MiB) and their ratio; the goal is a peak of at most 2.2
times the shown output plus a constant (the capture buffers of the tests running at once)."""

import argparse
import os
import resource
import subprocess
import sys

CASES = [
    ("pretty, all passing", [], False, False),
    ("junit, all passing", ["-Z", "unstable-options", "--format", "junit"], False, False),
    ("json, all passing", ["-Z", "unstable-options", "--format", "json"], False, False),
    ("pretty --show-output", ["--show-output"], False, True),
    ("junit --show-output", ["-Z", "unstable-options", "--format", "junit", "--show-output"],
     False, True),
    ("json --show-output", ["-Z", "unstable-options", "--format", "json", "--show-output"],
     False, True),
    ("pretty, all failing", [], True, True),
    ("terse, all failing", ["-q"], True, True),
    ("junit, all failing", ["-Z", "unstable-options", "--format", "junit"], True, True),
    ("json, all failing", ["-Z", "unstable-options", "--format", "json"], True, True),
]


def peak_rss_mib(command, environment):
    """Runs the command with its output thrown away; its peak resident set in MiB."""
    with subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                          env=environment) as process:
        _, status, usage = os.wait4(process.pid, 0)
        process.returncode = os.waitstatus_to_exitcode(status)
    return usage.ru_maxrss / 1024, process.returncode


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", default=os.path.join(os.path.dirname(__file__), "../build/bench"))
    parser.add_argument("--mib", type=int, default=10, help="MiB printed by each test")
    parser.add_argument("--threads", default="2")
    arguments = parser.parse_args()
    program = os.path.join(arguments.bin, "vorn-output-memory")
    print(f"{'case':28} {'shown MiB':>10} {'peak RSS MiB':>13} {'ratio':>7}")
    for name, options, failing, shown in CASES:
        environment = {k: v for k, v in os.environ.items() if not k.startswith("VORN_")}
        environment.update(VORN_EXPERIMENTAL="1", VORN_BENCH_OUTPUT_MIB=str(arguments.mib))
        if failing:
            environment["VORN_BENCH_FAIL"] = "1"
        peak, status = peak_rss_mib([program, "--test-threads", arguments.threads, *options],
                                    environment)
        expected_status = 101 if failing else 0
        if status != expected_status:
            print(f"{name}: exit status {status}, expected {expected_status}", file=sys.stderr)
            return 1
        output = 100 * arguments.mib if shown else 0
        ratio = f"{peak / output:7.2f}" if output else "      -"
        print(f"{name:28} {output:10} {peak:13.0f} {ratio}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
