"""The README's commands for vorn-gemm-e2e run as written, and the sample reports shown after them
are what they print (measured times aside)."""

import os
import re
import shlex
import unittest

from harness import SOURCE_DIR, RunnerTestCase, run

PROGRAM = "vorn-gemm-e2e"
# Variables assigned in front of the command, then the program as the build tree has it.
COMMAND = re.compile(r"^((?:[A-Z_]+=\S* )*)build/bin/" + re.escape(PROGRAM) + r"((?: [^ \[]+)*)$")
TIMES = [(re.compile(r"finished in \d+\.\d\ds"), "finished in T"),
         (re.compile(r'"exec_time": [0-9.e+-]+'), '"exec_time": T')]


def readme_lines():
    with open(os.path.join(SOURCE_DIR, "README.md"), encoding="utf-8") as readme:
        return readme.read().splitlines()


def commands_with_samples():
    """Each command in inline code or on a line of a code block (after `&&`), with the code block
    that follows its paragraph when that paragraph introduces one (ends with a colon)."""
    lines = readme_lines()
    found = []
    for number, line in enumerate(lines):
        in_block = line.startswith("    ")
        candidates = [line.strip().split("&& ")[-1]] if in_block else re.findall(r"`([^`]+)`", line)
        for candidate in candidates:
            if COMMAND.match(candidate):
                found.append((candidate, None if in_block else sample_after(lines, number)))
    return found


def sample_after(lines, number):
    end = number
    while end + 1 < len(lines) and lines[end + 1].strip():
        end += 1
    if not lines[end].endswith(":") or end + 2 >= len(lines) or \
            not lines[end + 2].startswith("    "):
        return None
    block = []
    for following in lines[end + 2:]:
        if following and not following.startswith("    "):
            break
        block.append(following[4:])
    return "\n".join(block)


def without_times(text):
    for pattern, replacement in TIMES:
        text = pattern.sub(replacement, text)
    return text.strip("\n")


class ReadmeCommands(RunnerTestCase):
    def test_every_command_runs_as_written_and_prints_its_sample(self):
        found = commands_with_samples()
        # The set-up's run and the four report formats' samples at least.
        self.assertGreaterEqual(len(found), 5, found)
        self.assertGreaterEqual(sum(sample is not None for _, sample in found), 4, found)
        for text, sample in found:
            with self.subTest(command=text):
                assignments, arguments = COMMAND.match(text).groups()
                variables = dict(word.split("=", 1) for word in shlex.split(assignments))
                result = run(PROGRAM, *shlex.split(arguments), env=variables)
                self.assertStatus(result, 0)
                self.assertEqual(result.stderr, b"")
                if sample is not None:
                    self.assertEqual(without_times(result.stdout.decode()), without_times(sample))


if __name__ == "__main__":
    unittest.main()
