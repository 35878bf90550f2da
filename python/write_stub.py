"""Writes the typing stub mdacout.pyi from the command catalogue, as the
built extension reports it (mdacout.commands), so that editors complete
the methods and their fields.

    PYTHONPATH=<build>/python python3 write_stub.py <build>/python/mdacout.pyi
"""
import sys

import mdacout

HEAD = '''# The typing stub of the mdacout extension, written at build time from the
# command catalogue. Do not edit: the build writes it anew.
from typing import Any, Callable, NamedTuple, Optional, Sequence, Union

import numpy
import numpy.typing

__version__: str
commands: tuple[dict[str, Any], ...]

class DriverError(RuntimeError):
    status: Optional[int]
    name: str
    def __init__(self, message: str, status: Optional[int], name: str) -> None: ...

class NotReadyWarning(UserWarning): ...

class TraceRecord(NamedTuple):
    kind: str
    op: Optional[str]
    block: Optional[int]
    register: Optional[int]
    value: Optional[int]
    size: Optional[int]
    result: Optional[int]
    repeat: int
    note: str
    text: str
    milliseconds: int
    process: int

class Board:
    def __init__(self, shared: Optional[str] = None, board_file: Optional[str] = None,
                 faults: Optional[Sequence[str]] = None) -> None: ...
    config: dict[str, Any]
    shared: bool
    created: bool
    samples: numpy.ndarray
    sample_bytes: int
    trace: list[TraceRecord]
    keep_trace: bool
    def clear_samples(self) -> None: ...
    def trace_text(self) -> str: ...
    def clear_trace(self) -> None: ...
    def mark(self, text: str) -> None: ...
    def registers(self, block: int) -> dict[str, numpy.ndarray]: ...

class Module:
    def __init__(self, board: Board, driver: Optional[str] = None, init_file: Optional[str] = None,
                 id_image: Optional[str] = None, service: Optional[str] = None, read_only: bool = False,
                 force: bool = False) -> None: ...
    def __enter__(self) -> "Module": ...
    def __exit__(self, *exc: Any) -> bool: ...
    def close(self) -> None: ...
    closed: bool
    board: Optional[Board]
    available: bool
    service: str
    driver: str
    type: int
    identity: str
    info: dict[str, Any]
    config: dict[str, Any]
    def play(self, samples: Union[numpy.typing.ArrayLike, Sequence[int], Sequence[float]],
             chunk: Optional[int] = None, progress: bool = False,
             scale: Optional[float] = None) -> dict[str, Any]: ...
'''


def method(row):
    params = ["self"]
    options = []
    for field in row["fields"]:
        kind = "Union[bytes, bytearray, memoryview, numpy.ndarray]" if field["bytes"] else "int"
        if field["required"]:
            params.append("%s: %s" % (field["key"], kind))
        else:
            options.append("%s: %s = %d" % (field["key"], kind, field["default"]))
    if options:
        params += ["*"] + options
    answer = "dict[str, Any]" if row["answers"] else "None"
    doc = row["doc"].strip().replace('"""', "'''")
    doc = "\n".join(("        " + line) if line else "" for line in doc.splitlines())
    return '    def %s(%s) -> %s:\n        """\n%s\n        """\n        ...\n' % (
        row["method"], ", ".join(params), answer, doc)


def main():
    lines = [HEAD]
    lines += [method(row) for row in mdacout.commands]
    for name in sorted(dir(mdacout)):
        value = getattr(mdacout, name)
        if isinstance(value, type) and issubclass(value, mdacout.DriverError) and value is not mdacout.DriverError:
            lines.append("class %s(DriverError): ...\n" % name)
    with open(sys.argv[1], "w", encoding="utf-8") as out:
        out.write("\n".join(lines))


if __name__ == "__main__":
    main()
