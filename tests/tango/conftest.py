"""veltra-tango against veltra-sim: each test starts the simulators it needs and a server
with a file database naming its devices, listening on the loopback interface on a free
port; clients reach the devices without a database server (#dbase=no)."""
import os
import signal
import socket
import subprocess
import sys
import time

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from sim_process import SimProcess, unescape  # noqa: E402

import tango  # noqa: E402


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def resource_file(path, instance, lines, axes, read_only=False):
    """A file database: `lines` maps a line device to its properties, `axes` an axis
    device to (line device, axis number)."""
    out = ['veltra-tango/%s/DEVICE/VeltraLine: %s' % (instance, ", ".join('"%s"' % d for d in lines))]
    if axes:
        out.append('veltra-tango/%s/DEVICE/VeltraAxis: %s' % (instance, ", ".join('"%s"' % d for d in axes)))
    for device, props in lines.items():
        for name, value in props.items():
            out.append('%s->%s: "%s"' % (device, name, value))
        if read_only:
            out.append("%s->ReadOnly: true" % device)
    for device, (line, axis) in axes.items():
        out.append('%s->Line: "%s"' % (device, line))
        out.append("%s->Axis: %d" % (device, axis))
    path.write_text("\n".join(out) + "\n")


class Server:
    def __init__(self, program, tmp, lines, axes, read_only=False, listen=None):
        self.port = free_port()
        self.resources = tmp / "server.db"
        resource_file(self.resources, "test", lines, axes, read_only)
        # Its output goes to a file: a pipe that nobody reads would stop the server once full.
        self.output = tmp / ("server%d.out" % self.port)
        with open(self.output, "w") as out:
            self.proc = subprocess.Popen(
                [program, "test", "-file=%s" % self.resources] +
                (listen if listen is not None else ["-ORBendPoint", "giop:tcp:127.0.0.1:%d" % self.port]),
                stdout=out, stderr=subprocess.STDOUT)
        if not wait_for(lambda: "Ready to accept request" in self.output.read_text() or self.proc.poll() is not None,
                        timeout=20) or self.proc.poll() is not None:
            raise RuntimeError("veltra-tango did not start: " + self.output.read_text())
        self.proxies = []

    def device(self, name):
        proxy = tango.DeviceProxy("tango://127.0.0.1:%d/%s#dbase=no" % (self.port, name))
        proxy.set_timeout_millis(15000)
        self.proxies.append(proxy)
        return proxy

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGINT)
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def received_while(sim, seconds):
    """What the simulator received during the next `seconds`, read from its log as it
    grows (a line polled without pause never falls quiet for SimProcess.received)."""
    def size():
        with open(sim.log, "rb") as f:
            data = f.read()
        return data.rfind(b"\n") + 1  # whole log lines only
    start = size()
    time.sleep(seconds)
    end = size()
    got = b""
    with open(sim.log, "rb") as f:
        f.seek(start)
        for line in f.read(end - start).decode().splitlines():
            parts = line.lstrip().split(" ", 2)
            if len(parts) == 3 and parts[1] == "<":
                got += unescape(parts[2])
    return got


def wait_for(condition, timeout=10.0, every=0.05):
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(every)


@pytest.fixture
def start_sim(tmp_path):
    started = []

    def start(axes="1", faults=(), pacing=False, where=None):
        if where is None:
            where = tmp_path / ("sim%d" % len(started))
        where.mkdir(exist_ok=True)
        sim = SimProcess(os.environ["VELTRA_SIM"], str(where), axes, faults, pacing)
        started.append(sim)
        return sim

    yield start
    for sim in started:
        sim.stop()


@pytest.fixture
def start_server(tmp_path):
    started = []

    def start(lines, axes, read_only=False, listen=None):
        server = Server(os.environ["VELTRA_TANGO"], tmp_path, lines, axes, read_only, listen)
        started.append(server)
        return server

    yield start
    for server in started:
        server.stop()


@pytest.fixture
def one_line(start_sim, start_server):
    """A simulator with axes 1 and 2, a line device searching 1 to 4, an axis device for
    each axis; the axes are ON once the first poll came."""
    sim = start_sim(axes="1-2")
    # Two polls a second leave the line quiet long enough between them for the log of what
    # the simulator received to settle (SimProcess.received).
    server = start_server({"veltra/line/1": {"Port": sim.link, "Search": "network4", "Preset": "default",
                                             "PollRate": 2}},
                          {"veltra/axis/1": ("veltra/line/1", 1), "veltra/axis/2": ("veltra/line/1", 2)})
    axis = server.device("veltra/axis/1")
    assert wait_for(lambda: axis.state() == tango.DevState.ON), axis.status()
    return sim, server, axis
