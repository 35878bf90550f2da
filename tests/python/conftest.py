"""Fixtures of the extension's tests.

The extension is imported from PYTHONPATH (the build tree, a staged install
or an unpacked package); MDACOUT_DACOUT names the dacout program the
comparisons run (tests that need it are skipped without it).
"""
import itertools
import os
import subprocess

import pytest

import mdacout

_names = itertools.count()


def unique(prefix):
    """A service or board name no other test or process uses."""
    return "%s%d_%d" % (prefix, os.getpid() % 100000, next(_names))


@pytest.fixture
def board():
    return mdacout.Board()


@pytest.fixture
def module(board):
    with mdacout.Module(board, service=unique("py")) as m:
        board.clear_trace()
        yield m


@pytest.fixture
def dacout():
    program = os.environ.get("MDACOUT_DACOUT")
    if not program:
        pytest.skip("MDACOUT_DACOUT does not name the dacout program")

    def run(*args, check=True):
        done = subprocess.run([program, *args], capture_output=True, text=True, timeout=60)
        if check and done.returncode != 0:
            raise AssertionError("dacout %s: exit %d\n%s%s" % (" ".join(args), done.returncode, done.stdout, done.stderr))
        return done

    return run


@pytest.fixture
def write_file(tmp_path):
    def write(name, text):
        path = tmp_path / name
        path.write_text(text)
        return str(path)

    return write
