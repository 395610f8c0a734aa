#!/usr/bin/env python3
"""veltra-tango on a paced simulator (9600 baud) with 4 axes polled at 4 Hz:

- event latency: from the poll's record of an axis (position, following error and status
  read) to a subscribed client's callback (the event carries the record's time stamp),
  while the 4 axes move; median <= 5 ms;
- the server's CPU while it polls (user + system time over the run): <= 1 % of a core;
- a client's read of Position (served from the poll) against the driver's own TP round
  trip on the same line: <= 0.1.

    bench_tango.py BUILD_DIR [SECONDS]
"""
import os
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

build = os.path.abspath(sys.argv[1])
seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "support"))
from sim_process import SimProcess  # noqa: E402

import tango  # noqa: E402

server_program = os.path.join(build, "bin", "veltra-tango")
if not os.path.exists(server_program):
    print("veltra-tango: not built (libtango-dev missing)")
    sys.exit(0)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


with tempfile.TemporaryDirectory() as tmp:
    sim = SimProcess(os.path.join(build, "bin", "veltra-sim"), tmp, axes="1-4", pacing=True)
    db = os.path.join(tmp, "bench.db")
    axes = ["bench/veltra/axis%d" % n for n in range(1, 5)]
    with open(db, "w") as f:
        f.write('veltra-tango/bench/DEVICE/VeltraLine: "bench/veltra/line"\n')
        f.write("veltra-tango/bench/DEVICE/VeltraAxis: %s\n" % ", ".join('"%s"' % a for a in axes))
        f.write('bench/veltra/line->Port: "%s"\nbench/veltra/line->Search: network4\n' % sim.link)
        f.write("bench/veltra/line->Preset: default\nbench/veltra/line->PollRate: 4\n")
        for n, a in enumerate(axes, 1):
            f.write('%s->Line: "bench/veltra/line"\n%s->Axis: %d\n' % (a, a, n))
    port = free_port()
    out = open(os.path.join(tmp, "server.out"), "w")
    server = subprocess.Popen([server_program, "bench", "-file=" + db, "--listen", "127.0.0.1:%d" % port],
                              stdout=out, stderr=subprocess.STDOUT)
    try:
        proxies = [tango.DeviceProxy("tango://127.0.0.1:%d/%s#dbase=no" % (port, a)) for a in axes]
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            try:
                if all(p.state() == tango.DevState.ON for p in proxies):
                    break
            except tango.DevFailed:
                pass
            time.sleep(0.1)
        latencies = []

        def arrived(event):
            if not event.err:
                latencies.append(time.time() - event.attr_value.time.totime())

        for p in proxies:
            p.subscribe_event("Position", tango.EventType.CHANGE_EVENT, arrived)
            p.Velocity = 2000
            p.MoveRelative(1000000)  # slow moves, so that every poll changes the positions
        time.sleep(1.0)
        latencies.clear()
        cpu_before, wall_before = cpu_seconds(server.pid), time.monotonic()
        time.sleep(seconds)
        cpu = (cpu_seconds(server.pid) - cpu_before) / (time.monotonic() - wall_before)
        got = list(latencies)
        for p in proxies:
            p.Stop()

        # Reads of Position, then the driver's TP round trip on the same line with the
        # server stopped (the port is the server's while it runs).
        reader = proxies[0]
        count = 200
        started = time.perf_counter()
        for _ in range(count):
            reader.Position
        read_s = (time.perf_counter() - started) / count
    finally:
        server.send_signal(signal.SIGINT)
        try:
            server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()
    try:
        tp = subprocess.run([os.path.join(build, "bin", "bench_driver_tp"), sim.link, "50"], capture_output=True,
                            text=True, check=True)
        driver_s = float(tp.stdout)
    finally:
        sim.stop()

median = statistics.median(got) * 1e3 if got else float("nan")
print("veltra-tango, 4 axes at 4 Hz on a paced line:")
print("  event latency, poll to client   median %.2f ms, 95th %.2f ms over %d events (target median <= 5 ms) %s"
      % (median, statistics.quantiles(got, n=20)[-1] * 1e3 if len(got) > 20 else float("nan"), len(got),
         "ok" if median <= 5 else "OVER"))
print("  Position events per axis        %.2f a second (TP, TF and TS of 4 axes take about 330 ms of a paced line)"
      % (len(got) / 4 / seconds))
print("  server CPU while polling        %.2f %% of a core (target <= 1 %%) %s"
      % (cpu * 100, "ok" if cpu <= 0.01 else "OVER"))
ratio = read_s / driver_s
print("  Position read %.3f ms, driver TP round trip %.3f ms: ratio %.3f (target <= 0.1) %s"
      % (read_s * 1e3, driver_s * 1e3, ratio, "ok" if ratio <= 0.1 else "OVER"))
# Debian's PyTango (9.3) can crash while the interpreter tears down its event consumer
# (and in unsubscribe_event): the figures are out, so the process ends here at once.
sys.stdout.flush()
os._exit(0)
