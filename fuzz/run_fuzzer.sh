#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# run_fuzzer.sh FUZZER INPUTS WORK SECONDS RUNS
#
# With SECONDS > 0: fuzzes for at most SECONDS and RUNS inputs, starting from the corpus
# in INPUTS and writing the inputs it finds to a fresh WORK/corpus (INPUTS is never
# written to). With SECONDS = 0: runs every file of INPUTS once and stops.
# Exits non-zero on a crash, a leak, a hang or an oversized allocation; the input that
# caused it is saved under WORK/ as crash-*, leak-*, timeout-* or oom-*: copy it into
# fuzz/regressions/<target>/ once it is fixed.
set -euo pipefail
fuzzer=$1 inputs=$2 work=$3 seconds=$4 runs=$5

rm -rf "$work"
mkdir -p "$work/corpus"
# A single input may take a few seconds under the sanitizers; none may ask for more than
# a few dozen megabytes at once, whatever size it claims.
common=(-timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=64 -artifact_prefix="$work/"
        -print_final_stats=1)

if [ "$seconds" -eq 0 ]; then
  shopt -s nullglob
  files=("$inputs"/*)
  if [ ${#files[@]} -eq 0 ]; then
    echo "no saved inputs in $inputs"
    exit 0
  fi
  exec "$fuzzer" "${common[@]}" "${files[@]}"
fi
exec "$fuzzer" "${common[@]}" -max_total_time="$seconds" -runs="$runs" "$work/corpus" "$inputs"
