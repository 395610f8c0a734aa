#!/usr/bin/env python3
"""Axis.command("TP") from Python against the driver's own TP round trip, both on the
same paced simulator (9600 baud) in the same run, in alternating rounds so that a busy
machine weighs on both alike. Prints the mean of each and their ratio (target <= 1.05).

    bench_python.py BUILD_DIR [ROUNDS] [COUNT]
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

build = os.path.abspath(sys.argv[1])
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
count = int(sys.argv[3]) if len(sys.argv) > 3 else 50
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(build, "python"))
sys.path.insert(0, os.path.join(here, "..", "tests", "support"))
import veltra  # noqa: E402
from sim_process import SimProcess  # noqa: E402

driver_tp = os.path.join(build, "bin", "bench_driver_tp")
with tempfile.TemporaryDirectory() as tmp:
    sim = SimProcess(os.path.join(build, "bin", "veltra-sim"), tmp, axes="1", pacing=True)
    try:
        with veltra.open(sim.link) as line:
            line.scan()  # echo off, as the program leaves the controller
        python_means, driver_means = [], []
        for _ in range(rounds):
            with veltra.open(sim.link) as line:
                axis = line.axis(1)
                axis.command("TP")  # the selection goes out once, before the timed calls
                started = time.perf_counter()
                for _ in range(count):
                    axis.command("TP")
                python_means.append((time.perf_counter() - started) / count)
            out = subprocess.run([driver_tp, sim.link, str(count)], capture_output=True, text=True, check=True)
            driver_means.append(float(out.stdout))
    finally:
        sim.stop()

python_tp, driver = statistics.median(python_means), statistics.median(driver_means)
print("Axis.command(\"TP\") from Python   %.3f ms (median of %d rounds of %d)" % (python_tp * 1e3, rounds, count))
print("driver TP round trip             %.3f ms" % (driver * 1e3))
ratio = python_tp / driver
print("ratio %.3f (target <= 1.05) %s" % (ratio, "ok" if ratio <= 1.05 else "OVER"))
