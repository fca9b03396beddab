"""Parses a JUnit-style document and prints what the unit test compares.

First line: the testsuite's failures, tests and skipped attributes. Then one line per
testcase, tab-separated: classname, name (hex of UTF-8), time, failure type ("-" when none),
failure message (hex, "-" when none), system-out text (hex, "-" when none).
"""
import sys
import xml.etree.ElementTree as tree


def hexed(text):
    return "-" if text is None else "h" + text.encode("utf-8").hex()


def main():
    root = tree.parse(sys.argv[1]).getroot()
    suite = root.find("testsuite")
    print(suite.get("failures"), suite.get("tests"), suite.get("skipped"))
    for case in suite.findall("testcase"):
        failure = case.find("failure")
        out = case.find("system-out")
        print("\t".join([
            hexed(case.get("classname")),
            hexed(case.get("name")),
            case.get("time"),
            "-" if failure is None else failure.get("type"),
            "-" if failure is None else hexed(failure.get("message")),
            "-" if out is None else hexed(out.text or ""),
        ]))


main()
