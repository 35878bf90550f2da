"""The Python extension against the C++ host library, side by side in one run.

    PYTHONPATH=build/bench/python python3 bench/python_bench.py build/bench/bin/mdacout_python_baseline

1. DACCMD_GET_STATUS: Module.get_status() from Python against
   host::DacModule::GetStatus from C++ (mdacout_python_baseline), each in
   batches of calls on a private board with its trace off; the rounds
   alternate which side runs first. Target: the Python call costs at most
   1 us more than the C++ call (medians).
2. play: 10 million int32 samples from a numpy array through Module.play
   against the same bytes through the tool's player from C++, each side's
   timed play after one untimed play. Target: Python plays at no less than
   0.8 times the C++ player's samples per second.

Prints the figures and one verdict line per target; exits 1 when a target is
missed.
"""
import argparse
import statistics
import subprocess
import sys
import time

import numpy as np

import mdacout


def cpp(program, *args):
    done = subprocess.run([program, *args], capture_output=True, text=True, check=True)
    return [float(line) for line in done.stdout.split()]


def python_command_ns(module, batches, calls):
    get_status = module.get_status
    figures = []
    for _ in range(batches):
        start = time.perf_counter_ns()
        for _ in range(calls):
            get_status()
        figures.append((time.perf_counter_ns() - start) / calls)
    return figures


def python_play_rate(module, samples):
    board = module.board
    board.clear_samples()
    start = time.perf_counter_ns()
    result = module.play(samples)
    elapsed = time.perf_counter_ns() - start
    assert result["sent"] == samples.nbytes, result
    return samples.size * 1e9 / elapsed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("baseline", help="the mdacout_python_baseline program")
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--batches", type=int, default=20)
    parser.add_argument("--calls", type=int, default=5000)
    parser.add_argument("--samples", type=int, default=10_000_000)
    parser.add_argument("--play-rounds", type=int, default=9)
    options = parser.parse_args()

    board = mdacout.Board()
    board.keep_trace = False
    with mdacout.Module(board, service="pybench%d" % (id(board) % 1000)) as module:
        python_ns, cpp_ns, differences = [], [], []
        for round_ in range(options.rounds):
            sides = [("cpp", lambda: cpp(options.baseline, "command", str(options.batches), str(options.calls))),
                     ("python", lambda: python_command_ns(module, options.batches, options.calls))]
            if round_ % 2:
                sides.reverse()
            figures = {name: statistics.median(run()) for name, run in sides}
            python_ns.append(figures["python"])
            cpp_ns.append(figures["cpp"])
            differences.append(figures["python"] - figures["cpp"])
        extra = statistics.median(differences)
        print("get_status: python %.1f ns, C++ %.1f ns per call (medians of %d rounds of %d x %d calls); "
              "python costs %.1f ns more" % (statistics.median(python_ns), statistics.median(cpp_ns),
                                              options.rounds, options.batches, options.calls, extra))

        samples = (np.arange(options.samples, dtype=np.int64) % 2001 - 1000).astype(np.int32)
        # One play not timed, as the C++ side plays once before it times.
        python_play_rate(module, samples)
        python_rates, cpp_rates, ratios = [], [], []
        for round_ in range(options.play_rounds):
            sides = [("cpp", lambda: cpp(options.baseline, "play", str(options.samples))[0]),
                     ("python", lambda: python_play_rate(module, samples))]
            if round_ % 2:
                sides.reverse()
            figures = {name: run() for name, run in sides}
            python_rates.append(figures["python"])
            cpp_rates.append(figures["cpp"])
            ratios.append(figures["python"] / figures["cpp"])
        ratio = statistics.median(ratios)
        print("play of %d int32 samples: python %.3g, C++ %.3g samples/s (medians of %d rounds); ratio %.3f"
              % (options.samples, statistics.median(python_rates), statistics.median(cpp_rates),
                 options.play_rounds, ratio))

    command_ok = extra <= 1000.0
    play_ok = ratio >= 0.8
    print("target get_status: at most 1000 ns more: %s (%.1f ns)" % ("met" if command_ok else "MISSED", extra))
    print("target play: at least 0.8 x the C++ player: %s (%.3f)" % ("met" if play_ok else "MISSED", ratio))
    return 0 if command_ok and play_ok else 1


if __name__ == "__main__":
    sys.exit(main())
