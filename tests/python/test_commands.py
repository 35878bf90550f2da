"""Commands from Python against the same commands through dacout."""
import json

import numpy as np
import pytest

import mdacout
from conftest import unique

# One session: each row is the dacout script line and the Python call.
SESSION = [
    ("lead 1", lambda m: m.set_lead(1)),
    ("start", lambda m: m.start()),
    ("status", lambda m: m.get_status()),
    ("word16 0x1234", lambda m: m.set_word16(word=0x1234)),
    ("word16", lambda m: m.get_word16()),
    ("switch on", lambda m: m.set_switch(on="on")),
    ("switch", lambda m: m.get_switch()),
    ("chip write 0 0x05 0x81", lambda m: m.chip_write(select=0, address=0x05, data=0x81)),
    ("chip read 0 0x05", lambda m: m.chip_read(0, 0x05)),
    ("leadfields --sel-low 5 --sel-high 3 --flag14 1", lambda m: m.set_leadfields(selLow=5, selHigh=3, flag14=1)),
    ("leadfields", lambda m: m.get_leadfields()),
    ("chip bank 0 1 0x44332211 --upper6 5 --bit0 1 --last 0x66",
     lambda m: m.chip_set_bank(0, 1, 0x44332211, upper6=5, bit0=1, last=0x66)),
    ("chip control 0 --r0field 12 --r1bit7 1 --r1field 2",
     lambda m: m.chip_set_control(0, r0field=12, r1bit7=1, r1field=2)),
    ("sel0 2", lambda m: m.set_sel0(2)),
    ("sel1 1", lambda m: m.set_sel1(1)),
    ("write 0100000002000000", lambda m: m.write_data(bytes.fromhex("0100000002000000"))),
    ("block", lambda m: m.get_block()),
    ("caps", lambda m: m.getcaps()),
    ("pulse", lambda m: m.pulse_bit1()),
    ("strobe", lambda m: m.strobe()),
    ("pulse-wait", lambda m: m.pulse_wait()),
    ("reset", lambda m: m.reset()),
    ("stop", lambda m: m.stop()),
    ("lead", lambda m: m.get_lead()),
]


def run_python(service):
    board = mdacout.Board()
    results = []
    with mdacout.Module(board, service=service) as m:
        for _, call in SESSION:
            results.append(call(m))
    return board.trace_text(), results


def test_session_traces_and_results_are_dacout_s(dacout, write_file, tmp_path):
    script = write_file("session.txt", "".join(line + "\n" for line, _ in SESSION))
    service = unique("cmp")
    # Python first: when its module is gone, so are the service's objects,
    # and dacout sets the service up afresh, first-use reset included.
    trace, results = run_python(service)
    text = dacout("--trace", "--service", service, "run", script).stdout
    assert trace.splitlines() == [line for line in text.splitlines() if line.startswith(("#", "  "))]
    document = json.loads(dacout("--json", "--service", service, "run", script).stdout)
    for (line, _), answered, command in zip(SESSION, results, document["commands"]):
        expected = command["result"] or None
        assert answered == expected, line


def test_every_catalogue_row_has_its_method():
    methods = {row["method"] for row in mdacout.commands}
    assert len(methods) == len(mdacout.commands)
    for row in mdacout.commands:
        method = getattr(mdacout.Module, row["method"])
        for field in row["fields"]:
            assert field["key"] in method.__doc__ and field["range"] in method.__doc__


def test_help_shows_the_field_ranges():
    text = mdacout.Module.chip_write.__doc__
    assert "address: the chip register" in text and "0..0x7F" in text and "data: the byte to write; 0..0xFF" in text


@pytest.mark.parametrize(
    "call, error, fragment",
    [
        (lambda m: m.set_lead(4), ValueError, "set_lead: bits: 4 is out of range"),
        (lambda m: m.set_lead(-1), ValueError, "-1 is out of range"),
        (lambda m: m.chip_write(select=0, address=0x80, data=0), ValueError, "address: 0x80 is out of range"),
        (lambda m: m.chip_write(select=4, address=0, data=0), ValueError, "select: 4 is out of range"),
        (lambda m: m.chip_set_control(0, r0field=3), ValueError, "r0field: 3 is out of range"),
        (lambda m: m.chip_set_bank(0, 0, 2**32), ValueError, "word: 0x100000000 is out of range"),
        (lambda m: m.set_word16("1"), TypeError, "word must be an integer"),
        (lambda m: m.set_word16(1.0), TypeError, "word must be an integer"),
        (lambda m: m.set_leadfields(flag6=2), ValueError, "flag6: 2 is out of range"),
        (lambda m: m.set_switch("maybe"), ValueError, "'maybe' is neither 'on' nor 'off'"),
        (lambda m: m.write_data(b""), ValueError, "1 byte to 4 GiB"),
        (lambda m: m.write_data("0100"), TypeError, "bytes must be a contiguous bytes-like object"),
        (lambda m: m.write_data(np.arange(8, dtype=np.uint8)[::2]), TypeError, "contiguous"),
    ],
)
def test_bad_fields_are_refused_before_the_driver_is_called(module, board, call, error, fragment):
    with pytest.raises(error, match=fragment):
        call(module)
    assert board.trace == []


def test_missing_and_unknown_fields_are_refused(module):
    with pytest.raises(TypeError):
        module.chip_write(select=0, address=5)
    with pytest.raises(TypeError):
        module.set_leadfields(sellow=1)


def test_info_identity_and_config_are_dacout_s(module, dacout):
    info = module.info
    assert info["info"]["product"] == "MEZDACOUT"
    assert info["identity"] == module.identity
    assert [s["name"] for s in info["services"]] == [module.service]
    record = {field["name"]: field["value"] for field in module.config["record"]}
    shown = json.loads(dacout("--json", "config").stdout)["commands"][0]["result"]
    assert record == {field["name"]: field["value"] for field in shown["record"]}
    assert module.available
