"""End-to-end checks of sharding a run across processes through TEST_TOTAL_SHARDS and TEST_SHARD_INDEX."""

import os
import re
import tempfile
import unittest

from harness import RunnerTestCase, failure_report, run, without_finish_time

MANY = "vorn-runner-many"
GEMM = "vorn-gemm-e2e"
NAMES = [f"many::t{index:04}" for index in range(1000)]


def passed(stdout):
    return re.findall(r"^test (many::t\d{4}) \.\.\. ok$", stdout.decode(), re.M)


def summary_counts(stdout):
    match = re.search(rb"(\d+) passed; 0 failed; 0 ignored; 0 measured; (\d+) filtered out",
                      stdout)
    return int(match.group(1)), int(match.group(2))


def shard(index, total):
    return {"TEST_TOTAL_SHARDS": str(total), "TEST_SHARD_INDEX": str(index)}


class Shards(RunnerTestCase):
    def test_shard_processes_together_run_every_test_exactly_once(self):
        for total in (1, 3, 7):
            with self.subTest(total=total):
                seen = []
                for index in range(total):
                    result = run(MANY, "--test-threads", "2", env=shard(index, total))
                    self.assertStatus(result, 0)
                    names = passed(result.stdout)
                    # The shard's part of the name-sorted selection (finishing in any order).
                    self.assertEqual(sorted(names), NAMES[index::total])
                    self.assertEqual(summary_counts(result.stdout),
                                     (len(names), 1000 - len(names)))
                    seen += names
                self.assertEqual(sorted(seen), NAMES)

    def test_shards_split_the_filtered_selection(self):
        # The ten names t0010..t0019, by their position among the selected.
        result = run(MANY, "--test-threads", "1", "t001", env=shard(1, 4))
        self.assertStatus(result, 0)
        self.assertEqual(passed(result.stdout), ["many::t0011", "many::t0015", "many::t0019"])
        self.assertEqual(summary_counts(result.stdout), (3, 997))

    def test_more_shards_than_tests_leaves_some_shards_empty(self):
        result = run(GEMM, env=shard(1, 2))
        self.assertStatus(result, 0)
        self.assertEqual(without_finish_time(result.stdout),
                         b"\nrunning 0 tests\n\ntest result: ok. 0 passed; 0 failed; 0 ignored; "
                         b"0 measured; 1 filtered out; finished in T\n\n")

    def test_one_variable_alone_changes_nothing(self):
        plain = run(GEMM)
        for variables in ({"TEST_TOTAL_SHARDS": "2"}, {"TEST_SHARD_INDEX": "1"}):
            with self.subTest(variables=variables):
                result = run(GEMM, env=variables)
                self.assertStatus(result, 0)
                self.assertEqual(without_finish_time(result.stdout),
                                 without_finish_time(plain.stdout))

    def test_listing_ignores_the_shard(self):
        plain = run(MANY, "--list")
        sharded = run(MANY, "--list", env=shard(0, 5))
        self.assertStatus(sharded, 0)
        self.assertEqual(sharded.stdout, plain.stdout)

    def test_status_file_is_created(self):
        with tempfile.TemporaryDirectory() as directory:
            path = os.path.join(directory, "shard-status")
            result = run(GEMM, env=dict(shard(0, 1), TEST_SHARD_STATUS_FILE=path))
            self.assertStatus(result, 0)
            self.assertTrue(os.path.exists(path))
            # A listing neither runs tests nor says anything about sharding.
            os.remove(path)
            self.assertStatus(run(GEMM, "--list", env={"TEST_SHARD_STATUS_FILE": path}), 0)
            self.assertFalse(os.path.exists(path))


class ShardErrors(RunnerTestCase):
    def assertFatal(self, env, message):
        result = run(GEMM, env=env)
        self.assertStatus(result, 101)
        self.assertEqual(result.stdout, b"")
        self.assertRegex(result.stderr.decode(),
                         "^" + failure_report("main", message,
                                              location=r"src/vorn/runner/engine/sharding\.cpp:\d+:\d+") + "$")

    def test_bad_values_end_before_any_output(self):
        for total, index, message in [
            ("0", "0", "TEST_TOTAL_SHARDS is `0`, should be a positive integer."),
            ("two", "0", "TEST_TOTAL_SHARDS is `two`, should be a positive integer."),
            ("", "0", "TEST_TOTAL_SHARDS is ``, should be a positive integer."),
            ("2", "2", "TEST_SHARD_INDEX is `2`, should be an integer less than "
                       "TEST_TOTAL_SHARDS (2)."),
            ("2", "-1", "TEST_SHARD_INDEX is `-1`, should be an integer less than "
                        "TEST_TOTAL_SHARDS (2)."),
        ]:
            with self.subTest(total=total, index=index):
                self.assertFatal({"TEST_TOTAL_SHARDS": total, "TEST_SHARD_INDEX": index}, message)

    def test_status_file_that_cannot_be_created(self):
        path = "/nonexistent-directory/shard-status"
        self.assertFatal({"TEST_SHARD_STATUS_FILE": path},
                         f"TEST_SHARD_STATUS_FILE is `{path}`, which cannot be created: "
                         "No such file or directory (os error 2)")


if __name__ == "__main__":
    unittest.main()
