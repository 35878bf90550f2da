"""Statuses as exceptions and warnings."""
import os
import warnings

import pytest

import mdacout
from conftest import unique


def test_failure_classes_are_driver_errors():
    for name in ("ReadOnlyError", "UnavailableError", "WaitTimeoutError", "BaseRequestError"):
        assert issubclass(getattr(mdacout, name), mdacout.DriverError)


@pytest.mark.parametrize(
    "board_text, init_text, read_only, call, error, status",
    [
        ("", None, True, lambda m: m.start(), mdacout.ReadOnlyError, "ERR_READ_ONLY_ACCESS"),
        ("busy-polls = forever\n", "pulsetimeout = 20\n", False, lambda m: m.pulse_wait(),
         mdacout.WaitTimeoutError, "ERR_WAIT_TIMEOUT"),
        ("dac-block = none\n", None, False, lambda m: m.start(), mdacout.UnavailableError, None),
        ("fault = read 3 0 fail 0xC00E0005\n", None, False, lambda m: m.get_lead(), mdacout.BaseRequestError,
         "ERR_BASE_REQUEST_FAILED"),
        ("fault = write-block any any fail 0xC00E0005\n", None, False, lambda m: m.write_data(b"\x01\x02"),
         mdacout.BaseRequestError, "ERR_BASE_REQUEST_FAILED"),
        ("fault = write-block any any fail 0xC00E0005\n", None, False, lambda m: m.play([1, 2]),
         mdacout.BaseRequestError, "ERR_BASE_REQUEST_FAILED"),
    ],
    ids=["read-only", "timeout", "unavailable", "base-request-read", "base-request-write", "base-request-play"],
)
def test_failure_raises_its_class(write_file, board_text, init_text, read_only, call, error, status):
    board = mdacout.Board(board_file=write_file("board.txt", board_text))
    init = write_file("dacout.ini", init_text) if init_text else None
    with mdacout.Module(board, init_file=init, read_only=read_only, service=unique("err")) as m:
        with pytest.raises(error) as raised:
            call(m)
    if status is None:
        assert raised.value.status is None
    else:
        assert raised.value.name == status
        assert raised.value.status == {"ERR_READ_ONLY_ACCESS": -1073741558, "ERR_WAIT_TIMEOUT": -1073740783,
                                       "ERR_BASE_REQUEST_FAILED": -1073740781}[status]
    if error is mdacout.BaseRequestError:
        # The message names the failed request, as dacout shows it.
        assert "the driver reports: " in str(raised.value) and "the base module failed REG_" in str(raised.value)


def test_a_mutex_of_another_user_raises_unavailable_with_its_status():
    # The service's mutex under its name, made beforehand by another user:
    # the driver does not use it, and the setup's first command is refused.
    if os.geteuid() != 0:
        pytest.skip("needs root to give an object to another user")
    service = unique("lock")
    with mdacout.Module(mdacout.Board(), service=service):
        names = [name for name in os.listdir("/dev/shm") if name.startswith("mutex_%s_" % service)]
    assert len(names) == 1
    path = os.path.join("/dev/shm", names[0])
    with open(path, "wb") as squatted:
        squatted.write(b"\xaa" * 16)
    os.chmod(path, 0o666)
    os.chown(path, 65534, 65534)
    try:
        with pytest.raises(mdacout.UnavailableError) as raised:
            mdacout.Module(mdacout.Board(), service=service)
        assert (raised.value.name, raised.value.status) == ("ERR_SERVICE_LOCKED_OUT", -1073740782)
        assert os.stat(path).st_uid == 65534
    finally:
        os.unlink(path)


def test_a_read_only_module_still_reads(write_file):
    with mdacout.Module(mdacout.Board(), read_only=True, service=unique("ro")) as m:
        assert m.get_status() == {"status": 0, "busy": False}


def test_a_failed_creation_raises_with_the_status(write_file):
    # The built-in identification image carries pid 0x1A2B3C.
    init = write_file("dacout.ini", "pid = 5\n")
    with pytest.raises(mdacout.DriverError) as raised:
        mdacout.Module(mdacout.Board(), init_file=init, service=unique("id"))
    assert raised.value.name == "ERR_ID_MISMATCH"


def test_a_module_needs_a_board_and_a_driver(tmp_path):
    with pytest.raises(TypeError, match="board must be an mdacout.Board"):
        mdacout.Module("board")
    with pytest.raises(FileNotFoundError, match="no driver at"):
        mdacout.Module(mdacout.Board(), driver=str(tmp_path / "libnone.so"))


def test_a_bad_init_file_is_refused_and_a_doubtful_one_warned(write_file):
    with pytest.raises(ValueError, match="dacout.ini:1"):
        mdacout.Module(mdacout.Board(), init_file=write_file("dacout.ini", "daccnt = zz\n"))
    with pytest.warns(UserWarning, match="warning"):
        with mdacout.Module(mdacout.Board(), init_file=write_file("other.ini", "nosuchkey = 1\n"),
                            service=unique("ini")):
            pass


def test_not_ready_is_a_warning_and_the_call_returns(module):
    module.set_lead(0)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        assert module.get_leadfields() is not None
    assert [w.category for w in caught] == [mdacout.NotReadyWarning]
    assert "WARN_NOT_READY" in str(caught[0].message)
