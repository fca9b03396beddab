"""Checks a JUnit XML document against the format's documented structure.

The project carries this check itself, so that it needs nothing beside the repository:
testsuites > testsuite > testcase > failure | error | skipped | system-out | system-err, with
the attributes each element may carry, the required ones present, counts as non-negative
integers and times as decimal seconds. Prints "ok", or one line per problem and exits with 1.
"""
import re
import sys
import xml.etree.ElementTree as tree

TIME = re.compile(r"^[0-9]+(\.[0-9]+)?$")
COUNT = re.compile(r"^[0-9]+$")
RESULT = {"allowed": {"type", "message"}, "required": set(), "children": set(), "text": True}
RERUN = {"allowed": {"type", "message"}, "required": {"type"},
         "children": {"stackTrace", "system-out", "system-err"}, "text": True}
TEXT_ONLY = {"allowed": set(), "required": set(), "children": set(), "text": True}

# Per element: attributes allowed and required, child elements allowed, and whether text is.
ELEMENTS = {
    "testsuites": {"allowed": {"name", "time", "tests", "failures", "errors", "skipped",
                               "disabled", "timestamp"},
                   "required": set(), "children": {"testsuite"}, "text": False},
    "testsuite": {"allowed": {"name", "tests", "failures", "errors", "group", "time", "skipped",
                              "disabled", "timestamp", "hostname", "id", "package", "file", "log",
                              "url", "version"},
                  "required": {"name", "tests", "failures", "errors"},
                  "children": {"testsuite", "properties", "testcase", "system-out",
                               "system-err"},
                  "text": False},
    "properties": {"allowed": set(), "required": set(), "children": {"property"}, "text": False},
    "property": {"allowed": {"name", "value"}, "required": {"name", "value"}, "children": set(),
                 "text": False},
    "testcase": {"allowed": {"name", "time", "classname", "group", "assertions", "file", "line"},
                 "required": {"name"},
                 "children": {"skipped", "error", "failure", "rerunFailure", "rerunError",
                              "flakyFailure", "flakyError", "system-out", "system-err"},
                 "text": False},
    "failure": RESULT, "error": RESULT, "skipped": RESULT,
    "rerunFailure": RERUN, "rerunError": RERUN, "flakyFailure": RERUN, "flakyError": RERUN,
    "stackTrace": TEXT_ONLY, "system-out": TEXT_ONLY, "system-err": TEXT_ONLY,
}
COUNTS = {"tests", "failures", "errors", "skipped", "disabled", "assertions"}


def check(element, path, problems):
    rules = ELEMENTS[element.tag]
    where = f"{path}/{element.tag}"
    for name in sorted(rules["required"] - set(element.keys())):
        problems.append(f"{where}: missing attribute {name}")
    for name, value in element.items():
        if name not in rules["allowed"]:
            problems.append(f"{where}: unexpected attribute {name}")
        elif name == "time" and not TIME.match(value):
            problems.append(f"{where}: time {value!r} is not decimal seconds")
        elif name in COUNTS and not COUNT.match(value):
            problems.append(f"{where}: {name} {value!r} is not a count")
    texts = [element.text] + [child.tail for child in element]
    if not rules["text"] and any(text and text.strip() for text in texts):
        problems.append(f"{where}: unexpected text")
    for child in element:
        if child.tag not in rules["children"]:
            problems.append(f"{where}: unexpected element {child.tag}")
        else:
            check(child, where, problems)


def main():
    root = tree.parse(sys.argv[1]).getroot()
    problems = []
    if root.tag != "testsuites":
        problems.append(f"the root element is {root.tag}, not testsuites")
    else:
        check(root, "", problems)
    for problem in problems:
        print(problem)
    if problems:
        sys.exit(1)
    print("ok")


main()
