"""The long-running warning, seen from outside: takes over a minute, so it runs only on demand
(CTest label "manual": ctest --preset test -L manual, or ctest -L manual in the build)."""

import unittest

from harness import RunnerTestCase, run, without_finish_time


class LongRunning(RunnerTestCase):
    def test_a_test_running_over_a_minute_is_announced_once(self):
        result = run("vorn-runner-demo", "--ignored", "--exact", "demo::long_running",
                     "--test-threads", "2", timeout=180)
        self.assertStatus(result, 0)
        self.assertEqual(without_finish_time(result.stdout),
                         b"\nrunning 1 test\n"
                         b"test demo::long_running has been running for over 60 seconds\n"
                         b"test demo::long_running ... ok\n\ntest result: ok. 1 passed; 0 failed; "
                         b"0 ignored; 0 measured; 18 filtered out; finished in T\n\n")


if __name__ == "__main__":
    unittest.main()
