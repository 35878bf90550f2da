# shellcheck shell=bash
# The common start of the project's scripts, sourced first thing:
#
#   suite=linux32        # the suites only: the name their last line gives
#   source "$(dirname "$0")/lib/suite.sh"
#
# Goes to the project's top folder and sets
#   source_dir  that folder;
#   jobs        parallel jobs for builds and tests: MDACOUT_JOBS, else the
#               number of cores; exported as MDACOUT_JOBS, so that a script
#               run from this one uses as many;
# brings in ensure_packages (ensure-packages.sh), and gives the suites
#   passed, failed MESSAGE, skipped REASON: the one last line
#   "SUITE <suite>: passed|FAILED|skipped (<reason>)", exit 0, 1 or 77;
#   absolute_build VARIABLE DEFAULT: the build folder that VARIABLE names
#   (relative to the top folder), else DEFAULT.

cd "$(dirname "${BASH_SOURCE[0]}")/../.." || exit 1
source_dir=$PWD
jobs=${MDACOUT_JOBS:-$(nproc 2>/dev/null || echo 2)}
export MDACOUT_JOBS=$jobs
suite=${suite:-}

# shellcheck source=ensure-packages.sh
source "$source_dir/scripts/lib/ensure-packages.sh"

passed() { echo "SUITE $suite: passed"; exit 0; }
failed() { echo "$suite: $*" >&2; echo "SUITE $suite: FAILED"; exit 1; }
skipped() { echo "SUITE $suite: skipped ($*)"; exit 77; }

absolute_build() {
  local chosen=${!1:-$2}
  case $chosen in /*) ;; *) chosen=$source_dir/$chosen ;; esac
  echo "$chosen"
}
