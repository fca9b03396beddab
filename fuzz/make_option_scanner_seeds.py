#!/usr/bin/env python3
"""Writes the option scanner's seed corpus (fuzz/corpus/option_scanner/) from the runner's own
option table (src/vorn/runner/cli/option_table.cpp), so the seeds hold its real names, shapes and
help lines. Run it again after changing those options:

    python3 fuzz/make_option_scanner_seeds.py           # rewrite the seeds
    python3 fuzz/make_option_scanner_seeds.py --check   # exit 1 if a seed differs

A seed is what option_scanner_fuzzer.cpp reads: a count byte, then per option a shape byte
(1 short name, 2 long name, 4 takes a value, 8 repeatable), the short name, the long name's length
(2 + byte % 6) and text, the help's length (byte % 96) and text; the rest is the argument list,
NUL-separated. A help longer than the 95 bytes a seed can hold keeps its leading whole lines."""

import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
TABLE = ROOT / "src/vorn/runner/cli/option_table.cpp"
CORPUS = ROOT / "fuzz/corpus/option_scanner"

# The options every seed's table holds, by main name, in this order.
OPTIONS = ("help", "format", "skip", "Z")

# Each seed's argument list.
ARGUMENTS = {
    "failures": ["-hZ", "-", "--h=1", "--frob=3", "-x"],
    "repeated": ["-h", "--help", "--format"],
    "runner_like": ["--format=json", "-Zunstable-options", "--skip", "a", "--skip=b", "name", "--",
                    "--help"],
}

MAX_HELP = 95
TOKEN = re.compile(r'\s+|//[^\n]*|"(?:[^"\\]|\\.)*"|\'(?:[^\'\\]|\\.)\'|\w+|[{}(),;=<>:&]')
ESCAPES = {"n": "\n", "t": "\t", '"': '"', "'": "'", "\\": "\\"}


def tokens(source):
    for match in TOKEN.finditer(source):
        token = match.group()
        if not token.isspace() and not token.startswith("//"):
            yield token


def literal(token):
    """The text of a string or character literal."""
    return re.sub(r"\\(.)", lambda m: ESCAPES[m.group(1)], token[1:-1])


def named_texts(source):
    """The file's `constexpr std::string_view NAME = "..." "...";` constants."""
    texts = {}
    for match in re.finditer(r"constexpr std::string_view (\w+) =((?:\s*\"(?:[^\"\\]|\\.)*\")+);",
                             source):
        texts[match.group(1)] = "".join(literal(t) for t in tokens(match.group(2)))
    return texts


def option_rows(source):
    """Each OptionSpec{...} of the table as its six fields, each a list of tokens."""
    start = source.index("kOptions{")
    stream = list(tokens(source[start:source.index("\n};", start)]))
    rows = []
    at = 0
    while True:
        try:
            at = stream.index("OptionSpec", at) + 2  # past the name and its opening brace
        except ValueError:
            return rows
        fields, field, depth = [], [], 0
        while depth > 0 or stream[at] != "}":
            token = stream[at]
            depth += {"{": 1, "}": -1}.get(token, 0)
            if token == "," and depth == 0:
                fields.append(field)
                field = []
            else:
                field.append(token)
            at += 1
        fields.append(field)
        rows.append(fields)


def text_of(field, named):
    if field == ["{", "}"]:
        return ""
    if len(field) == 1 and field[0] in named:
        return named[field[0]]
    return "".join(literal(token) for token in field)


def leading_lines(help_text):
    lines = help_text.split("\n")
    while len("\n".join(lines)) > MAX_HELP:
        lines.pop()
    return "\n".join(lines)


def table_bytes(source):
    named = named_texts(source)
    options = {}
    for short, long, _hint, help_text, kind, occurrence in option_rows(source):
        short_name = text_of(short, named)
        long_name = text_of(long, named)
        options[long_name or short_name] = (short_name, long_name, text_of(help_text, named),
                                           kind == ["Value"], occurrence == ["Repeatable"])
    out = bytearray([len(OPTIONS) - 1])  # read back as 1 + byte % 8 options
    for name in OPTIONS:
        short_name, long_name, help_text, takes_value, repeatable = options[name]
        out.append((1 if short_name else 0) | (2 if long_name else 0) | (4 if takes_value else 0) |
                   (8 if repeatable else 0))
        if short_name:
            out += short_name.encode()
        if long_name:
            assert 2 <= len(long_name) <= 7, long_name
            out.append(len(long_name) - 2)
            out += long_name.encode()
        help_bytes = leading_lines(help_text).encode()
        out.append(len(help_bytes))
        out += help_bytes
    return bytes(out)


def main():
    check = sys.argv[1:] == ["--check"]
    table = table_bytes(TABLE.read_text())
    differing = []
    for seed, arguments in ARGUMENTS.items():
        content = table + b"\0".join(argument.encode() for argument in arguments)
        path = CORPUS / seed
        if check:
            if not path.exists() or path.read_bytes() != content:
                differing.append(seed)
        else:
            path.write_bytes(content)
    if differing:
        print("seeds that differ from the option table: " + ", ".join(differing))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
