#!/bin/sh
# Runs every case of linear_solver_benchmark in its own process, so that each peak RSS (VmHWM)
# belongs to that case alone. Usage: linear_solver_run_all.sh <benchmark binary> [case regex]
binary="$1"
pattern="${2:-.}"
"$binary" --benchmark_list_tests | grep -E "$pattern" | while read -r name; do
  "$binary" --benchmark_filter="^$(printf '%s' "$name" | sed 's/[][().*+?^$|\\]/\\&/g')\$" 2>&1 |
    grep -E "^(BM_|Extra)"
done
