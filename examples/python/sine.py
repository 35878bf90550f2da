"""Plays one period of a sine on the emulated board and saves what reached
the converter as a PNG.

    PYTHONPATH=build/default/python python3 examples/python/sine.py sine.png

Needs python3-numpy and python3-matplotlib.
"""
import sys

import matplotlib

matplotlib.use("Agg")  # no display needed
import matplotlib.pyplot as plt
import numpy as np

import mdacout

RATE = 48000  # samples per second: only labels the time axis, the board has no clock
SAMPLES = 480


def main(path):
    board = mdacout.Board()
    with mdacout.Module(board) as module:
        module.set_lead(bits=1)
        module.start()
        signal = 0.8 * np.sin(2 * np.pi * np.arange(SAMPLES) / SAMPLES)
        result = module.play(signal)  # floats in [-1, 1], scaled to the FIFO's words
        module.stop()
    words = board.samples
    print("played %d samples in %d writes; the converter received %d words of %d bits"
          % (result["samples"], result["writes"], words.size, board.config["fifoWidth"]))

    full_scale = 2 ** (board.config["fifoWidth"] - 1) - 1
    milliseconds = np.arange(words.size) * 1000.0 / RATE
    figure, axes = plt.subplots(figsize=(8, 3.5))
    axes.plot(milliseconds, words / full_scale)
    axes.set_xlabel("time at %d samples/s (ms)" % RATE)
    axes.set_ylabel("word / full scale")
    axes.set_ylim(-1.05, 1.05)
    axes.set_title("%d words of %d bits at the converter" % (words.size, board.config["fifoWidth"]))
    axes.grid(True, alpha=0.3)
    figure.tight_layout()
    figure.savefig(path, dpi=80)
    print("plot: " + path)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "sine.png")
