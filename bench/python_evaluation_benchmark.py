#!/usr/bin/env python3
"""Evaluation of 1,000,000 points from Python against the same from C++.

Usage (after building the module and python_evaluation_benchmark):
    PYTHONPATH=build/release/python bench/python_evaluation_benchmark.py [build/release]

Computes the field of python_evaluation_benchmark.cpp (same data, same points), times
ScalarField3D.values() on the (1000000, 3) array (best of 7 calls, conversion of the array
included), runs the C++ benchmark (best of 7 repetitions) and prints both times and their ratio.
"""

import json
import math
import os
import subprocess
import sys
import time

import numpy as np

import velta


def recurrence_points(count):
    n = np.arange(count, dtype=np.float64)[:, None]
    return np.fmod(n * np.array([0.6180339887498949, 0.7548776662466927, 0.5698402909980532]), 1.0)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join("build", "release")
    data = recurrence_points(501)
    constraints = velta.Constraints3D()
    constraints.add_value_points(data, data[:, 2] + 0.1 * np.sin(2.0 * math.pi * data[:, 0]))
    field = velta.compute_scalar_field([[0, 0, 0], [1, 1, 1]], constraints, max_steps=2)
    points = recurrence_points(1_000_000)
    times = []
    for _ in range(7):
        start = time.perf_counter()
        values = field.values(points)
        times.append(time.perf_counter() - start)
    python_ms = min(times) * 1e3
    print(f"python: {python_ms:.1f} ms for {len(values)} points "
          f"({np.isnan(values).sum()} NaN)")

    program = os.path.join(build, "bench", "python_evaluation_benchmark")
    output = subprocess.run([program, "--benchmark_format=json", "--benchmark_repetitions=7",
                             "--benchmark_min_time=0"],
                            check=True, capture_output=True, text=True).stdout
    # The best repetition, as for Python: the machine's load only ever adds time.
    cpp_ms = min(b["real_time"] for b in json.loads(output)["benchmarks"]
                 if b.get("run_type") == "iteration")
    print(f"c++:    {cpp_ms:.1f} ms")
    print(f"ratio python / c++: {python_ms / cpp_ms:.2f}")


if __name__ == "__main__":
    main()
