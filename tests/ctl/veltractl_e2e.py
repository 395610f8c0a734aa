"""veltractl end to end: the real program as a process, over a real pty, against the
controller simulator program (veltra-sim). One group of cases per run:

    veltractl_e2e.py VELTRACTL VELTRA_SIM GROUP [MANPAGE]

Every case checks what a script sees: standard output, the exit status, the messages
on standard error, and what the simulator received (its --log)."""
import fcntl
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from sim_process import SimProcess  # noqa: E402

CTL, SIM, GROUP = sys.argv[1], sys.argv[2], sys.argv[3]
MAN = sys.argv[4] if len(sys.argv) > 4 else ""

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL: " + what, file=sys.stderr)


class Result:
    def __init__(self, proc, seconds):
        self.code = proc.returncode
        self.out = proc.stdout
        self.err = proc.stderr
        self.seconds = seconds

    def __repr__(self):
        return "exit %d, stdout %r, stderr %r" % (self.code, self.out, self.err)


def ctl(args, env=None, timeout=60):
    started = time.monotonic()
    proc = subprocess.run([CTL] + args, capture_output=True, text=True, timeout=timeout, env=env)
    return Result(proc, time.monotonic() - started)


def Sim(tmp, axes="1", faults=(), pacing=False):
    return SimProcess(SIM, tmp, axes, faults, pacing)


def on(sim, *args):
    return ["--port", sim.link] + list(args)


def probe(address, answers):
    return b"\x01" + address + b"TB\r" + (b"EF\r" if answers else b"")


TARSIS = b"DP50,DI20,DD300\rDL2000\rDH\rBF,MN\rSV150000\rSA1350000\r"

MACROS = {0: "MN", 1: "MR1000,WS", 7: "MA-2500", 12: "SV6000,SA150000"}


def macro_file(path, macros):
    with open(path, "wb") as f:
        f.write(b"// Veltra Macro File, created 01/02/2024  Time:10:00:00\r\n")
        for n, text in sorted(macros.items()):
            f.write(("[MC%02d] %s\r\n" % (n, text)).encode())


# --- groups ----------------------------------------------------------------------------

def group_usage():
    r = ctl(["--help"])
    check(r.code == 0 and "Exit status" in r.out and "dialout" not in r.err, "--help: %r" % r)
    for sub in (["scan"], ["send"], ["watch"], ["macros", "push"], ["macros", "diff"], ["macros", "pull"], ["ports"]):
        r = ctl(sub + ["--help"])
        check(r.code == 0 and "Usage" in r.out, "%s --help: %r" % (sub, r))
    r = ctl(["--version"])
    check(r.code == 0 and re.fullmatch(r"veltractl \d+\.\d+\n", r.out) is not None, "--version: %r" % r)
    for bad in ([], ["bogus"], ["send"], ["watch", "--rate", "0"], ["watch", "--csv", "--json"],
                ["scan", "--network", "5"], ["macros"], ["--axis", "17", "send", "TP"],
                ["--port", "ttyS0", "send", "TP"], ["--port", "tcp://nohost", "send", "TP"],
                ["scan", "--preset", "fast"], ["--axis", "2", "scan", "--network", "4"],
                ["macros", "push", "/nonexistent.vmf"], ["macros", "diff", "/nonexistent.vmf"],
                # Axes are 1 to 16, alone, in ranges that go upwards, or all.
                ["--axis", "0", "send", "TP"], ["--axis", "3-1", "send", "TP"], ["--axis", "1,", "send", "TP"],
                ["--axis", "1-17", "send", "TP"], ["--axis", "two", "send", "TP"], ["--axis", "", "send", "TP"],
                # What takes one axis, and what a set needs.
                ["--axis", "all", "scan"], ["--axis", "1,2", "macros", "pull", "a.vmf"],
                ["--axis", "1,2", "macros", "pull", "-"], ["--axis", "all", "macros", "push", "--dry-run", "a.vmf"],
                ["--timeout", "0", "send", "TP"], ["--wait-port", "-1", "send", "TP"], ["-q", "-v", "send", "TP"],
                ["wait", "--max-time", "-1"]):
        r = ctl(bad)
        check(r.code == 2 and r.out == "" and "veltractl" in r.err, "%r should be a usage error: %r" % (bad, r))

    env = dict(os.environ, VELTRA_COM2="/dev/ttyUSB7", VELTRA_COM5="rfc2217://box.example:4001")
    r = ctl(["ports"], env=env)
    want = "COM1 %s\nCOM2 /dev/ttyUSB7\nCOM3 %s\nCOM4 %s\nCOM5 rfc2217://box.example:4001\nCOM6 %s\n" % (
        os.environ.get("VELTRA_COM1", "/dev/ttyS0"), os.environ.get("VELTRA_COM3", "/dev/ttyS2"),
        os.environ.get("VELTRA_COM4", "/dev/ttyS3"), os.environ.get("VELTRA_COM6", "/dev/ttyS5"))
    check(r.code == 0 and r.out == want, "ports: %r" % r)
    r = ctl(["ports", "--json"], env=env)
    check(r.code == 0 and json.loads(r.out)[1] == {"port": "COM2", "target": "/dev/ttyUSB7"}, "ports --json: %r" % r)

    r = ctl(["--axis", "0", "send", "--json", "TP"])
    got = json.loads(r.out) if r.out.startswith("{") else {}
    check(r.code == 2 and got.get("status") == 2 and "--axis 0" in got.get("cause", ""), "a JSON usage error: %r" % r)
    r = ctl(["--help"])
    check("Excludes" not in r.out and "Needs" not in r.out, "CLI11's cross-references in --help: %r" % r.out)

    if MAN:
        with open(MAN) as f:
            page = f.read()
        check(".TH VELTRACTL" in page and "Exit status" in page and "macros" in page, "manual page lacks its parts")
        check("Excludes" not in page, "CLI11's \"Excludes:\" in the manual page")
        # Every subcommand with its options, and the examples as a list.
        for sub, option in (("scan", "network"), ("send", "straight"), ("watch", "rate"), ("stop", "json"),
                            ("wait", "max\\-time"), ("macros pull", "json"), ("macros push", "dry\\-run"),
                            ("macros diff", "json"), ("ports", "json")):
            entry = re.search(r"^\\fBveltractl %s\\fR.*?(?=^\\fBveltractl |\Z)" % sub, page,
                              re.M | re.S)
            check(entry is not None and ("\\-\\-" + option) in entry.group(0),
                  "manual page: %s without --%s" % (sub, option))
        examples = page.split(".SH EXAMPLES", 1)[-1].split(".SH", 1)[0]
        check(examples.count(".IP \\(bu") >= 5, "manual page: the examples are no list: %r" % examples)


def group_deps():
    out = subprocess.run(["readelf", "-d", CTL], capture_output=True, text=True, check=True).stdout
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[(.+?)\]", out)
    check(needed != [], "no NEEDED entries read: %r" % out)
    check(not [n for n in needed if n.startswith("libQt") or "GL" in n], "veltractl links window libraries: %r" % needed)


def group_scan(tmp):
    sim = Sim(tmp, axes="2,4")
    try:
        r = ctl(on(sim, "scan", "--network", "4", "--preset", "tarsis"))
        check(r.code == 0 and r.out == "2 B:0002\n4 B:0004\n", "network scan: %r" % r)
        # START's bytes: highest axis first, the preset into each one found at once, then
        # the lowest found selected.
        want = (probe(b"3", True) + TARSIS + probe(b"2", False) + probe(b"1", True) + TARSIS + probe(b"0", False)
                + b"\x01\x31")
        got = sim.received()
        check(got == want, "network scan sent %r, expected %r" % (got, want))

        mark = sim.mark()
        r = ctl(on(sim, "--axis", "4", "scan", "--json"))
        check(r.code == 0 and json.loads(r.out) == [{"axis": 4, "answer": "B:0004"}], "single-axis scan: %r" % r)
        got = sim.received(mark)
        check(got == probe(b"3", True), "single-axis scan sent %r" % got)

        r = ctl(on(sim, "--axis", "3", "scan"))
        check(r.code == 1 and r.out == "" and "no Veltra controller found" in r.err, "scan of an empty axis: %r" % r)
    finally:
        sim.stop()


def group_send(tmp):
    sim = Sim(tmp, axes="1,3")
    try:
        # Echo is on at power-up; its echo of "EF" would come in front of the next reply.
        r = ctl(on(sim, "--axis", "3", "send", "EF"))
        check(r.code == 0 and r.out == "EF, done.\n", "send EF: %r" % r)
        mark = sim.mark()
        r = ctl(on(sim, "--axis", "3", "send", "sv6000", "MR1000", "TP"))
        check(r.code == 0 and r.out.splitlines()[:2] == ["SV6000, done.", "MR1000, done."]
              and re.fullmatch(r"P:\+\d{10}", r.out.splitlines()[2]) is not None, "send through the translator: %r" % r)
        got = sim.received(mark)
        check(got == b"\x01\x32SV6000\rMR1000\rTP\r", "send --axis 3 sent %r" % got)

        for refused in (["XX"], ["TP,TF"], ["MR1000", "QQ", "TP"]):
            r = ctl(on(sim, "--axis", "3", "send") + refused)
            check(r.code == 1 and "veltractl:" in r.err, "%r should be refused: %r" % (refused, r))
        r = ctl(on(sim, "--axis", "3", "send", "MR1000", "QQ", "TP"))
        check(r.out == "MR1000, done.\ncommand not found\n", "the commands after a refused one are not sent: %r" % r)

        ctl(on(sim, "--axis", "1", "send", "EF"))
        r = ctl(on(sim, "--axis", "1", "send", "--json", "EF", "TB"))
        check(r.code == 0 and json.loads(r.out) == [{"command": "EF", "reply": ["EF, done."]},
                                                   {"command": "TB", "reply": ["B:0001"]}], "send --json: %r" % r)

        # Without --axis nothing is selected: the line stays on axis 1, as the last run left it.
        mark = sim.mark()
        r = ctl(on(sim, "send", "--straight", "TB", "TP"))
        check(r.code == 0 and re.fullmatch(r"B:0001\nP:\+\d{10}\n", r.out) is not None, "straight: %r" % r)
        check(sim.received(mark) == b"TB\rTP\r", "straight sent %r" % sim.received(mark))

        # A silent axis: the reply never comes.
        started = time.monotonic()
        r = ctl(on(sim, "--axis", "2", "send", "TP"))
        check(r.code == 3 and sim.link in r.err and "timeout" in r.err, "no answer should fail the line: %r" % r)
        check(time.monotonic() - started < 10, "the time-out took %.1f s" % (time.monotonic() - started))
    finally:
        sim.stop()


def watch_times(lines):
    return [time.mktime(time.strptime(l.split()[0][:19], "%Y-%m-%dT%H:%M:%S")) + float("0" + l.split()[0][19:-1])
            for l in lines]


def group_watch(tmp):
    sim = Sim(tmp, axes="1,2")
    try:
        # START's search leaves the controllers with their echo off, ready for the poll.
        check(ctl(on(sim, "scan", "--network", "4")).code == 0, "scan before watch")
        r = ctl(on(sim, "--axis", "2", "watch", "--count", "8"))
        lines = r.out.splitlines()
        check(r.code == 0 and len(lines) == 8, "watch --count 8: %r" % r)
        check(all(re.fullmatch(r"\S+Z 2 -?\d+ -?\d+ ok", l) for l in lines), "watch lines: %r" % lines)
        times = watch_times(lines)
        mean = (times[-1] - times[0]) / 7
        check(0.2 <= mean <= 0.4, "watch at 4 Hz: %.3f s between polls" % mean)

        r = ctl(on(sim, "--axis", "2", "watch", "--count", "3", "--rate", "10", "--csv"))
        rows = r.out.splitlines()
        check(r.code == 0 and rows[0] == "time,axis,position,following_error,state" and len(rows) == 4
              and rows[1].split(",")[1:] == ["2", "0", "0", '"ok"'], "watch --csv: %r" % r)
        r = ctl(on(sim, "--axis", "2", "watch", "--count", "2", "--json"))
        objs = [json.loads(l) for l in r.out.splitlines()]
        check(r.code == 0 and len(objs) == 2 and objs[0]["axis"] == 2 and objs[0]["position"] == 0
              and objs[0]["state"] == "ok", "watch --json: %r" % r)

        # Ctrl-C ends it cleanly and gives the port back.
        proc = subprocess.Popen([CTL] + on(sim, "--axis", "2", "watch"), stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True)
        first = proc.stdout.readline()
        proc.stdout.readline()
        proc.send_signal(signal.SIGINT)
        try:
            code = proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            proc.kill()
            code = None
        check(first.endswith(" ok\n") and code == 130, "watch after SIGINT: exit %r, first line %r" % (code, first))
        r = ctl(on(sim, "--axis", "2", "send", "TP"))
        check(r.code == 0, "the port after an interrupted watch: %r" % r)

        # A failed read is a line with its state; once neither record can be read, the line failed.
        r = ctl(on(sim, "--axis", "5", "watch", "--count", "4", "--rate", "10"))
        check(r.code == 3 and r.out.splitlines()[0].endswith(" 5 - - TP read error, TF read error")
              and sim.link in r.err, "watch of a silent axis: %r" % r)
    finally:
        sim.stop()


def group_port(tmp):
    sim = Sim(tmp)
    try:
        # Another program holds the port, as the operator program does (flock).
        fd = os.open(sim.slave, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        mark = sim.mark()
        r = ctl(on(sim, "--axis", "1", "send", "TP"))
        check(r.code == 3 and r.out == "" and "in use" in r.err and sim.link in r.err and r.seconds < 2,
              "a held port: %r in %.2f s" % (r, r.seconds))
        check(sim.received(mark) == b"", "bytes sent past a held port: %r" % sim.received(mark))
        os.close(fd)
        r = ctl(on(sim, "--axis", "1", "send", "TP"))
        check(r.code == 0, "the port once free again: %r" % r)

        r = ctl(["--port", os.path.join(tmp, "nothing-here"), "send", "TP"])
        check(r.code == 3 and "no such device" in r.err, "a missing device: %r" % r)
        r = ctl(["--port", "tcp://127.0.0.1:%d" % free_port(), "send", "TP"])
        check(r.code == 3 and "network port" in r.err, "a network port nobody serves: %r" % r)

        # A device the user may not open: the message says what to do about it.
        os.chmod(sim.slave, 0o600)
        setpriv = shutil.which("setpriv")
        if os.getuid() == 0 and setpriv:
            cmd = [setpriv, "--reuid=65534", "--regid=65534", "--clear-groups", CTL]
        else:
            os.chmod(sim.slave, 0)
            cmd = [CTL]
        proc = subprocess.run(cmd + ["--port", sim.slave, "send", "TP"], capture_output=True, text=True, timeout=30)
        check(proc.returncode == 3 and "permission denied" in proc.stderr and "dialout" in proc.stderr,
              "a device without permission: %d %r" % (proc.returncode, proc.stderr))

        r = ctl(["--verbose"] + on(sim, "--axis", "1", "send", "TP"))
        check(r.code == 0 and re.search(r"^\s*\d+\.\d{6} > \\x010TP\\r$", r.err, re.M)
              and re.search(r"^\s*\d+\.\d{6} < TP\\rP:\+\d{10}\\r\\n$", r.err, re.M), "--verbose: %r" % r)
    finally:
        sim.stop()


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def group_macros(tmp):
    src = os.path.join(tmp, "set.vmf")
    macro_file(src, MACROS)
    sim = Sim(tmp, axes="1,2")
    try:
        check(ctl(on(sim, "scan", "--network", "4")).code == 0, "scan before the macros")
        r = ctl(on(sim, "--axis", "2", "macros", "push", "--clear", src))
        check(r.code == 0 and r.out == "macro file copied to Veltra\nverified: 4 macros identical\n", "push: %r" % r)
        check(b"RM\r" in sim.received() and b"MD7,MA-2500\r" in sim.received(), "push sent %r" % sim.received())

        pulled = os.path.join(tmp, "pulled.vmf")
        r = ctl(on(sim, "--axis", "2", "macros", "pull", pulled))
        check(r.code == 0 and r.out == "" and os.path.exists(pulled), "pull: %r" % r)
        check([f for f in os.listdir(tmp) if f.startswith(".pulled")] == [], "pull left a temporary file")
        r = ctl(on(sim, "--axis", "2", "macros", "diff", pulled))
        check(r.code == 0 and r.out.splitlines()[0] == "0 identical MN MN" and len(r.out.splitlines()) == 4,
              "diff after pull: %r" % r)
        r = ctl(on(sim, "--axis", "2", "macros", "pull", "-"))
        with open(pulled) as f:
            check(r.code == 0 and r.out.splitlines()[1:] == f.read().splitlines()[1:] and "[MC07] MA-2500" in r.out,
                  "pull to standard output: %r" % r)

        changed = {**MACROS, 7: "MA-2600", 20: "WS"}
        macro_file(src, changed)
        r = ctl(on(sim, "--axis", "2", "macros", "diff", "--json", src))
        got = {(d["slot"], d["state"]) for d in json.loads(r.out)}
        check(r.code == 1 and got == {(0, "identical"), (1, "identical"), (7, "different"), (12, "identical"),
                                      (20, "only-in-file")}, "diff of a changed file: %r" % r)
        # Axis 1 was never written: the other controller's macros are not these.
        r = ctl(on(sim, "--axis", "1", "macros", "diff", pulled))
        check(r.code == 1, "diff against another controller: %r" % r)
    finally:
        sim.stop()


def group_push_faults(tmp):
    src = os.path.join(tmp, "set.vmf")
    macro_file(src, MACROS)
    sim = Sim(tmp, axes="1", faults=["drop-macro"])
    try:
        check(ctl(on(sim, "scan")).code == 0, "scan before the push")
        r = ctl(on(sim, "--axis", "1", "macros", "push", "--clear", src))
        check(r.code == 1 and r.out.splitlines()[-1] == "NOT verified: slot 0 missing", "push with a macro dropped: %r" % r)
    finally:
        sim.stop()
    # The line goes at the controller's check; nothing of the file is sent.
    macro_file(src, {n: "MR%d" % (100 * n) for n in range(1, 13)})
    sim = Sim(tmp, axes="1", faults=["vanish"])
    try:
        r = ctl(on(sim, "--axis", "1", "macros", "push", src))
        check(r.code == 3 and "axis 1 did not answer" in r.err and sim.link in r.err and b"MD" not in sim.received(),
              "push while the line vanishes: %r" % r)
    finally:
        sim.stop()


def group_truth(tmp):
    """No failure is reported as success and no data is lost, fault by fault."""
    pulled = os.path.join(tmp, "keep.vmf")
    macro_file(pulled, {1: "MR1"})
    before = open(pulled, "rb").read()

    # An axis that does not answer: a line failure, and the file is left as it was.
    sim = Sim(tmp, axes="1,2", faults=["silent:2"])
    try:
        for axis in ("2", "9"):
            r = ctl(on(sim, "--axis", axis, "macros", "pull", pulled))
            check(r.code == 3 and ("axis %s did not answer" % axis) in r.err, "pull from silent axis %s: %r" % (axis, r))
            check(open(pulled, "rb").read() == before, "pull from silent axis %s changed the file" % axis)
        src = os.path.join(tmp, "set.vmf")
        macro_file(src, MACROS)
        mark = sim.mark()
        r = ctl(on(sim, "--axis", "2", "macros", "push", "--clear", src))
        check(r.code == 3 and "axis 2 did not answer" in r.err and b"RM" not in sim.received(mark),
              "push to a silent axis: %r" % r)

        # Control bytes and characters off the line: refused, nothing sent.
        mark = sim.mark()
        for args, code, said in ((["send", "TP\rMR5"], 1, "0x0D (CR)"),
                                 (["send", "--straight", "TB\x01" "1RM"], 1, "the selection byte 0x01 (SOH)"),
                                 (["send", "MR\u20ac5"], 1, "U+20AC")):
            r = ctl(on(sim, "--axis", "1") + args)
            check(r.code == code and said in r.err and r.out == "", "%r should be refused: %r" % (args, r))
        check(sim.received(mark) == b"\x01\x30" * 3, "refused commands sent %r" % sim.received(mark))
        with open(src, "wb") as f:
            f.write(b"// Veltra Macro File\r\n[MC01] MR1000\r\n[MC03] MR3000\x01" b"1RM\r\n")
        mark = sim.mark()
        r = ctl(on(sim, "--axis", "1", "macros", "push", "--clear", src))
        check(r.code == 2 and "macro 3 holds the selection byte 0x01 (SOH)" in r.err
              and sim.received(mark) == b"", "a macro file with 0x01: %r, sent %r" % (r, sim.received(mark)))

        # What the reader passes over is a warning with its line, under --quiet too;
        # --strict refuses the file before anything is sent.
        with open(src, "wb") as f:
            f.write(b"// Veltra Macro File\r\n[MC-1] MR1\r\n[MC02] MR2\r\n[MC32] MR3\r\n[MC02] MR4\r\n")
        mark = sim.mark()
        r = ctl(on(sim, "--quiet", "--axis", "1", "macros", "push", "--strict", src))
        check(r.code == 2 and "line 2: macro number -1 is below 0" in r.err and "line 4: macro 32 is over 31" in r.err
              and "line 5: macro 2 is defined again (first on line 3)" in r.err and sim.received(mark) == b"",
              "push --strict of a file with warnings: %r" % r)
        with open(src, "wb") as f:
            f.write(b"\xef\xbb\xbf// Veltra Macro File\r\n[MC02] MR2\r\n")
        r = ctl(on(sim, "--axis", "1", "macros", "diff", src))
        check(r.code == 2 and "line 1: the file starts with a UTF-8 byte order mark" in r.err, "a BOM: %r" % r)

        # A typographic minus goes out as '-'.
        mark = sim.mark()
        r = ctl(on(sim, "--axis", "1", "send", "MR\u20135000"))
        check(r.code == 0 and r.out == "MR-5000, done.\n" and sim.received(mark).endswith(b"MR-5000\r"),
              "en dash: %r" % r)
    finally:
        sim.stop()

    # Replies that are no replies fail the line; a fresh controller's echo is read past.
    for fault, args in (("garbled-tp", ["send", "TP"]), ("bad-tp", ["send", "TP"]), ("garbage", ["send", "TP"]),
                        ("empty-tb", ["send", "TB"]), ("long-reply", ["send", "TP"]),
                        ("silent", ["send", "--straight", "TP"]), ("vanish", ["send", "--straight", "TP"])):
        sim = Sim(tmp, faults=[fault])
        try:
            r = ctl(on(sim, "--axis", "1") + args)
            check(r.code == 3 and sim.link in r.err and r.out == "", "%s %r: %r" % (fault, args, r))
        finally:
            sim.stop()

    sim = Sim(tmp)
    try:
        r = ctl(on(sim, "--axis", "1", "send", "TP", "TB"))
        check(r.code == 0 and r.out == "P:+0000000000\nB:0001\n", "send with the echo on: %r" % r)
        # Whatever the last run left in the line is discarded at the next open.
        r = ctl(on(sim, "--axis", "1", "watch", "--count", "1"))
        check(r.code == 0 and r.out.endswith(" 1 0 0 ok\n"), "watch after send: %r" % r)
        src = os.path.join(tmp, "set.vmf")
        macro_file(src, MACROS)
        ctl(on(sim, "--axis", "1", "send", "RT"))  # echo on again
        r = ctl(on(sim, "--axis", "1", "macros", "push", "--clear", src))
        check(r.code == 0 and r.out.endswith("verified: 4 macros identical\n"), "push with the echo on: %r" % r)

        # A closed pipe, SIGHUP or SIGKILL: the port is free for the next run.
        shell = subprocess.run("%s --port %s --axis 1 watch --rate 20 | head -1" % (CTL, sim.link), shell=True,
                               capture_output=True, text=True, timeout=30)
        check(shell.stdout.endswith(" ok\n"), "watch | head -1: %r" % shell.stdout)
        for sig, status in ((signal.SIGHUP, 129), (signal.SIGTERM, 143), (signal.SIGKILL, -9)):
            proc = subprocess.Popen([CTL] + on(sim, "--axis", "1", "watch"), stdout=subprocess.PIPE,
                                    stderr=subprocess.DEVNULL, text=True)
            proc.stdout.readline()
            proc.send_signal(sig)
            check(proc.wait(timeout=10) == status, "watch after %s: exit %r" % (sig, proc.returncode))
            r = ctl(on(sim, "--axis", "1", "send", "TP"))
            check(r.code == 0, "the port after %s: %r" % (sig, r))
    finally:
        sim.stop()

    # watch: a poll row states what was read; a failed poll fails the run.
    for fault, state in (("long-reply", "TP read error"), ("garbled-tp", "TP not a number"),
                         ("short-tp", "TP read error"), ("short-tf", "TF read error")):
        sim = Sim(tmp, faults=[fault])
        try:
            r = ctl(on(sim, "--axis", "1", "watch", "--count", "3", "--rate", "20"))
            rows = r.out.splitlines()
            check(r.code == 3 and rows and all(state in row for row in rows), "watch %s: %r" % (fault, r))
            if fault == "short-tf":
                check(len(rows) == 3 and all(row.split()[2] == "0" for row in rows),
                      "short-tf keeps reading the position: %r" % rows)
            r = ctl(on(sim, "--axis", "1", "watch", "--count", "3", "--fail-fast"))
            check(r.code == 3 and len(r.out.splitlines()) == 1, "watch --fail-fast %s: %r" % (fault, r))
        finally:
            sim.stop()

    # One COM mapping with the program: the environment, then the Ports dialog's choice.
    sim = Sim(tmp)
    try:
        os.makedirs(os.path.join(tmp, "config", "Veltra"))
        with open(os.path.join(tmp, "config", "Veltra", "veltra.conf"), "w") as f:
            f.write("[General]\nCOM3=/dev/null\n\n[ports]\nCOM3=%s\nCOM4=\"/dev/ttyUSB 4\"\n" % sim.link)
        env = {k: v for k, v in os.environ.items() if not k.startswith("VELTRA_COM")}
        env["XDG_CONFIG_HOME"] = os.path.join(tmp, "config")
        r = ctl(["ports"], env=env)
        check(r.code == 0 and r.out.splitlines()[2:4] == ["COM3 " + sim.link, "COM4 /dev/ttyUSB 4"], "ports: %r" % r)
        r = ctl(["--port", "COM3", "--axis", "1", "send", "TB"], env=env)
        check(r.code == 0 and r.out == "B:0001\n", "send on the remembered COM3: %r" % r)
        r = ctl(["ports"], env=dict(env, VELTRA_COM3="/dev/ttyACM0"))
        check(r.out.splitlines()[2] == "COM3 /dev/ttyACM0", "the environment wins: %r" % r)
    finally:
        sim.stop()

    # A stop signal ends a long search at its next probe, and a copy at its next slot
    # naming what was sent, with the shell's status.
    sim = Sim(tmp, pacing=True)
    try:
        src = os.path.join(tmp, "twelve.vmf")
        macro_file(src, {n: "MR%d" % (100 * n) for n in range(1, 13)})
        proc = subprocess.Popen([CTL] + on(sim, "--axis", "1", "macros", "push", src), stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True)
        time.sleep(1.0)
        proc.send_signal(signal.SIGTERM)
        out, err = proc.communicate(timeout=10)
        check(proc.returncode == 143 and "stopped: macros sent: 1 " in err and "; not sent: " in err
              and "12" in err.split("not sent:")[1], "push after SIGTERM: %d %r %r" % (proc.returncode, out, err))
        proc = subprocess.Popen([CTL] + on(sim, "scan", "--network", "16"), stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True)
        time.sleep(1.0)
        started = time.monotonic()
        proc.send_signal(signal.SIGINT)
        code = proc.wait(timeout=10)
        check(code == 130 and time.monotonic() - started < 2.5, "scan after SIGINT: %r in %.1f s"
              % (code, time.monotonic() - started))
    finally:
        sim.stop()


# Every fault of veltra-sim (sim/Fault.h).
FAULTS = ("silent", "empty-tb", "short-tp", "short-tf", "bad-tp", "bad-tf", "garbled-tp", "garbled-tf", "garbage",
          "long-reply", "flood", "bad-listing", "vanish", "drop-macro")


def group_deploy(tmp):
    """Under every fault a deploy either stores the file or fails: never a success otherwise."""
    names = FAULTS
    src = os.path.join(tmp, "set.vmf")
    macro_file(src, MACROS)
    script = "set -e\n%s --port \"$1\" scan || true\n%s --port \"$1\" --axis 1 macros push --clear \"$2\"\n" % (CTL, CTL)
    deploy = os.path.join(tmp, "deploy.sh")
    with open(deploy, "w") as f:
        f.write(script)
    for fault in names:
        sim = Sim(tmp, faults=[fault])
        try:
            r = subprocess.run(["bash", deploy, sim.link, src], capture_output=True, timeout=120)
            if r.returncode == 0:
                ok = ctl(on(sim, "--axis", "1", "send", "UD"))
                stored = sim.stored_macros_when_settled(1, MACROS)
                sim.stop()
                check(ok.code == 0 and stored == MACROS,
                      "deploy under %s succeeded but the controller holds %r" % (fault, stored))
        finally:
            sim.stop()


def ctl_input(args, data, timeout=60):
    started = time.monotonic()
    proc = subprocess.run([CTL] + args, input=data, capture_output=True, timeout=timeout)
    proc.stdout, proc.stderr = proc.stdout.decode(), proc.stderr.decode()
    return Result(proc, time.monotonic() - started)


def group_axes(tmp):
    sim = Sim(tmp, axes="1,2,4")
    try:
        # "all" searches the line first (switching the echo off, as START does), then
        # each axis found in turn, its text behind its number.
        r = ctl(on(sim, "--axis", "all", "--timeout", "0.2", "send", "TB"))
        check(r.code == 0 and r.out == "1 B:0001\n2 B:0002\n4 B:0004\n", "--axis all: %r" % r)

        # A set with an axis that does not answer: the others' results stand, the status
        # is the worst, and the axes went one after the other, each selected once.
        mark = sim.mark()
        r = ctl(on(sim, "--axis", "2,1-3", "send", "--json", "TB", "TP"))
        results = json.loads(r.out) if r.out else []
        check(r.code == 3 and [(x["axis"], x["status"]) for x in results] == [(1, 0), (2, 0), (3, 3)],
              "a set with a silent axis: %r" % r)
        check(results and results[0]["result"][0] == {"command": "TB", "reply": ["B:0001"]}
              and results[2]["port"] == sim.link and "timeout" in results[2]["cause"], "per-axis JSON: %r" % r.out)
        check("axis 3: " in r.err, "the failing axis named on standard error: %r" % r.err)
        # (The link error's answer selects the failing axis again, as the program does.)
        check(sim.received(mark) == b"\x010TB\rTP\r\x011TB\rTP\r\x012TB\r\x012", "a set sent %r" % sim.received(mark))

        # watch on a set: every beat polls each axis in turn; one that cannot be read is left out.
        mark = sim.mark()
        r = ctl(on(sim, "--axis", "1-3", "--timeout", "0.1", "watch", "--count", "3", "--rate", "20", "--json"))
        rows = [json.loads(l) for l in r.out.splitlines()]
        check(rows and rows[-1].get("status") == 3 and rows[-1].get("port") == sim.link, "watch's error: %r" % r)
        rows = rows[:-1]
        check(r.code == 3 and [x["axis"] for x in rows] == [1, 2, 3, 1, 2, 1, 2]
              and [x["position"] is None for x in rows] == [False, False, True, False, False, False, False]
              and "axis 3: neither the position nor the following error" in r.err, "watch on a set: %r" % r)
        polls = sim.received(mark)
        check(polls.count(b"\x010") == 4 and polls.count(b"\x012") >= 2, "watch on a set sent %r" % polls)
        r = ctl(on(sim, "--axis", "1,2", "watch", "--count", "2", "--rate", "20"))
        check(r.code == 0 and [l.split()[1:3] for l in r.out.splitlines()] == [["1", "0"], ["2", "0"]] * 2,
              "watch on a set, text: %r" % r)

        r = ctl(on(sim, "--axis", "1-2", "send", "QQ"))
        check(r.code == 1 and r.out == "1 command not found\n2 command not found\n", "a set, both refused: %r" % r)

        # One axis alone keeps its own output; a failure with --json is an object.
        r = ctl(on(sim, "--axis", "3", "send", "--json", "TB"))
        got = json.loads(r.out) if r.out.startswith("{") else {}
        check(r.code == 3 and got.get("status") == 3 and got.get("port") == sim.link and "timeout" in got.get("cause", ""),
              "a JSON error: %r" % r)
        r = ctl(["--port", os.path.join(tmp, "nothing-here"), "--axis", "1", "send", "--json", "TB"])
        got = json.loads(r.out) if r.out.startswith("{") else {}
        check(r.code == 3 and got.get("status") == 3 and "no such device" in got.get("cause", ""),
              "a JSON error at open: %r" % r)
    finally:
        sim.stop()
    # Nobody answers "all": nothing to run on, and nothing but the search was sent.
    sim = Sim(tmp, axes="1", faults=["silent"])
    try:
        r = ctl(on(sim, "--axis", "all", "--timeout", "0.1", "send", "TP"))
        check(r.code == 1 and r.out == "" and "no Veltra controller found" in r.err, "all on a silent line: %r" % r)
        check(b"TP" not in sim.received(), "all on a silent line sent %r" % sim.received())
        # Ctrl-C during the search ends it at the next probe, with the shell's status.
        proc = subprocess.Popen([CTL] + on(sim, "--axis", "all", "send", "TP"), stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True)
        time.sleep(0.5)
        started = time.monotonic()
        proc.send_signal(signal.SIGINT)
        try:
            code = proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            proc.kill()
            code = None
        check(code == 130 and time.monotonic() - started < 2, "Ctrl-C during --axis all: exit %r" % code)
    finally:
        sim.stop()


def group_motion(tmp):
    sim = Sim(tmp, axes="1")
    try:
        check(ctl(on(sim, "scan")).code == 0, "scan before the moves")
        check(ctl(on(sim, "--axis", "1", "send", "MN", "SV20000", "MR20000")).code == 0, "a move of 1.1 s")
        mark = sim.mark()
        r = ctl(on(sim, "--axis", "1", "wait", "--max-time", "10"))
        check(r.code == 0 and re.fullmatch(r"ended after \d+\.\d\d s\n", r.out) is not None
              and float(r.out.split()[2]) >= 0.8, "wait for a move of 1.1 s: %r" % r)
        # The wait makes sure the axis answers, then asks its dynamic target, target and
        # error, nothing else: no status word, whose layout nothing fixes.
        check(re.fullmatch(rb"\x010TB\r(TD\rTT\rTE\r)+", sim.received(mark)) is not None,
              "wait sent %r" % sim.received(mark))
        r = ctl(on(sim, "--axis", "1", "send", "TP"))
        check(r.out == "P:+0000020000\n", "the position after the wait: %r" % r)

        # Still running when the time is up: status 1, and the move goes on.
        check(ctl(on(sim, "--axis", "1", "send", "MR100000")).code == 0, "a move of 5 s")
        r = ctl(on(sim, "--axis", "1", "wait", "--max-time", "0.3", "--json"))
        got = json.loads(r.out) if r.out else {}
        check(r.code == 1 and got.get("moving") is True and got.get("target") == 120000
              and got.get("dynamic_target") != got.get("target") and got.get("waited") >= 0.3
              and "still runs" in r.err, "wait past its time: %r" % r)
        r = ctl(on(sim, "--axis", "1", "wait", "--motion", "settle-band=-1"))
        check(r.code == 2 and "settle-band" in r.err, "a refused --motion: %r" % r)
        # The stop holds the motor where it was read; the hold then ends the move.
        r = ctl(on(sim, "--axis", "1", "stop", "--json"))
        held = json.loads(r.out).get("stopped_at") if r.code == 0 else None
        check(held is not None and 20000 < held < 120000, "stop: %r" % r)
        r = ctl(on(sim, "--axis", "1", "wait", "--max-time", "3"))
        check(r.code == 0, "wait after the stop: %r" % r)
        r = ctl(on(sim, "--axis", "1", "send", "TP"))
        check(r.code == 0 and abs(int(r.out.strip()[2:]) - held) < 5000, "held near %r: %r" % (held, r))

        # An axis that does not answer: the wait and the stop fail the line; the stop
        # has aborted the motion all the same.
        mark = sim.mark()
        for args in (["wait"], ["stop"]):
            r = ctl(on(sim, "--axis", "2", "--timeout", "0.2") + args)
            check(r.code == 3 and sim.link in r.err, "%s on a silent axis: %r" % (args, r))
        check(sim.received(mark).endswith(b"TP\rAB\r"), "stop without a position sent %r" % sim.received(mark))
    finally:
        sim.stop()
    # A reply that is no status is a failure, never an ended move.
    for fault in ("garbage", "long-reply", "flood", "silent"):
        sim = Sim(tmp, axes="1", faults=[fault])
        try:
            r = ctl(on(sim, "--axis", "1", "--timeout", "0.3", "wait", "--max-time", "1"))
            check(r.code == 3 and r.out == "" and sim.link in r.err, "wait under %s: %r" % (fault, r))
        finally:
            sim.stop()


def group_push_json(tmp):
    src = os.path.join(tmp, "set.vmf")
    macro_file(src, MACROS)
    # A dry run says what would go out, with its pauses, and opens nothing.
    r = ctl(["--port", os.path.join(tmp, "nothing-here"), "--axis", "2", "macros", "push", "--clear", "--dry-run", src])
    want = ["\\x011", "RM\\r  (then 1800 ms)"] + [
        "MD%d,%s\\r  (then %d ms)" % (n, t, 200 + 10 * len("MD%d,%s" % (n, t))) for n, t in sorted(MACROS.items())]
    check(r.code == 0 and r.out.splitlines() == want + ["then the controller read back to verify"],
          "dry run: %r" % r)
    r = ctl(["--axis", "1,3", "macros", "push", "--dry-run", "--no-verify", "--json", src])
    got = json.loads(r.out) if r.code == 0 else []
    check([x["axis"] for x in got] == [1, 3] and got[1]["result"]["lines"][0] == {"send": "\x012", "pause_ms": 0}
          and got[1]["result"]["lines"][1]["send"] == "MD0,MN\r", "dry run of a set, JSON: %r" % r)

    sim = Sim(tmp, axes="1,2")
    try:
        check(ctl(on(sim, "scan", "--network", "4")).code == 0, "scan before the macros")
        mark = sim.mark()
        r = ctl(on(sim, "--axis", "2", "macros", "push", "--clear", "--json", src))
        got = json.loads(r.out) if r.code == 0 else {}
        check(got.get("macros") == 4 and got.get("sent") == 4 and got.get("verified") and got.get("identical") == 4
              and got.get("problems") == [], "push --json: %r" % r)
        check(b"MD12,SV6000,SA150000\r" in sim.received(mark), "push --json sent %r" % sim.received(mark))

        # From standard input, and read back as JSON.
        changed = {**MACROS, 7: "MA-2600"}
        macro_file(os.path.join(tmp, "changed.vmf"), changed)
        with open(os.path.join(tmp, "changed.vmf"), "rb") as f:
            r = ctl_input(on(sim, "--axis", "2", "macros", "push", "-"), f.read())
        check(r.code == 0 and r.out.endswith("verified: 4 macros identical\n"), "push -: %r" % r)
        r = ctl(on(sim, "--axis", "2", "macros", "pull", "--json", "-"))
        got = json.loads(r.out) if r.code == 0 else {}
        check(got.get("macros") == {str(n): t for n, t in changed.items()}, "pull --json -: %r" % r)

        # A set, each axis its own file.
        for n in (1, 2):
            macro_file(os.path.join(tmp, "axis%d.vmf" % n), {n: "MR%d" % (1000 * n)})
        r = ctl(on(sim, "--axis", "1-2", "macros", "push", "--clear", os.path.join(tmp, "axis{axis}.vmf")))
        check(r.code == 0 and r.out == "1 macro file copied to Veltra\n1 verified: 1 macro identical\n"
              "2 macro file copied to Veltra\n2 verified: 1 macro identical\n", "push to a set: %r" % r)
        r = ctl(on(sim, "--axis", "1-2", "macros", "pull", os.path.join(tmp, "pulled{axis}.vmf")))
        check(r.code == 0, "pull of a set: %r" % r)
        for n in (1, 2):
            with open(os.path.join(tmp, "pulled%d.vmf" % n)) as f:
                check("[MC%02d] MR%d" % (n, 1000 * n) in f.read(), "axis %d pulled into its own file" % n)
        r = ctl(on(sim, "--axis", "1-2", "macros", "diff", "--json", os.path.join(tmp, "axis1.vmf")))
        got = json.loads(r.out) if r.out else []
        check(r.code == 1 and [(x["axis"], x["status"]) for x in got] == [(1, 0), (2, 1)], "diff of a set: %r" % r)
        # An unreadable file: a usage error as JSON, nothing sent.
        mark = sim.mark()
        r = ctl(on(sim, "--axis", "2", "macros", "push", "--json", os.path.join(tmp, "none.vmf")))
        got = json.loads(r.out) if r.out.startswith("{") else {}
        check(r.code == 2 and got.get("status") == 2 and "none.vmf" in got.get("cause", ""), "push of no file: %r" % r)
        check(sim.received(mark) == b"", "a push of no file sent %r" % sim.received(mark))
    finally:
        sim.stop()


def group_timeouts(tmp):
    sim = Sim(tmp, axes="1")
    try:
        # A reply that never comes counts as lost after --timeout.
        for seconds, low, high in ((0.2, 0.2, 0.7), (2.0, 2.0, 3.0)):
            r = ctl(on(sim, "--timeout", str(seconds), "--axis", "2", "send", "TP"))
            check(r.code == 3 and "timeout" in r.err and low <= r.seconds < high,
                  "--timeout %s: %r in %.2f s" % (seconds, r, r.seconds))

        # A busy port: --wait-port tries again until the holder lets go, or gives up.
        fd = os.open(sim.slave, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        r = ctl(on(sim, "--wait-port", "0.5", "--axis", "1", "send", "TB"))
        check(r.code == 3 and "in use" in r.err and 0.5 <= r.seconds < 1.5, "--wait-port 0.5 on a held port: %r" % r)
        started = time.monotonic()
        proc = subprocess.Popen([CTL] + on(sim, "--wait-port", "10", "--axis", "1", "send", "TB"),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        time.sleep(0.6)
        os.close(fd)
        out, err = proc.communicate(timeout=15)
        waited = time.monotonic() - started
        check(proc.returncode == 0 and out.endswith("B:0001\n") and 0.6 <= waited < 3,
              "--wait-port until the port is free: %d %r %r in %.2f s" % (proc.returncode, out, err, waited))
    finally:
        sim.stop()


def listening(port):
    # From the kernel's table: a test connection would make ser2net open the device.
    with open("/proc/net/tcp") as table:
        next(table)
        for row in table:
            fields = row.split()
            if fields[1].endswith(":%04X" % port) and fields[3] == "0A":
                return True
    return False


def group_ser2net(tmp):
    exe = shutil.which("ser2net") or next((p for p in ("/usr/sbin/ser2net",) if os.path.exists(p)), None)
    if not exe:
        print("ser2net is not installed (scripts/setup installs it)")
        sys.exit(1)
    sim = Sim(tmp, axes="1")
    port = free_port()
    config = os.path.join(tmp, "ser2net.yaml")
    with open(config, "w") as f:
        f.write("connection: &raw\n  accepter: tcp(nodelay),127.0.0.1,%d\n"
                "  connector: serialdev,%s,9600n81,local\n  options:\n    kickolduser: true\n    chardelay: false\n"
                % (port, sim.slave))
    server = subprocess.Popen([exe, "-n", "-u", "-c", config, "-P", os.path.join(tmp, "pid")],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline and not listening(port):
            time.sleep(0.05)
        url = "tcp://127.0.0.1:%d" % port
        r = ctl(["--port", url, "scan"])
        check(r.code == 0 and r.out == "1 B:0001\n", "scan over ser2net: %r" % r)
        mark = sim.mark()
        r = ctl(["--port", url, "--axis", "1", "send", "MR500", "TP"])
        check(r.code == 0 and re.fullmatch(r"MR500, done.\nP:\+\d{10}\n", r.out) is not None,
              "send over ser2net: %r" % r)
        check(sim.received(mark) == b"\x01\x30MR500\rTP\r", "over ser2net the simulator got %r" % sim.received(mark))
    finally:
        server.terminate()
        server.wait(timeout=10)
        sim.stop()

def group_ports(tmp):
    """macros push to the same axes on several lines at once: each line receives exactly
    the bytes of a push to it alone, a line that fails fails alone, a stop ends them all
    and gives every port back."""
    src = os.path.join(tmp, "set.vmf")
    macro_file(src, MACROS)
    for args, words in ((["--port", "a", "--port", "b", "send", "TP"], "only macros push works on several lines"),
                        (["--port", "/dev/null", "--port", "/dev/null", "macros", "push", src], "is given twice"),
                        (["--port", "a", "--port", "b", "macros", "push", "-"], "reads standard input once")):
        r = ctl(args)
        check(r.code == 2 and words in r.err and r.out == "", "usage %r: %r" % (args, r))

    def lines(*faults):
        # A simulator each, in a folder of its own (each makes its link there).
        return [Sim(tempfile.mkdtemp(dir=tmp), axes="1,2", faults=f) for f in faults]

    def ports(sims):
        return [a for s in sims for a in ("--port", s.link)]

    every = lines((), (), (), ())
    try:
        sims, alone_sim = every[:3], every[3]
        r = ctl(on(alone_sim, "--axis", "1-2", "macros", "push", src))
        check(r.code == 0, "a push to one line: %r" % r)
        alone = alone_sim.received()
        r = ctl(ports(sims) + ["--axis", "1-2", "macros", "push", src])
        want = "".join("%s %d %s\n" % (s.link, n, v) for s in sims for n in (1, 2)
                       for v in ("macro file copied to Veltra", "verified: 4 macros identical"))
        check(r.code == 0 and r.out == want, "a push to three lines: %r" % r)
        for s in sims:
            check(s.received() == alone, "%s received %r, a push to it alone %r" % (s.link, s.received(), alone))
    finally:
        for s in every:
            s.stop()

    # One line loses a macro, another hangs up: each is told apart, the good line verified.
    sims = lines((), ("drop-macro:2",), ("vanish:1",))
    try:
        r = ctl(ports(sims) + ["--axis", "1-2", "macros", "push", "--json", src])
        got = json.loads(r.out) if r.out.startswith("[") else []
        check(r.code == 3 and [x["port"] for x in got] == [s.link for s in sims]
              and [x["status"] for x in got] == [0, 1, 3], "push with faults, JSON: %r" % r)
        if len(got) == 3:
            check([a["status"] for a in got[0]["result"]] == [0, 0] and got[0]["result"][1]["result"]["verified"],
                  "the good line: %r" % got[0])
            check([a["status"] for a in got[1]["result"]] == [0, 1], "the line that lost a macro: %r" % got[1])
            check(got[2]["result"][0]["status"] == 3 and got[2]["result"][0]["port"] == sims[2].link,
                  "the line that hung up: %r" % got[2])
        check(("%s: axis 1:" % sims[2].link) in r.err, "the hang-up is said with its port: %r" % r.err)
    finally:
        for s in sims:
            s.stop()

    # A stop while the controllers clear their macros ends every line and lets go of every port.
    sims = lines((), ())
    try:
        proc = subprocess.Popen([CTL] + ports(sims) + ["--axis", "1", "macros", "push", "--clear", src],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        time.sleep(0.5)
        proc.send_signal(signal.SIGINT)
        out, err = proc.communicate(timeout=30)
        check(proc.returncode == 130, "push stopped by SIGINT: %d %r %r" % (proc.returncode, out, err))
        for s in sims:
            r = ctl(on(s, "--axis", "1", "send", "TB"))
            check(r.code == 0, "%s after the stop: %r" % (s.link, r))
    finally:
        for s in sims:
            s.stop()


GROUPS = {
    "usage": lambda tmp: group_usage(),
    "deps": lambda tmp: group_deps(),
    "scan": group_scan,
    "send": group_send,
    "watch": group_watch,
    "port": group_port,
    "macros": group_macros,
    "push_faults": group_push_faults,
    "ser2net": group_ser2net,
    "axes": group_axes,
    "motion": group_motion,
    "push_json": group_push_json,
    "timeouts": group_timeouts,
    "truth": group_truth,
    "deploy": group_deploy,
    "ports": group_ports,
}

with tempfile.TemporaryDirectory() as work:
    os.chmod(work, 0o755)
    GROUPS[GROUP](work)
if failures:
    sys.exit(1)
print("ok")
