"""An independent SipHash-1-3 (keys zero) and the runner's seeded permutation, for checking orders."""

import os
import struct
import subprocess
import sys

MASK = (1 << 64) - 1


def _rotl(x, b):
    return ((x << b) | (x >> (64 - b))) & MASK


def _round(v0, v1, v2, v3):
    v0 = (v0 + v1) & MASK; v1 = _rotl(v1, 13); v1 ^= v0; v0 = _rotl(v0, 32)
    v2 = (v2 + v3) & MASK; v3 = _rotl(v3, 16); v3 ^= v2
    v0 = (v0 + v3) & MASK; v3 = _rotl(v3, 21); v3 ^= v0
    v2 = (v2 + v1) & MASK; v1 = _rotl(v1, 17); v1 ^= v2; v2 = _rotl(v2, 32)
    return v0, v1, v2, v3


def siphash13(data, k0=0, k1=0):
    v0 = k0 ^ 0x736F6D6570736575
    v1 = k1 ^ 0x646F72616E646F6D
    v2 = k0 ^ 0x6C7967656E657261
    v3 = k1 ^ 0x7465646279746573
    length = len(data)
    full = length - length % 8
    for i in range(0, full, 8):
        m = struct.unpack_from("<Q", data, i)[0]
        v3 ^= m
        v0, v1, v2, v3 = _round(v0, v1, v2, v3)
        v0 ^= m
    tail = data[full:] + bytes(7 - length % 8)
    m = struct.unpack("<Q", tail + bytes([length & 0xFF]))[0]
    v3 ^= m
    v0, v1, v2, v3 = _round(v0, v1, v2, v3)
    v0 ^= m
    v2 ^= 0xFF
    for _ in range(3):
        v0, v1, v2, v3 = _round(v0, v1, v2, v3)
    return v0 ^ v1 ^ v2 ^ v3


def u64(value):
    return struct.pack("<Q", value & MASK)


def permute(names, seed):
    """The order a shuffled run starts prepared tests in (labels Aligned, NoPadding)."""
    stream = u64(len(names))
    for name in names:
        stream += u64(2) + name.encode() + b"\xff" + u64(0)
    digest = siphash13(stream)
    order = list(names)
    state = seed & MASK
    for i in range(len(order)):
        state = siphash13(u64(state) + u64(digest))
        j = i + state % (len(order) - i)
        order[i], order[j] = order[j], order[i]
    return order


def cpython_agrees():
    """Cross-checks this implementation against CPython's own bytes hash, when it is SipHash-1-3."""
    if sys.hash_info.algorithm != "siphash13":
        return None
    samples = [bytes(range(n)) for n in range(1, 18)] + [b"many::t0042", u64(7) + u64(9)]
    script = "import sys; [print(hash(bytes.fromhex(h))) for h in sys.argv[1:]]"
    env = dict(os.environ, PYTHONHASHSEED="0")
    output = subprocess.run([sys.executable, "-c", script, *(s.hex() for s in samples)],
                            env=env, capture_output=True, text=True, check=True).stdout.split()
    for sample, text in zip(samples, output):
        expected = int(text) & MASK
        # CPython hashes the empty string to 0 and maps -1 to -2; no sample here is either.
        if siphash13(sample) != expected:
            return False
    return True
