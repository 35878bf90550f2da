"""The board: shared with dacout, its registers and trace, the module's lifetime."""
import os
import threading
import sys
import time

import pytest

import mdacout
from conftest import unique


def service_objects(service):
    return [name for name in os.listdir("/dev/shm") if "_%s_" % service in name]


def test_python_and_dacout_see_each_other_s_writes_on_a_shared_board(dacout):
    name = unique("pyshare")
    board = mdacout.Board(shared=name)
    try:
        with mdacout.Module(board) as m:
            m.set_word16(0x4321)
            shown = dacout("--board-shared", name, "--json", "word16").stdout
            assert '"word16": 17185' in shown
            dacout("--board-shared", name, "word16", "0x1234")
            assert m.get_word16() == {"word16": 0x1234}
            assert board.registers(board.config["dacBlock"])["indirect"][0x10] == 0x1234
    finally:
        # The closed module holds the board no more: the caller's reference
        # is the last one.
        del board
        mdacout.Board.remove(name)
    with pytest.raises(OSError):
        mdacout.Board.remove(name)


@pytest.mark.parametrize(
    "kwargs, text, error, fragment",
    [
        ({"board_file": "board.txt"}, "dac = 3\n", ValueError, "board.txt:1: unknown key 'dac'"),
        ({"board_file": "missing.txt"}, None, ValueError, "cannot open the board description"),
        ({"faults": ["read 3 0x100 explode"]}, None, ValueError, "fault 'read 3 0x100 explode'"),
        ({"shared": "no spaces"}, None, ValueError, "bad shared board name"),
    ],
)
def test_bad_board_input_is_refused(write_file, tmp_path, kwargs, text, error, fragment):
    if text is not None:
        write_file(kwargs["board_file"], text)
    if "board_file" in kwargs:
        kwargs = {"board_file": str(tmp_path / kwargs["board_file"])}
    with pytest.raises(error, match=fragment):
        mdacout.Board(**kwargs)


def test_a_board_file_and_faults_fit_the_board(write_file):
    board = mdacout.Board(board_file=write_file("b.txt", "dac-block = 5\nregister = 5.0x120 7\n"),
                          faults=["read any 0x100 answer 0x00030000 times 1"])
    assert board.config["dacBlock"] == 5 and board.config["faults"] == ["read any 0x100 answer 0x30000 times 1"]
    assert board.registers(5)["indirect"][0x120] == 7


def test_registers_and_trace_records(module, board):
    module.set_lead(1)
    registers = board.registers(board.config["dacBlock"])
    assert registers["indirect"][0x100] == 0x22 and registers["direct"].size == 16
    marker, read, write = board.trace[:3]
    assert (marker.kind, marker.text) == ("marker", "DACCMD_SET_LEAD (0x1600)")
    assert (read.kind, read.op, read.block, read.register) == ("request", "read", 3, 0)
    assert (write.op, write.value, write.result, write.process) == ("write", 0x10, 0, os.getpid())
    with pytest.raises(ValueError, match="block 16"):
        board.registers(16)


@pytest.mark.parametrize("raise_inside", [False, True], ids=["normal-end", "exception"])
def test_the_module_is_destroyed_after_the_with_block(raise_inside):
    service = unique("life")
    board = mdacout.Board()
    references = sys.getrefcount(board)
    try:
        with mdacout.Module(board, service=service) as m:
            assert len(service_objects(service)) == 2
            if raise_inside:
                raise KeyError("inside")
    except KeyError:
        pass
    assert service_objects(service) == []
    assert m.closed and m.board is None and sys.getrefcount(board) == references
    with pytest.raises(RuntimeError, match="closed"):
        m.get_status()


def test_each_module_s_pauses_reach_its_own_board():
    # The driver has one pause observer per process: with two modules open,
    # a reset's pauses belong to the board of the module that paused, also
    # once the other module is closed.
    first, second = mdacout.Board(), mdacout.Board()
    with mdacout.Module(first, service=unique("own")) as one:
        with mdacout.Module(second, service=unique("own")) as two:
            for board in (first, second):
                board.clear_trace()
            one.reset()
            assert [r.kind for r in second.trace] == []
            two.reset()
        first_kinds = [r.kind for r in first.trace]
        first.clear_trace()
        one.reset()
        assert [r.kind for r in first.trace] == first_kinds
    assert first_kinds.count("pause") == 2 and [r.kind for r in second.trace].count("pause") == 2


def test_a_thread_runs_while_another_s_reset_pauses(module, board):
    # With a switch interval far longer than a reset's pauses, a thread that
    # kept the GIL would keep it for the whole reset; the counter moves only
    # because the call releases it.
    counter = [0]
    stop = threading.Event()

    def count():
        while not stop.is_set():
            counter[0] += 1

    interval = sys.getswitchinterval()
    sys.setswitchinterval(0.05)
    worker = threading.Thread(target=count)
    worker.start()
    try:
        moved = 0
        for _ in range(5):
            before = counter[0]
            module.reset()
            moved += counter[0] > before
    finally:
        stop.set()
        worker.join()
        sys.setswitchinterval(interval)
    assert moved > 0


def test_two_threads_are_serialised_by_the_service_mutex(module, board):
    board.clear_trace()
    polls = threading.Thread(target=lambda: [module.get_status() for _ in range(300)])
    polls.start()
    for _ in range(30):
        module.reset()
    polls.join()
    # Each reset is read, write, pause, write, pause of D.0: no status poll
    # (a direct read) comes between its first write and its last pause.
    entries = [r for r in board.trace if r.kind != "marker"]
    resets = 0
    for i, entry in enumerate(entries):
        if entry.kind == "request" and entry.op == "write" and entry.value & 1:
            assert [e.kind for e in entries[i + 1:i + 4]] == ["pause", "request", "pause"]
            assert entries[i + 2].op == "write"
            resets += 1
    assert resets == 30
    assert sum(e.repeat for e in entries if e.kind == "request" and e.op == "read-direct") == 300


def test_closing_waits_for_a_call_in_another_thread(write_file):
    # pulse_wait on a board that stays busy runs until its bound: close()
    # from here must wait for it, and later calls are refused. The thread
    # that ran it ends while the module is being closed, so the driver's
    # cleanup for that thread may run after the module is gone: the driver
    # must still be loaded then. The race is run a few times over.
    board_file = write_file("busy.txt", "busy-polls = forever\n")
    init_file = write_file("wait.ini", "pulsetimeout = 20\n")
    for _ in range(20):
        m = mdacout.Module(mdacout.Board(board_file=board_file), init_file=init_file, service=unique("close"))
        outcome = []

        def wait():
            try:
                m.pulse_wait()
            except mdacout.WaitTimeoutError as error:
                outcome.append(error.name)

        worker = threading.Thread(target=wait)
        worker.start()
        time.sleep(0.005)
        m.close()
        worker.join()
        assert outcome == ["ERR_WAIT_TIMEOUT"]
        with pytest.raises(RuntimeError, match="closed"):
            m.get_status()
