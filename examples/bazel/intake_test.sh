#!/usr/bin/env bash
# Runs the intake executable from the runfiles, with the vesk beside it. The
# sharding variables and the result files come from Bazel's environment.
set -euo pipefail
here="${TEST_SRCDIR}/${TEST_WORKSPACE}/bin"
export VESK_BIN_EXE_vesk="${here}/vesk"
exec "${here}/new_alarm_intake" --test-threads 1
