#!/usr/bin/env python3
"""Writes the seed corpora of the fuzzers in fuzz/corpus/<target>/:

  id_data_fuzzer       the shipped identification image and variants of it
  init_records_fuzzer  typical initialisation record arrays (count word,
                       then 292-byte records)

    python3 fuzz/make_corpus.py

Seeds are named after what they hold; rerun after a change and commit them.
"""

import pathlib
import struct
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "examples"))
import make_idimg as img  # noqa: E402


def with_size_word(data, size):
    return data[:4] + struct.pack("<H", size) + data[6:]


def id_data_seeds():
    example = img.image()
    lead = img.identity(0)
    named = img.identity(0, pid=0x0012C0DE, module_type=0x85, version=3)

    def build(*parts):
        data = b"".join(parts)
        return with_size_word(data, len(data))

    return {
        "example": example,
        "example-cut-in-converter": with_size_word(example, 38),
        "first-run-only": build(lead, img.dac_count(), img.converter(), img.fifo(), img.end_tag()),
        "no-end-tag": build(lead, img.dac_count(), img.clocks()),
        "two-clocks": build(lead, img.clocks(flag=0), img.clocks(refgen1=1), img.end_tag(),
                            named, img.end_tag()),
        "end-ffff": build(lead, struct.pack("<H", 0xFFFF), named, struct.pack("<H", 0xFFFF)),
        "unknown-tags": build(lead, img.record(0x0999, b"\x80" * 7), img.end_tag(),
                              img.record(0x0123, bytes(30)), named, img.end_tag()),
        "length-beyond-end": build(lead, struct.pack("<HH", 0x0123, 0xFFF0), img.end_tag(),
                                   named),
        "fifo-without-converter": build(lead, img.dac_count(3), img.fifo(31, 31), img.end_tag()),
        "size-word-only": struct.pack("<HHH", img.IDTAG_CLOCKS, 18, 6),
    }


def records(pairs):
    out = b""
    for key, value in pairs:
        key = key.encode()[:32].ljust(32, b"\0")
        value = value.encode()[:260].ljust(260, b"\0")
        out += key + value
    return out


def record_array(pairs, count=None):
    return struct.pack("<i", len(pairs) if count is None else count) + records(pairs)


def init_records_seeds():
    typical = [("mez", "0x55"), ("ver", "2"), ("pid", "0x1A2B3C"), ("extclk", "12288000"),
               ("daccnt", "8"), ("bits", "24"), ("encoding", "1"), ("minrate", "1000"),
               ("maxrate", "192000"), ("outrange", "10000"), ("dacfifosize", "0"),
               ("dlgtype", "wavegensrvdlg")]
    groups = [("#begin", ""), ("#begin", ""), ("daccnt", "1"), ("#end", ""),
              ("dlgtype", "grouped"), ("#end", ""), ("DacCnt", "3"), ("#END", ""),
              ("pid", "0")]
    unterminated = b"k" * 32 + b"1" * 260 + b"daccnt".ljust(32, b"x") + b" " * 259 + b"7"
    return {
        "typical": record_array(typical),
        "groups": record_array(groups),
        "unclosed-group": record_array([("#begin", ""), ("mez", "300"), ("dlgtype", "x" * 80)]),
        "conversions": record_array([("minrate", "0xFFFFFFFF"), ("maxrate", "-2147483649"),
                                     ("bits", "020"), ("encoding", " 12kHz"),
                                     ("refgen1", "0x"), ("refgen2", "abc")]),
        "pid-mismatch": record_array([("pid", "0x1A2B3D")]),
        "negative-count": record_array(typical, count=-1),
        "count-beyond": record_array(typical[:3], count=0x7FFFFFFF),
        "unterminated": struct.pack("<i", 2) + unterminated,
    }


def main():
    for target, seeds in (("id_data_fuzzer", id_data_seeds()),
                          ("init_records_fuzzer", init_records_seeds())):
        folder = HERE / "corpus" / target
        folder.mkdir(parents=True, exist_ok=True)
        for old in folder.glob("*.bin"):
            old.unlink()
        for name, data in seeds.items():
            (folder / f"{name}.bin").write_bytes(data)
        print(f"{folder}: {len(seeds)} seeds")
    return 0


if __name__ == "__main__":
    sys.exit(main())
