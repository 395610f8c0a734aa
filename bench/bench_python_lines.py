#!/usr/bin/env python3
"""A verified push of 32 macros to 4 lines at once from one Python process, one thread a
line, against the longest of the same push made to each line alone. Each line is its own
paced simulator (9600 baud). Lines share nothing, and the module lets go of the GIL while
a line works, so four pushes in parallel should take as long as the slowest one alone
(target <= 1.10).

    bench_python_lines.py BUILD_DIR [LINES]
"""
import os
import sys
import tempfile
import threading
import time

build = os.path.abspath(sys.argv[1])
count = int(sys.argv[2]) if len(sys.argv) > 2 else 4
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(build, "python"))
sys.path.insert(0, os.path.join(here, "..", "tests", "support"))
import veltra  # noqa: E402
from sim_process import SimProcess  # noqa: E402

MACROS = {n: "MR%d" % (100 * n) for n in range(32)}


def push(link):
    """One verified push with the clear first, on a line of its own; its wall time."""
    with veltra.open(link) as line:
        axis = line.axis(1)
        axis.command("TP")  # the echo checked and the line addressed before the clock starts
        started = time.perf_counter()
        axis.macros.push(MACROS, clear=True, verify=True)
        return time.perf_counter() - started


with tempfile.TemporaryDirectory() as tmp:
    sims = []
    try:
        for n in range(count):
            folder = os.path.join(tmp, "line%d" % n)
            os.mkdir(folder)
            sims.append(SimProcess(os.path.join(build, "bin", "veltra-sim"), folder, axes="1", pacing=True))
        alone = [push(sim.link) for sim in sims]
        results, errors = [None] * count, []

        def run(i):
            try:
                results[i] = push(sims[i].link)
            except Exception as why:  # reported below; the benchmark fails
                errors.append("line %d: %r" % (i, why))

        threads = [threading.Thread(target=run, args=(i,)) for i in range(count)]
        started = time.perf_counter()
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        together = time.perf_counter() - started
    finally:
        for sim in sims:
            sim.stop()

if errors:
    sys.exit("bench_python_lines: " + "; ".join(errors))
longest = max(alone)
print("push of 32 verified, each line alone: %s s" % ", ".join("%.2f" % a for a in alone))
print("push of 32 verified to %d lines in %d threads: %.2f s (each %s s)" %
      (count, count, together, ", ".join("%.2f" % r for r in results)))
ratio = together / longest
print("ratio %.3f (target <= 1.10) %s" % (ratio, "ok" if ratio <= 1.10 else "OVER"))
