"""veltra-sim's options: --help, bad options (exit 2), --axes, --fault and a
default link under the runtime folder. Arguments: the program, and the simulator's
README, whose table of faults --help must list in full."""
import os
import re
import signal
import subprocess
import sys
import tempfile

import serial

SIM = sys.argv[1]
README = sys.argv[2]


def fail(msg):
    print("FAIL: " + msg, file=sys.stderr)
    sys.exit(1)


def run(args, env=None):
    return subprocess.run([SIM] + args, capture_output=True, text=True, timeout=10, env=env)


def check_usage():
    r = run(["--help"])
    if r.returncode != 0 or "--axes" not in r.stdout or "--fault" not in r.stdout:
        fail("--help: %d %r" % (r.returncode, r.stdout))
    bad = [["--bogus"], ["--axes"], ["--axes", "0"], ["--axes", "17"], ["--axes", "1,x"],
           ["--axes", "3-1"], ["--fault", "nonsense"], ["--fault", "silent:99"],
           ["--no-pacing=1"], ["extra"]]
    for args in bad:
        r = run(args)
        if r.returncode != 2 or "veltra-sim:" not in r.stderr:
            fail("%r gave %d, stderr %r" % (args, r.returncode, r.stderr))


def documented_faults():
    """The names in the first column of the README's table under "## Faults"."""
    with open(README) as f:
        section = f.read().split("\n## Faults\n", 1)[1].split("\n## ", 1)[0]
    names = []
    for row in section.splitlines():
        if row.startswith("| `"):
            names += re.findall(r"`([a-z-]+)`", row.split("|")[1])
    return names


def check_fault_names():
    """--help lists every fault the README documents, and nothing else, each with what
    it does; every name it lists is one that --fault takes."""
    documented = documented_faults()
    if not documented:
        fail("no fault table in the README")
    text = run(["--help"]).stdout
    listed = re.search(r"NAME is one of these.*?\n(.*?)\n  --", text, re.S)
    if not listed:
        fail("--help has no list of faults: %r" % text)
    rows = re.findall(r"^    ([a-z-]+)( +\S.*)?$", listed.group(1), re.M)
    listed = [name for name, _ in rows]
    if sorted(listed) != sorted(documented):
        fail("--help lists %r, the README documents %r" % (listed, documented))
    if any(not what.strip() for _, what in rows):
        fail("a fault without its effect in --help: %r" % rows)
    for name in listed:
        # An axis out of range is refused after the name was taken, before any pty is made.
        r = run(["--fault", name + ":99"])
        if r.returncode != 2 or "bad axis" not in r.stderr:
            fail("--fault %s not taken: %r" % (name, r.stderr))


class Sim:
    def __init__(self, args, env=None):
        self.proc = subprocess.Popen([SIM] + args, stdout=subprocess.PIPE, text=True, env=env)
        self.link = self.proc.stdout.readline().strip()

    def stop(self):
        self.proc.send_signal(signal.SIGINT)
        if self.proc.wait(timeout=10) != 0:
            fail("exit code after SIGINT")
        if os.path.lexists(self.link):
            fail("link left behind: " + self.link)


def answers(port, axis):
    port.reset_input_buffer()
    port.write(b"\x01" + b"0123456789ABCDEF"[axis - 1:axis] + b"EF\r")
    port.read(3)
    port.reset_input_buffer()
    port.write(b"TB\r")
    return port.read(9)


def check_axes_and_faults():
    with tempfile.TemporaryDirectory() as tmp:
        env = dict(os.environ, XDG_RUNTIME_DIR=tmp)
        sim = Sim(["--axes", "2,5-6", "--no-pacing", "--fault", "empty-tb:6"], env)
        expected = os.path.join(tmp, "veltra-sim", "COM1")
        if sim.link != expected:
            fail("default link %r, expected %r" % (sim.link, expected))
        if os.stat(os.path.dirname(expected)).st_mode & 0o777 != 0o700:
            fail("the link's folder is not 0700")
        port = serial.Serial(sim.link, 9600, timeout=0.3)
        for axis, reply in [(1, b""), (2, b"B:0002\r\n\x03"), (3, b""), (5, b"B:0005\r\n\x03"),
                            (6, b"\r\n\x03")]:
            got = answers(port, axis)
            if got != reply:
                fail("axis %d answered %r, expected %r" % (axis, got, reply))
        port.close()
        sim.stop()


def check_log_memory_and_vanish():
    with tempfile.TemporaryDirectory() as tmp:
        memory = os.path.join(tmp, "memory")
        log = os.path.join(tmp, "log")
        with open(memory, "wb") as f:
            f.write(b"\x00\xff not a memory file")
        link = os.path.join(tmp, "COM1")
        proc = subprocess.Popen([SIM, "--link", link, "--no-pacing", "--memory", memory,
                                 "--log", log, "--fault", "vanish"],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        if proc.stdout.readline().strip() != link:
            fail("link not printed")
        port = serial.Serial(link, 9600, timeout=0.5)
        port.write(b"\x010TB\r")  # the line vanishes at this command line
        try:
            port.read(16)
        except serial.SerialException:
            pass  # pyserial reports the hang-up as an error
        try:
            code = proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            proc.kill()
            fail("veltra-sim did not end when its line vanished")
        err = proc.stderr.read()
        if code != 0 or "memory file ignored" not in err or "vanished" not in err:
            fail("after vanishing: code %d, stderr %r" % (code, err))
        if os.path.lexists(link):
            fail("link left behind after the line vanished")
        with open(log) as f:
            text = f.read()
        if "< \\x010TB\\r" not in text or " > TB\\r" not in text:
            fail("log does not show the exchange: %r" % text)


check_usage()
check_fault_names()
check_axes_and_faults()
check_log_memory_and_vanish()
print("ok")
