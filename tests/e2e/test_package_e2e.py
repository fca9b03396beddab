"""Installs the runner package from the build tree and builds the example consumer against it."""

import os
import re
import subprocess
import tempfile
import unittest

from harness import SOURCE_DIR, RunnerTestCase

BUILD_DIR = os.environ.get("VORN_BUILD_DIR", os.path.join(SOURCE_DIR, "build"))
CMAKE = os.environ.get("VORN_CMAKE", "cmake")
CTEST = os.environ.get("VORN_CTEST", "ctest")
EXAMPLE = os.path.join(SOURCE_DIR, "examples", "consumer")


def command(*arguments, cwd=None):
    completed = subprocess.run(arguments, cwd=cwd, capture_output=True, text=True,
                               errors="replace", timeout=600)
    if completed.returncode != 0:
        raise AssertionError(f"{arguments} failed ({completed.returncode}):\n"
                             f"{completed.stdout}{completed.stderr}")
    return completed.stdout


class InstalledPackage(RunnerTestCase):
    @classmethod
    def setUpClass(cls):
        cls.directory = tempfile.TemporaryDirectory()
        cls.prefix = os.path.join(cls.directory.name, "prefix")
        cls.example_build = os.path.join(cls.directory.name, "example")
        command(CMAKE, "--install", BUILD_DIR, "--prefix", cls.prefix)
        compiler_settings = [f"-D{name}={os.environ[variable]}"
                             for name, variable in (("CMAKE_CXX_COMPILER", "VORN_CXX_COMPILER"),
                                                    ("CMAKE_CXX_FLAGS", "VORN_CXX_FLAGS"))
                             if os.environ.get(variable)]
        command(CMAKE, "-S", EXAMPLE, "-B", cls.example_build, "-G", "Ninja",
                f"-DCMAKE_PREFIX_PATH={cls.prefix}", *compiler_settings)
        command(CMAKE, "--build", cls.example_build)

    @classmethod
    def tearDownClass(cls):
        cls.directory.cleanup()

    def test_headers_stay_under_vorn(self):
        include = os.path.join(self.prefix, "include")
        self.assertEqual(os.listdir(include), ["vorn"])
        for header in ("runner.h", "runner/checks/checks.h", "runner/records/registration.h",
                       "runner/test_macros.h"):
            self.assertTrue(os.path.isfile(os.path.join(include, "vorn", header)), header)
        package = os.path.join(self.prefix, "lib", "cmake", "VornRunner")
        for name in ("VornRunnerConfig.cmake", "VornRunnerConfigVersion.cmake",
                     "VornDiscoverTests.cmake", "VornLinkWholeArchive.cmake"):
            self.assertTrue(os.path.isfile(os.path.join(package, name)), name)

    def test_discovered_tests_run_one_by_one(self):
        listing = command(CTEST, "--test-dir", self.example_build, "-N")
        names = re.findall(r"Test +#\d+: (\S+)", listing)
        self.assertEqual(names, [
            "words::counts_repeated_words", "words::ignores_extra_blanks",
            "words::rejects_text_without_digits", "words::output_of_threads_is_captured",
            "words::fails_on_purpose", "words::too_slow_for_every_run",
            # Declared in one line each, in the executable and in a library linked whole.
            "declared::fails_on_purpose", "declared::length::empty", "declared::length::one_word",
            "declared::parses_a_count", "declared::rejects_words", "declared::slow"])
        result = subprocess.run([CTEST, "--test-dir", self.example_build, "-V"],
                                capture_output=True, text=True, timeout=600)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("100% tests passed, 0 tests failed out of 10", result.stdout)
        self.assertRegex(result.stdout, r"words::too_slow_for_every_run \.+\*+Not Run \(Disabled\)")
        self.assertRegex(result.stdout, r"declared::slow \.+\*+Not Run \(Disabled\)")
        # Each CTest test ran exactly its own test.
        self.assertEqual(result.stdout.count("running 1 test\n"), 10)
        self.assertIn('example_tests "--exact" "--" "words::fails_on_purpose"', result.stdout)
        self.assertIn('example_declared_tests "--exact" "--" "declared::length::empty"',
                      result.stdout)
        self.assertIn("5 filtered out", result.stdout)


if __name__ == "__main__":
    unittest.main()
