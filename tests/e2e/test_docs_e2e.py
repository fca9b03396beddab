"""Every complete C++ example of the README and of docs/ compiles against the runner of the build
tree, links with its static libraries, runs, and prints the output the page shows after it; the
README's build file builds its example as a project against the installed package; and every
relative link of the pages leads to a file and heading that exist."""

import concurrent.futures
import os
import re
import shlex
import subprocess
import tempfile
import unittest

import doc_pages
from harness import RUNNER_VARIABLES, SOURCE_DIR, RunnerTestCase

BUILD_DIR = os.environ.get("VORN_BUILD_DIR", os.path.join(SOURCE_DIR, "build"))
COMPILER = os.environ.get("VORN_CXX_COMPILER") or "c++"
FLAGS = shlex.split(os.environ.get("VORN_CXX_FLAGS", ""))
CMAKE = os.environ.get("VORN_CMAKE", "cmake")
CTEST = os.environ.get("VORN_CTEST", "ctest")
# The runner's static libraries, each before those it uses; vorn_main is left out for a program
# with a main of its own.
LIBRARIES = ["main", "runner", "checks", "engine", "cli", "report", "term", "records", "capture",
             "process", "text"]
FILE_COMMENT = re.compile(r"^// (\S+\.cpp)$")
PROJECT_COMMENT = "# CMakeLists.txt"
NORMALISED = [(re.compile(r"finished in \d+\.\d\ds"), "finished in T"),
              (re.compile(r"^(thread '[^']*' )\(\d+\)", re.MULTILINE), r"\1(ID)")]


def examples():
    """The C++ blocks that are not marked as fragments, from every page."""
    return [block for page in doc_pages.pages() for block in doc_pages.parse(page)[0]
            if block.language == "cpp" and block.marker != "fragment"]


def source_name(block):
    """The file name the example gives in its first line, as the failure reports show it."""
    first = FILE_COMMENT.match(block.text.splitlines()[0]) if block.text else None
    return first.group(1) if first else "example.cpp"


def library_paths():
    found = {}
    for directory, _, files in os.walk(BUILD_DIR):
        for name in files:
            match = re.fullmatch(r"libvorn_(\w+)\.a", name)
            if match and match.group(1) in LIBRARIES:
                found.setdefault(match.group(1), os.path.join(directory, name))
    missing = set(LIBRARIES) - set(found)
    if missing:
        raise AssertionError(f"no runner libraries {sorted(missing)} under {BUILD_DIR}")
    return [found[name] for name in LIBRARIES]


def build(block, directory, libraries):
    """Compiles and links the example in a folder of its own; gives the executable, or the
    compiler's complaint."""
    source = os.path.join(directory, source_name(block))
    os.makedirs(os.path.dirname(source), exist_ok=True)
    with open(source, "w", encoding="utf-8") as file:
        file.write(block.text + "\n")
    if re.search(r"^int main\(", block.text, re.MULTILINE):
        libraries = libraries[1:]
    executable = os.path.join(directory, "example")
    completed = subprocess.run(
        [COMPILER, "-std=c++20", *FLAGS, "-Wall", "-Wextra", "-Werror",
         "-I", os.path.join(SOURCE_DIR, "include"), source_name(block), "-o", executable,
         *libraries, "-pthread", "-ldl"],
        cwd=directory, capture_output=True, text=True, errors="replace", timeout=300)
    return executable if completed.returncode == 0 else completed.stderr


def normalised(text):
    """Measured times and thread ids replaced, and each run of result lines sorted: tests finish
    in any order."""
    for pattern, replacement in NORMALISED:
        text = pattern.sub(replacement, text)
    lines, results = [], []
    for line in text.strip("\n").split("\n") + [""]:
        if line.startswith("test ") and not line.startswith("test result: "):
            results.append(line)
            continue
        lines += sorted(results) + [line]
        results = []
    return "\n".join(lines[:-1])


def environment():
    return {k: v for k, v in os.environ.items() if k not in RUNNER_VARIABLES}


class Examples(RunnerTestCase):
    @classmethod
    def setUpClass(cls):
        cls.directory = tempfile.TemporaryDirectory()
        cls.examples = examples()
        libraries = library_paths()
        with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
            cls.built = list(pool.map(
                lambda item: build(item[1], os.path.join(cls.directory.name, str(item[0])),
                                   libraries),
                enumerate(cls.examples)))

    @classmethod
    def tearDownClass(cls):
        cls.directory.cleanup()

    def test_every_example_compiles_runs_and_prints_what_the_page_shows(self):
        # The README's first program and the pages' examples of each kind at least.
        self.assertGreaterEqual(len(self.examples), 6, [b.where() for b in self.examples])
        for block, built in zip(self.examples, self.built):
            with self.subTest(example=block.where()):
                self.assertTrue(os.path.isfile(built), f"does not build:\n{built}")
                result = subprocess.run([built], env=environment(), capture_output=True,
                                        timeout=120, cwd=os.path.dirname(built))
                shown = block.sample.text if block.sample else None
                failing = shown is not None and "test result: FAILED" in shown
                self.assertEqual(result.returncode, 101 if failing else 0,
                                 result.stdout.decode(errors="replace") +
                                 result.stderr.decode(errors="replace"))
                if shown is not None:
                    self.assertEqual(normalised(result.stdout.decode()), normalised(shown))


class ReadmeProject(RunnerTestCase):
    """The README's test file and CMakeLists.txt, as written, built against the package
    installed from this build tree, and its tests run by CTest."""

    def test_the_readme_project_builds_and_its_tests_pass(self):
        blocks, _ = doc_pages.parse("README.md")
        projects = [block for block in blocks
                    if block.language == "cmake" and block.text.startswith(PROJECT_COMMENT)]
        self.assertEqual(len(projects), 1, "the README shows one complete CMakeLists.txt")
        with tempfile.TemporaryDirectory() as directory:
            project = os.path.join(directory, "project")
            for block in blocks:
                if block.language == "cpp":
                    path = os.path.join(project, source_name(block))
                    os.makedirs(os.path.dirname(path), exist_ok=True)
                    with open(path, "w", encoding="utf-8") as file:
                        file.write(block.text + "\n")
            with open(os.path.join(project, "CMakeLists.txt"), "w", encoding="utf-8") as file:
                file.write(projects[0].text + "\n")
            prefix, build_dir = os.path.join(directory, "prefix"), os.path.join(directory, "build")
            settings = [f"-DCMAKE_CXX_COMPILER={COMPILER}"] if "VORN_CXX_COMPILER" in os.environ \
                else []
            if FLAGS:
                settings.append(f"-DCMAKE_CXX_FLAGS={' '.join(FLAGS)}")
            for arguments in ([CMAKE, "--install", BUILD_DIR, "--prefix", prefix],
                              [CMAKE, "-S", project, "-B", build_dir, "-G", "Ninja",
                               f"-DCMAKE_PREFIX_PATH={prefix}", *settings],
                              [CMAKE, "--build", build_dir],
                              [CTEST, "--test-dir", build_dir]):
                completed = subprocess.run(arguments, capture_output=True, text=True,
                                           errors="replace", env=environment(), timeout=600)
                self.assertEqual(completed.returncode, 0,
                                 f"{arguments}:\n{completed.stdout}{completed.stderr}")
            self.assertIn("100% tests passed, 0 tests failed out of 2", completed.stdout)


class Links(RunnerTestCase):
    def test_every_relative_link_leads_to_a_file_and_heading_that_exist(self):
        for page in doc_pages.pages():
            for number, target in doc_pages.links(page):
                if re.match(r"^[a-z]+:", target):
                    continue
                with self.subTest(link=target, where=f"{page}:{number}"):
                    path, _, anchor = target.partition("#")
                    linked = os.path.normpath(os.path.join(os.path.dirname(page), path)) \
                        if path else page
                    self.assertTrue(os.path.exists(os.path.join(SOURCE_DIR, linked)), linked)
                    if anchor:
                        self.assertTrue(linked.endswith(".md"), target)
                        self.assertIn(anchor, doc_pages.headings(linked))

    def test_the_readme_and_the_contents_page_link_every_page(self):
        pages = {page for page in doc_pages.pages() if page.startswith("docs/")}
        for index in ("README.md", "docs/README.md"):
            with self.subTest(index=index):
                linked = {os.path.normpath(os.path.join(os.path.dirname(index), target))
                          for _, target in doc_pages.links(index)}
                self.assertEqual(pages - {index} - linked, set())


if __name__ == "__main__":
    unittest.main()
