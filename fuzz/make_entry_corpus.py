#!/usr/bin/env python3
"""Writes the seed corpus of entry_fuzzer in fuzz/corpus/entry_fuzzer/.

    python3 fuzz/make_entry_corpus.py

Each seed is a typical sequence in the fuzzer's input format (see the top
of fuzz/entry_fuzzer.cpp); register answers that a seed does not spell out
read as zeros ("answer as the board does"). Seeds are named after what
they hold; rerun after a change of the format and commit them.
"""

import pathlib
import struct

OUT = pathlib.Path(__file__).resolve().parent / "corpus" / "entry_fuzzer"

# Index of each code in the fuzzer's table of registered codes.
CODES = ["caps", "base2", "base3", "getblock", "set_lead", "get_lead", "set_word16",
         "get_word16", "set_switch", "get_switch", "set_leadfields", "get_leadfields",
         "pulse_bit1", "start", "stop", "get_status", "write_data", "get_block", "chip_write",
         "chip_read", "strobe", "reset", "set_sel0", "set_sel1", "chip_set_bank",
         "chip_set_control", "pulse_wait"]
BLOCK = {"caps": 8, "base2": 8, "base3": 8, "getblock": 4, "set_leadfields": 20,
         "get_leadfields": 20, "write_data": 16, "chip_write": 12, "chip_read": 12,
         "chip_set_bank": 28, "chip_set_control": 32, "pulse_bit1": 0, "start": 0, "stop": 0,
         "strobe": 0, "reset": 0, "pulse_wait": 0}


def word(value):
    return struct.pack("<I", value & 0xFFFFFFFF)


def setup(index=1, name=True, caps=True):
    # The first availability query runs the first-use reset: about 45
    # requests, answered as the board does.
    return bytes([(index << 2) | (2 if caps else 0) | (1 if name else 0)]) + \
        (bytes(8) + word(0) + bytes(48) if caps else b"")


def command(name, args=b"", access=0, own=True, other_index=0, answers=b"", data=b""):
    how = (4 if own else (other_index << 3) & 0x78) | access
    size = BLOCK.get(name, 4)
    block = (args + bytes(size))[:size]
    extra = bytes([len(data)]) + data if name == "write_data" else b""
    return bytes([0, CODES.index(name), how]) + block + extra + word(0) + answers


def raw_command(code, handle):
    return bytes([0, 0xFF]) + word(code) + bytes([0x84]) + word(handle) + bytes(16) + word(0)


def entry(number, payload=b""):
    return bytes([0xE0 + number]) + payload


SEEDS = {
    "every-dac-command": setup() + b"".join(command(n) for n in CODES[3:] if n not in
                                           ("pulse_bit1", "strobe", "reset", "set_sel0")),
    "lead-main-then-start": setup() + command("set_lead", word(2)) + command("start") +
    command("get_lead") + command("stop"),
    "leadfields-nobody-leads": setup() + command("set_leadfields", word(0x25) * 5) +
    command("get_leadfields"),
    "read-only-access": setup() + command("set_word16", word(0x1234), access=2) +
    command("get_word16", access=2) + command("start", access=2) + command("caps", access=2),
    "other-service-index": setup(index=5) + command("get_status", own=False, other_index=6) +
    command("start", own=False, other_index=0),
    "unnamed-service": setup(name=False, caps=False) + command("get_status") + command("caps"),
    "failing-answers": setup() +
    command("set_word16", word(0xBEEF), answers=bytes([0xE0]) + word(0xC0000001) + bytes([0xF0]) + word(0xFFFF0000)) +
    command("caps", answers=bytes([0xD0]) + word(0x40000001)),
    "write-data": setup() + command("write_data", data=bytes(range(32))),
    "chip-port": setup() + command("chip_write", word(0) + word(0x05) + word(0x81)) +
    command("chip_read", word(0) + word(0x05) + word(0)) +
    command("chip_set_bank", word(0) + word(1) + word(0x1234) + word(3) + word(1) + word(0) + word(0x55)) +
    command("chip_set_control", word(0) + word(1) + word(9) + word(1) + word(0) + word(1) + word(0) + word(2)),
    "pauses-and-wait": setup() + command("reset") + command("set_sel0", word(2)) +
    command("pulse_wait") + command("strobe"),
    "unregistered-codes": setup() + raw_command(0x1617, 0x00010000) + raw_command(0, 0x00810000) +
    raw_command(0xFFFFFFFF, 0xFFFFFFFF),
    "entry-commands": setup() + entry(4, word(280) + b"\0") + entry(7, b"\x08") + entry(8, b"\0") +
    entry(15, b"\x01" + bytes(24) + word(0)) + entry(18, word(1) + word(0) + word(0x1600)) +
    entry(5) + entry(30, bytes(16)) + bytes([0xFF]) + word(48) + bytes(16),
    "rename-and-reattach": setup() + entry(14, b"\x01" + b"X" * 16 + word(0) + word(3) + word(0)) +
    command("get_status") + entry(0, b"\0" + b"B" * 32) + command("caps"),
    "destroy-and-go-on": setup() + command("start") + entry(1) + command("get_status") +
    entry(14, b"\x01" + bytes(16) + word(0) + word(2) + word(0)) + command("caps"),
    "null-base-object": setup() + entry(0, b"\x01" + bytes(32)) + command("get_status"),
}


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    for name, data in SEEDS.items():
        (OUT / name).write_bytes(data)
    print(f"{len(SEEDS)} seeds in {OUT}")


if __name__ == "__main__":
    main()
