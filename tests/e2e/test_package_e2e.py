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
        for header in ("runner.h", "runner/checks.h", "runner/registration.h",
                       "runner/internal/value_text.h", "runner/test_macros.h"):
            self.assertTrue(os.path.isfile(os.path.join(include, "vorn", header)), header)
        # The runner's own headers are not installed: only the public ones and their helpers.
        self.assertEqual(sorted(entry for entry in os.listdir(os.path.join(include, "vorn", "runner"))
                                if os.path.isdir(os.path.join(include, "vorn", "runner", entry))),
                         ["internal"])
        package = os.path.join(self.prefix, "lib", "cmake", "VornRunner")
        for name in ("VornRunnerConfig.cmake", "VornRunnerConfigVersion.cmake",
                     "VornDiscoverTests.cmake", "VornLinkWholeArchive.cmake"):
            self.assertTrue(os.path.isfile(os.path.join(package, name)), name)

    def test_discovered_tests_run_one_by_one(self):
        listing = command(CTEST, "--test-dir", self.example_build, "-N")
        names = re.findall(r"Test +#\d+: (\S+)", listing)
        self.assertEqual(names, [
            "ini::a_known_bug", "ini::a_later_value_replaces_an_earlier_one",
            "ini::a_missing_key_has_no_value", "ini::empty_text_has_no_sections",
            "ini::get_int_rejects_text", "ini::keys_before_any_section_belong_to_the_unnamed_one",
            "ini::parses_on_any_thread",
            # The types of the typed test, in the list's order.
            "ini::parses_text_held_as::string", "ini::parses_text_held_as::string_view",
            "ini::parses_text_held_as::c_string",
            "ini::reads_a_large_file", "ini::reads_keys_of_sections",
            # The rows of the table, from the library linked whole, in the table's order.
            "ini::rejects::unterminated_section", "ini::rejects::line_without_equals",
            "ini::rejects::empty_key",
            "ini::skips_comments_and_blank_lines", "ini::trims_blanks_around_names_and_values"])
        result = subprocess.run([CTEST, "--test-dir", self.example_build, "-V"],
                                capture_output=True, text=True, timeout=600)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("100% tests passed, 0 tests failed out of 16", result.stdout)
        self.assertRegex(result.stdout, r"ini::reads_a_large_file \.+\*+Not Run \(Disabled\)")
        # Each CTest test ran exactly its own test.
        self.assertEqual(result.stdout.count("running 1 test\n"), 16)
        self.assertIn('example_tests "--exact" "--" "ini::rejects::empty_key"', result.stdout)
        self.assertIn("16 filtered out", result.stdout)


if __name__ == "__main__":
    unittest.main()
