#!/usr/bin/env python3
"""Test encoder of classical metadata blocks.

Writes big-endian blocks from the block layout alone: a header (version,
second field), then records of an unused 32-bit field, a NUL-terminated key,
a value-type code, a value count, a dimension count, the dimension lengths
and the values. Prints them as a C++ table of hex texts (classical_blocks.inc),
which the reader's tests decode and compare with the records they expect.
"""
import struct
import sys

# value-type code -> struct format of one value
FORMATS = {1: ">B", 2: ">H", 3: ">I", 6: ">f", 7: ">d", 8: ">b", 9: ">h", 10: ">i"}
TEXT = 5


def header(version=0, second=0):
    return struct.pack(">hh", version, second)


def record(key, code, values, dims=None, count=None, unused=0x5A5A5A5A):
    """One record; dims defaults to one dimension of len(values), count to
    the product of dims."""
    if dims is None:
        dims = [len(values)]
    if count is None:
        count = 1
        for d in dims:
            count *= d
    out = struct.pack(">I", unused) + key.encode("ascii") + b"\0"
    out += struct.pack(">Iii", code, count, len(dims))
    out += b"".join(struct.pack(">i", d) for d in dims)
    if code == TEXT:
        out += b"".join(v.encode("ascii") + b"\0" for v in values)
    else:
        out += b"".join(struct.pack(FORMATS[code], v) for v in values)
    return out


def som():
    return record("IMAGE::SOM", 1, [1])


def eom():
    return record("IMAGE::EOM", 1, [0])


def raw_record(key, code, count, dims, payload):
    """A record whose counts and payload are given as they are (hostile shapes)."""
    out = struct.pack(">I", 0) + key + b"\0" + struct.pack(">Iii", code, count, len(dims))
    out += b"".join(struct.pack(">i", d) for d in dims)
    return out + payload


WIDTH = record("IMAGE::WIDTH", 3, [512])
EMPTY_TEXTS = 1000000

BLOCKS = [
    ("width", header() + som() + WIDTH + eom()),
    ("width_version1", header(1, 0) + som() + WIDTH + eom()),
    ("width_version2", header(2, 0) + som() + WIDTH + eom()),
    ("texts", header() + record("USER::KEYWORDS", TEXT, ["a", "bc"]) + eom()),
    ("no_dims", header() + record("IMAGE::COMPRESSION_NLEV", 3, [6], dims=[]) + eom()),
    ("eleven_dims", header() + WIDTH + record("TEST::TestArray", 1, [1] * 1, dims=[1] * 11) + eom()),
    ("truncated", header() + som() + WIDTH),
    ("truncated_in_value", header() + WIDTH + record("IMAGE::HEIGHT", 3, [77])[:-2]),
    ("empty_key", header() + WIDTH + struct.pack(">I", 0) + b"\0" + record("IMAGE::HEIGHT", 3, [1])),
    ("duplicate", header() + record("IMAGE::WIDTH", 3, [1]) + record("ASCII::COMMENT", TEXT, ["x"])
     + record("IMAGE::WIDTH", 3, [2]) + eom()),
    ("all_types", header() + som()
     + record("T::U8", 1, [0, 255, 7])
     + record("T::U16", 2, [0, 65535, 258])
     + record("T::U32", 3, [0, 4294967295, 16909060])
     + record("T::TEXT", TEXT, ["", "two words", "z" * 600])
     + record("T::F32", 6, [1.5, -0.25, 3.4028234663852886e38])
     + record("T::F64", 7, [2.5, -1e-300, 1.7976931348623157e308])
     + record("T::S8", 8, [-128, 127, -1])
     + record("T::S16", 9, [-32768, 32767, -2])
     + record("T::S32", 10, [-2147483648, 2147483647, -3])
     + record("T::ARRAY", 2, [1, 2, 3, 4, 5, 6], dims=[2, 3])
     + eom()),
    # Hostile shapes: each must be refused before anything is allocated.
    ("negative_count", header() + raw_record(b"K", 1, -1, [1], b"\1")),
    ("negative_dim", header() + raw_record(b"K", 1, 1, [-1], b"\1")),
    ("overflowing_product", header() + raw_record(b"K", 1, 0, [65536, 65536, 65536, 65536], b"")),
    ("count_not_product", header() + raw_record(b"K", 1, 3, [2], b"\1\2\3")),
    ("count_without_dims", header() + raw_record(b"K", 1, 2, [], b"\1\2")),
    ("long_key", header() + raw_record(b"K" * 100, 1, 1, [1], b"\1")),
    ("key_99", header() + raw_record(b"K" * 99, 1, 1, [1], b"\1") + eom()),
    ("beyond_stream", header() + raw_record(b"K", 3, 1000000, [1000000], b"\0\0\0\1")),
    ("huge_text_count", header() + raw_record(b"K", TEXT, 2000000000, [2000000000], b"a\0")),
    ("type_code_4", header() + raw_record(b"K", 4, 1, [1], b"\0\0\0\0")),
    ("type_code_11", header() + raw_record(b"K", 11, 1, [1], b"\0\0\0\0")),
    ("header_only", header()),
    # A block too large for the table, in three parts: this head (header and
    # the start of a text record of a million texts), then a million zero
    # bytes (each text empty), then the end record.
    ("million_empty_texts_head", header() + raw_record(b"USER::KEYWORDS", TEXT, EMPTY_TEXTS, [EMPTY_TEXTS], b"")),
    ("end_record", eom()),
]


def main():
    out = ["// Classical metadata blocks written by classical_metadata_encoder.py; do not edit.\n"]
    for name, block in BLOCKS:
        out.append('{"%s", "%s"},\n' % (name, block.hex()))
    text = "".join(out)
    if len(sys.argv) == 3 and sys.argv[1] == "--check":
        with open(sys.argv[2]) as f:
            if f.read() != text:
                sys.exit("%s differs from the encoder's output" % sys.argv[2])
    elif len(sys.argv) == 2:
        with open(sys.argv[1], "w") as f:
            f.write(text)
    else:
        sys.stdout.write(text)


if __name__ == "__main__":
    main()
