#!/usr/bin/env bash
# Builds the benchmarks (preset bench, a release build) and runs them, then
# bench/python_bench.py when the build has the Python extension.
#   scripts/bench.sh [benchmark options...]
# e.g. scripts/bench.sh --benchmark_filter=Contention
# The machine, the command and every figure go to the terminal; the figures
# also go to build/bench/bench-results.json. Extra configure options can be
# given in BENCH_CONFIGURE_ARGS; MDACOUT_JOBS bounds the build's parallel jobs.
set -euo pipefail
# shellcheck source=lib/suite.sh
source "$(dirname "$0")/lib/suite.sh"

# shellcheck disable=SC2086
cmake --preset bench ${BENCH_CONFIGURE_ARGS:-} >/dev/null
targets=(mdacout_bench)
python_bench=no
if grep -q '^MDACOUT_PYTHON_INSTALL_DIR:' build/bench/CMakeCache.txt; then
  targets+=(mdacout_python mdacout_python_baseline)
  python_bench=yes
fi
cmake --build --preset bench -j "$jobs" --target "${targets[@]}"

echo "machine: $(uname -srm), $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
echo "command: build/bench/bin/mdacout_bench $*"
build/bench/bin/mdacout_bench --benchmark_out=build/bench/bench-results.json \
  --benchmark_out_format=json "$@"

# The Python extension against the C++ host library (bench/python_bench.py),
# with the interpreter the extension was built for.
if [ "$python_bench" = yes ]; then
  python=$(sed -n 's/^Python3_EXECUTABLE:[A-Z]*=//p' build/bench/CMakeCache.txt)
  echo "command: PYTHONPATH=build/bench/python $python bench/python_bench.py build/bench/bin/mdacout_python_baseline"
  PYTHONPATH=build/bench/python "$python" bench/python_bench.py build/bench/bin/mdacout_python_baseline
else
  echo "python_bench: not run (this build has no Python extension)"
fi
