"""End-to-end checks with the 1,000 trivial tests of vorn-runner-many: progress marks and order."""

import re
import unittest

from harness import RunnerTestCase, run, without_finish_time
from siphash13 import cpython_agrees, permute

MANY = "vorn-runner-many"
NAMES = [f"many::t{index:04}" for index in range(1000)]
EXPERIMENTAL = {"VORN_EXPERIMENTAL": "1"}


def started_order(stdout):
    return re.findall(r"^test (many::t\d{4}) \.\.\. ok$", stdout.decode(), re.M)


class Progress(RunnerTestCase):
    def test_terse_marks_wrap_every_87_results(self):
        for threads in ("1", "2"):
            with self.subTest(threads=threads):
                result = run(MANY, "-q", "--test-threads", threads)
                self.assertStatus(result, 0)
                lines = "".join("." * 87 + f" {87 * n}/1000\n" for n in range(1, 12))
                self.assertEqual(without_finish_time(result.stdout).decode(),
                                 "\nrunning 1000 tests\n" + lines + "." * 43 +
                                 "\ntest result: ok. 1000 passed; 0 failed; 0 ignored; 0 measured; "
                                 "0 filtered out; finished in T\n\n")


class Order(RunnerTestCase):
    def test_the_independent_permutation_agrees_with_cpython(self):
        agrees = cpython_agrees()
        if agrees is None:
            self.skipTest("this Python does not hash bytes with SipHash-1-3")
        self.assertTrue(agrees)

    def test_without_a_seed_the_order_is_the_registration_order(self):
        result = run(MANY, "--test-threads", "1")
        self.assertEqual(started_order(result.stdout), NAMES)

    def test_seeded_order_matches_an_independent_permutation(self):
        for seed in (0, 42, 18446744073709551615):
            with self.subTest(seed=seed):
                result = run(MANY, "-Z", "unstable-options", "--shuffle-seed", str(seed),
                             "--test-threads", "1", env=EXPERIMENTAL)
                self.assertStatus(result, 0)
                self.assertTrue(result.stdout.startswith(
                    f"\nrunning 1000 tests (shuffle seed: {seed})\n".encode()))
                self.assertEqual(started_order(result.stdout), permute(NAMES, seed))

    def test_seed_variable_and_selection(self):
        result = run(MANY, "-Z", "unstable-options", "--test-threads", "1", "t00",
                     env=dict(EXPERIMENTAL, VORN_TEST_SHUFFLE_SEED="7"))
        self.assertTrue(result.stdout.startswith(b"\nrunning 100 tests (shuffle seed: 7)\n"))
        self.assertEqual(started_order(result.stdout), permute(NAMES[:100], 7))

    def test_shuffle_without_a_seed_reports_the_clock_seed(self):
        result = run(MANY, "-Z", "unstable-options", "--shuffle", "--test-threads", "1",
                     env=EXPERIMENTAL)
        self.assertStatus(result, 0)
        seed = int(re.match(rb"\nrunning 1000 tests \(shuffle seed: (\d+)\)\n", result.stdout).group(1))
        self.assertEqual(started_order(result.stdout), permute(NAMES, seed))

    def test_shuffle_variables_need_the_experimental_option(self):
        result = run(MANY, "--test-threads", "1", "t000",
                     env={"VORN_TEST_SHUFFLE": "1", "VORN_TEST_SHUFFLE_SEED": "bad"})
        self.assertStatus(result, 0)
        self.assertTrue(result.stdout.startswith(b"\nrunning 10 tests\n"))
        self.assertEqual(started_order(result.stdout), NAMES[:10])


if __name__ == "__main__":
    unittest.main()
