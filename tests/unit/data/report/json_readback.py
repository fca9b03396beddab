"""Reads JSON-lines records and prints their members in a form the unit test compares.

One output line per record; members in record order, separated by tabs, each "key=" and
then "s" with the hex of the string's UTF-8 bytes, "n" with the number's repr, or "b"
with the boolean. The file must be strict UTF-8 and every line a JSON object.
"""
import json
import sys


def member(key, value):
    if isinstance(value, bool):
        return f"{key}=b{'true' if value else 'false'}"
    if isinstance(value, str):
        return f"{key}=s{value.encode('utf-8').hex()}"
    if isinstance(value, (int, float)):
        return f"{key}=n{value!r}"
    raise SystemExit(f"unexpected member {key}: {value!r}")


def main():
    data = open(sys.argv[1], "rb").read().decode("utf-8", errors="strict")
    if not data.endswith("\n"):
        raise SystemExit("records must end with a line feed")
    for line in data.split("\n")[:-1]:
        record = json.loads(line, object_pairs_hook=list)
        print("\t".join(member(key, value) for key, value in record))


main()
