# Sourced by the test scripts that run Windows programs, once $wine (the
# wine program) is set: `wine PROGRAM ARGS...` runs one, and `fail` notes a
# failure that `exit $failed` reports at the end.
# shellcheck shell=bash

# Through wine-run.sh, as every test in the prefix: the first to run starts
# its server, whose file mask then holds for all.
wine() { PELMORA_WINE=$wine bash "$(dirname "${BASH_SOURCE[0]}")/wine-run.sh" "$@"; }

failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}
