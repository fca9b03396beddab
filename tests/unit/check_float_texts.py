"""Reads back the floating-point texts that float_texts writes, with Python's own parsers.

A double's text must read back to the same bits through float() and be no longer than repr(),
whose digits are the fewest; a float's text must be nearer to its float than to
either neighbour (ties to the even one), judged exactly with fractions.Fraction.
"""

import os
import shlex
import struct
import subprocess
import sys
from fractions import Fraction


def shortest_python_text(value):
    """repr(), which has the fewest digits, without the ".0" it gives whole numbers."""
    text = repr(value)
    return text[:-2] if text.endswith(".0") else text


def float32(bits):
    return Fraction(struct.unpack("<f", struct.pack("<I", bits))[0])


def reads_back_as_float32(text, bits):
    exact = Fraction(text)
    value = float32(bits)
    if bits & 0x7fffffff:
        candidates = [bits - 1, bits + 1]
    else:
        candidates = [1]  # either zero's neighbour is the smallest subnormal
    # Past the largest float lies infinity, which no finite text reads back as.
    neighbours = [float32(c) for c in candidates if (c >> 23) & 0xff != 0xff]
    for neighbour in neighbours:
        if abs(exact - neighbour) < abs(exact - value):
            return False
        if abs(exact - neighbour) == abs(exact - value) and bits & 1:
            return False
    return True


def main():
    emulator = shlex.split(os.environ.get("VORN_TEST_EMULATOR", ""))
    lines = subprocess.run(emulator + [sys.argv[1]], check=True, capture_output=True,
                           text=True).stdout.splitlines()
    failures = []
    for line in lines[:-1]:
        kind, hex_bits, text = line.split(" ")
        bits = int(hex_bits, 16)
        if text in ("inf", "-inf"):
            expected = struct.pack("<d" if kind == "d" else "<f", float(text))
            actual = bits.to_bytes(8 if kind == "d" else 4, "little")
            if expected != actual:
                failures.append(line)
        elif kind == "d":
            value = struct.unpack("<d", struct.pack("<Q", bits))[0]
            if struct.pack("<d", float(text)) != struct.pack("<d", value):
                failures.append(line + " (reads back as " + repr(float(text)) + ")")
            elif len(text) > len(shortest_python_text(value)):
                failures.append(line + " (longer than " + shortest_python_text(value) + ")")
        elif not reads_back_as_float32(text, bits):
            failures.append(line)
    if lines[-1] != "nan nan nan":
        failures.append(lines[-1])
    if len(lines) < 10000:
        failures.append(f"only {len(lines)} lines")
    for failure in failures[:20]:
        print("wrong text:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
