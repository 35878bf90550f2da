#!/usr/bin/env python3
"""Writes examples/submodule.idimg, the identification image of a typical DAC
submodule (see IDIMAGE.md for its layout byte by byte).

    python3 examples/make_idimg.py             # (re)write the image
    python3 examples/make_idimg.py --check     # exit 1 if the file differs
    python3 examples/make_idimg.py -o out.bin  # write it elsewhere

The functions below are also used to build the fuzzers' seed corpora.
"""

import argparse
import pathlib
import struct
import sys

IDTAG_END = 0x0000
IDTAG_IDENTITY = 0x0080
IDTAG_DACCOUNT = 0x0087
IDTAG_CONVERTER = 0x0310
IDTAG_FIFO = 0x0400
IDTAG_CLOCKS = 0x0610

# The submodule this image describes.
MODULE_TYPE = 0x0055
MODULE_VERSION = 0x02
MODULE_PID = 0x001A2B3C
DAC_COUNT = 8
BITS = 24
ENCODING = 1
MIN_RATE = 1_000
MAX_RATE = 192_000
OUT_RANGE = 10_000
FIFO_DEPTH_EXPONENT = 13  # 2^13 words
FIFO_WIDTH_CODE = 3       # words of 2^(3+2) = 32 bits
CLOCKS_FLAG = 1
REFGEN1 = 49_152_000
REFGEN2 = 45_158_400
REFPVS = 1_000


def record(tag, payload):
    """A record: u16 tag, u16 payload length, payload."""
    return struct.pack("<HH", tag, len(payload)) + payload


def identity(size_word, pid=MODULE_PID, module_type=MODULE_TYPE, version=MODULE_VERSION):
    # +4 size word, +6 reserved, +7 pid, +11 type, +13 version, +14 reserved
    return record(IDTAG_IDENTITY,
                  struct.pack("<HBIHB4x", size_word, 0, pid, module_type, version))


def dac_count(count=DAC_COUNT):
    # +4 reserved (5 bytes), +9 number of DACs
    return record(IDTAG_DACCOUNT, struct.pack("<5xB", count))


def converter(bits=BITS, encoding=ENCODING, min_rate=MIN_RATE, max_rate=MAX_RATE,
              out_range=OUT_RANGE):
    # +4 reserved, +6 bits, +7 encoding, +8 min rate, +12 max rate, +16 output range
    return record(IDTAG_CONVERTER,
                  struct.pack("<2xBBIIH", bits, encoding, min_rate, max_rate, out_range))


def fifo(depth_exponent=FIFO_DEPTH_EXPONENT, width_code=FIFO_WIDTH_CODE):
    # +4 reserved, +6 depth exponent, +7 width code, +8 reserved
    return record(IDTAG_FIFO, struct.pack("<2xBBx", depth_exponent, width_code))


def clocks(flag=CLOCKS_FLAG, refgen1=REFGEN1, refgen2=REFGEN2, refpvs=REFPVS):
    # +4 reserved, +5 flag, +6 reserved, +8 refgen1, +12 refgen2, +16 reserved,
    # +18 refpvs, +20 reserved
    return record(IDTAG_CLOCKS,
                  struct.pack("<xB2xII2xH2x", flag, refgen1, refgen2, refpvs))


def end_tag():
    return struct.pack("<H", IDTAG_END)


def image(first_run_tail=None, second_run_tail=None):
    """The whole image: first run (identity with the size word, DAC count,
    converter, FIFO, clocks, end tag), second run (identity, DAC count, end
    tag). The size word of the leading identity record is the image's size."""
    if first_run_tail is None:
        first_run_tail = dac_count() + converter() + fifo() + clocks()
    if second_run_tail is None:
        second_run_tail = dac_count()
    # Both identity records are 18 bytes; the size is known before packing.
    size = 18 + len(first_run_tail) + 2 + 18 + len(second_run_tail) + 2
    data = (identity(size) + first_run_tail + end_tag() +
            identity(size) + second_run_tail + end_tag())
    assert len(data) == size
    return data


def main():
    here = pathlib.Path(__file__).resolve().parent
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("-o", "--output", type=pathlib.Path, default=here / "submodule.idimg")
    parser.add_argument("--check", action="store_true",
                        help="compare with the file instead of writing it")
    args = parser.parse_args()
    data = image()
    if args.check:
        if not args.output.is_file() or args.output.read_bytes() != data:
            print(f"{args.output} is not what {pathlib.Path(__file__).name} writes", file=sys.stderr)
            return 1
        return 0
    args.output.write_bytes(data)
    print(f"{args.output}: {len(data)} bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
