#!/usr/bin/env bash
# Runs one Windows test program under Wine. Files are created private
# (umask 077): Wine keeps a file's access list in the host's mode bits, so
# that a settings file a test writes is private as on Windows once its
# owner alone may read it.
set -euo pipefail
umask 077
exec "${PELMORA_WINE:-wine}" "$@"
