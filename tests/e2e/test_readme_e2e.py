"""The commands for vorn-gemm-e2e that the README and the pages of docs/ show run as written, and
the sample output shown after them is what they print (measured times aside). Every other shell
block of the pages is marked as an illustration."""

import re
import shlex
import unittest

import doc_pages
from harness import RunnerTestCase, run

PROGRAM = "vorn-gemm-e2e"
# Variables assigned in front of the command, then the program as the build tree has it.
COMMAND = re.compile(r"^((?:[A-Z_]+=\S* )*)build/bin/" + re.escape(PROGRAM) + r"((?: [^ \[]+)*)$")
# The build that makes the program may come first on the same line; the build tree is this one.
BUILT_FIRST = re.compile(r"^cmake --workflow --preset \S+ && ")
TIMES = [(re.compile(r"finished in \d+\.\d\ds"), "finished in T"),
         (re.compile(r'"exec_time": [0-9.e+-]+'), '"exec_time": T')]


def commands_with_samples():
    """Each command of a shell block, with the output shown after the block; each command in
    inline code of the text, without one. Shell blocks that hold anything else must be marked as
    illustrations."""
    found, unmarked = [], []
    for page in doc_pages.pages():
        blocks, prose = doc_pages.parse(page)
        for block in blocks:
            if block.language != "sh" or block.marker == "illustration":
                continue
            lines = [line for line in block.text.splitlines() if line.strip()]
            commands = [BUILT_FIRST.sub("", line) for line in lines]
            if not commands or not all(COMMAND.match(text) for text in commands):
                unmarked.append(block.where())
                continue
            sample = block.sample.text if block.sample and len(commands) == 1 else None
            found += [(command, sample, block.where()) for command in commands]
        for number, line in prose:
            found += [(candidate, None, f"{page}:{number}")
                      for candidate in re.findall(r"`([^`]+)`", line) if COMMAND.match(candidate)]
    return found, unmarked


def without_times(text):
    for pattern, replacement in TIMES:
        text = pattern.sub(replacement, text)
    return text.strip("\n")


class ReadmeCommands(RunnerTestCase):
    def test_every_command_runs_as_written_and_prints_its_sample(self):
        found, _ = commands_with_samples()
        # The set-up's run and the four report formats' samples at least.
        self.assertGreaterEqual(len(found), 5, found)
        self.assertGreaterEqual(sum(sample is not None for _, sample, _ in found), 4, found)
        self.assertIn("README.md", {where.split(":")[0] for _, sample, where in found if sample})
        for text, sample, where in found:
            with self.subTest(command=text, where=where):
                assignments, arguments = COMMAND.match(text).groups()
                variables = dict(word.split("=", 1) for word in shlex.split(assignments))
                result = run(PROGRAM, *shlex.split(arguments), env=variables)
                self.assertStatus(result, 0)
                self.assertEqual(result.stderr, b"")
                if sample is not None:
                    self.assertEqual(without_times(result.stdout.decode()), without_times(sample))

    def test_every_other_shell_block_is_marked_as_an_illustration(self):
        _, unmarked = commands_with_samples()
        self.assertEqual(unmarked, [], "shell blocks that are neither run nor marked "
                                       "<!-- illustration -->")


if __name__ == "__main__":
    unittest.main()
