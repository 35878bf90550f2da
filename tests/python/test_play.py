"""Samples from numpy to the board's sink."""
import numpy as np
import pytest

import mdacout
from conftest import unique


def board_of_width(write_file, bits):
    return mdacout.Board(board_file=write_file("board%d.txt" % bits, "fifo-width = %d\n" % bits))


@pytest.mark.parametrize(
    "bits, samples, kwargs, words",
    [
        (16, np.array([0, 1, -1, 32767, -32768], dtype=np.int16), {}, [0, 1, -1, 32767, -32768]),
        (32, np.array([5, -5, 2**31 - 1, -(2**31)], dtype=np.int32), {}, [5, -5, 2**31 - 1, -(2**31)]),
        (32, np.array([7, -7], dtype=np.int16), {}, [7, -7]),
        (16, np.array([1, 2], dtype=np.uint8), {}, [1, 2]),
        (16, np.array([-1.0, -0.5, 0.0, 0.5, 1.0]), {}, [-32767, -16384, 0, 16384, 32767]),
        (32, np.array([1.0, -1.0], dtype=np.float32), {}, [2**31 - 1, -(2**31 - 1)]),
        (16, np.array([1.0, -0.5]), {"scale": 100}, [100, -50]),
        (8, [1, -2, 3], {}, [1, -2, 3]),
    ],
    ids=["int16", "int32", "int16-to-32", "uint8", "float", "float32", "scale", "list"],
)
def test_samples_reach_the_sink_as_words(write_file, bits, samples, kwargs, words):
    board = board_of_width(write_file, bits)
    with mdacout.Module(board, service=unique("play")) as m:
        result = m.play(samples, chunk=2 * bits // 8, **kwargs)
    assert board.samples.dtype == np.dtype("int%d" % bits)
    assert board.samples.tolist() == words
    assert result["samples"] == len(words) and result["delivered"] == len(words) * bits // 8
    assert result["writes"] == (len(words) + 1) // 2


@pytest.mark.parametrize(
    "samples, kwargs, fragment",
    [
        (np.array([0, 40000, -40000], dtype=np.int32), {}, "sample 1: 40000 does not fit the board's 16-bit"),
        (np.array([0, 0, 70000], dtype=np.uint32), {}, "sample 2: 70000"),
        (np.array([0.0, 1.5]), {}, r"sample 1: 1.5 is not in \[-1, 1\]"),
        (np.array([np.nan]), {}, "sample 0: nan"),
        (np.array([0.5]), {"scale": 1e6}, "sample 0: 0.5 scaled by 1000000"),
        (np.array([1, 2]), {"scale": 2.0}, "scale= is for float samples"),
        (np.array(["a"]), {}, "must be integers"),
        (np.zeros((2, 2), dtype=np.int16), {}, "one-dimensional"),
        ([], {}, "no samples"),
        (np.array([1], dtype=np.int16), {"chunk": 0}, "chunk 0"),
    ],
)
def test_bad_samples_are_refused_before_anything_is_sent(write_file, samples, kwargs, fragment):
    board = board_of_width(write_file, 16)
    with mdacout.Module(board, service=unique("bad")) as m:
        board.clear_trace()
        with pytest.raises(ValueError, match=fragment):
            m.play(samples, **kwargs)
    assert board.sample_bytes == 0
    assert [r for r in board.trace if r.kind == "request"] == []


def test_clear_samples_empties_the_sink(module, board):
    module.play(np.arange(4, dtype=np.int32))
    board.clear_samples()
    assert board.samples.size == 0 and board.sample_bytes == 0


def test_the_sine_example_saves_its_plot(tmp_path):
    pytest.importorskip("matplotlib")
    import os
    import subprocess
    import sys

    source = os.environ.get("MDACOUT_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
    png = tmp_path / "sine.png"
    environment = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.abspath(mdacout.__file__)))
    done = subprocess.run([sys.executable, os.path.join(source, "examples", "python", "sine.py"), str(png)],
                          capture_output=True, text=True, timeout=120, cwd=tmp_path, env=environment)
    assert done.returncode == 0, done.stderr
    assert "the converter received 480 words" in done.stdout
    assert png.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
