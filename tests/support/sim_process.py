"""veltra-sim as a process for end-to-end tests in Python (veltractl's and the Python
module's): the simulator on its own pty, with a log of every byte it received."""
import os
import re
import signal
import subprocess
import time


def unescape(text):
    out = bytearray()
    i = 0
    while i < len(text):
        c = text[i]
        if c == "\\":
            nxt = text[i + 1]
            if nxt == "r":
                out += b"\r"
            elif nxt == "n":
                out += b"\n"
            elif nxt == "\\":
                out += b"\\"
            elif nxt == "x":
                out.append(int(text[i + 2:i + 4], 16))
                i += 2
            i += 2
            continue
        out += c.encode()
        i += 1
    return bytes(out)


class SimProcess:
    """veltra-sim on its own pty, with a log of every byte it received."""

    def __init__(self, program, tmp, axes="1", faults=(), pacing=False):
        self.link = os.path.join(tmp, "COM1")
        self.log = os.path.join(tmp, "sim.log")
        self.memory = os.path.join(tmp, "sim.memory")
        args = [program, "--link", self.link, "--axes", axes, "--log", self.log, "--memory", self.memory]
        if not pacing:
            args.append("--no-pacing")
        for f in faults:
            args += ["--fault", f]
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline().strip()
        if line != self.link:
            raise RuntimeError("veltra-sim did not start: %r" % line)
        notes = self.proc.stderr.readline()
        self.slave = re.search(r" on (\S+?),?(\s|$)", notes).group(1)

    def received(self, since=0):
        """The bytes received after the first `since`, once the log has settled: no new
        entry for 150 ms, or 5 s at most on a line that a client keeps busy (a device
        server's poll may never leave it quiet for that long)."""
        size, settled = -1, 0
        deadline = time.monotonic() + 5
        while settled < 3 and time.monotonic() < deadline:
            time.sleep(0.05)
            now = os.path.getsize(self.log)
            settled = settled + 1 if now == size else 0
            size = now
        got = b""
        with open(self.log) as f:
            for line in f:
                parts = line.rstrip("\n").lstrip().split(" ", 2)
                if len(parts) == 3 and parts[1] == "<":
                    got += unescape(parts[2])
        return got[since:]

    def stored_macros(self, axis):
        """The macros of `axis` in the permanent memory, as its last UD stored them."""
        macros, current = {}, None
        if not os.path.exists(self.memory):
            return None
        with open(self.memory) as f:
            for line in f:
                parts = line.rstrip("\n").split(" ", 2)
                if parts[0] == "axis":
                    current = int(parts[1])
                elif parts[0] == "macro" and current == axis:
                    macros[int(parts[1])] = unescape(parts[2] if len(parts) > 2 else "").decode("latin-1")
        return macros

    def stored_macros_when_settled(self, axis, expected, timeout=5.0):
        """stored_macros(axis), waited for until it is `expected` or `timeout` passes: a UD
        has no reply, so the simulator may take it only after the sender has finished."""
        deadline = time.monotonic() + timeout
        stored = self.stored_macros(axis)
        while stored != expected and time.monotonic() < deadline:
            time.sleep(0.05)
            stored = self.stored_macros(axis)
        return stored

    def mark(self):
        return len(self.received())

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGINT)
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
