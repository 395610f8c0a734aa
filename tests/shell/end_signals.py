#!/usr/bin/python3
"""The program ended by SIGTERM or SIGHUP ends as Quit does: the port is released and the
settings are saved. Runs the real program on its own Xvfb against the simulator, starts a
connection with START (by keyboard), sends the signal, then opens the port again and
reads the settings file. The first run also asks for a log file that cannot be written:
the program says so in a box and runs on.

Usage: end_signals.py VELTRA VELTRA_SIM
"""
import fcntl
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

VELTRA, VELTRA_SIM = sys.argv[1], sys.argv[2]
procs = []
failures = []


def start(args, **kw):
    p = subprocess.Popen(args, **kw)
    procs.append(p)
    return p


def wait_for(cond, timeout, what, program=None):
    """Polls `cond` until it holds. When `program` ends first, or the time runs out, says
    what the program printed and, if it still runs, where it stands, so that a failure on
    a loaded machine can be told from a program that hung or died."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = cond()
        if value:
            return value
        if program is not None and program.poll() is not None:
            raise TimeoutError("the program ended (status %d) before %s; it said: %r"
                               % (program.returncode, what, program.stderr.read()))
        time.sleep(0.1)
    detail = ""
    if program is not None:
        stack = "(gdb is not installed)"
        if shutil.which("gdb"):
            stack = subprocess.run(["gdb", "-batch", "-p", str(program.pid), "-ex", "thread apply all bt 12"],
                                   capture_output=True, text=True, timeout=60).stdout
        program.kill()
        detail = "; it said: %r; its threads:\n%s" % (program.communicate()[1], stack)
    windows = subprocess.run(["xdotool", "search", "--name", "."], capture_output=True, text=True).stdout.split()
    names = [subprocess.run(["xdotool", "getwindowname", w], capture_output=True, text=True).stdout.strip()
             for w in windows]
    raise TimeoutError("timed out waiting for %s (windows: %r)%s" % (what, names, detail))


def window(name):
    """The X window whose title matches `name` (a regular expression), or None."""
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name], capture_output=True, text=True).stdout.split()
    return out[0] if out else None


def key_to(win, *keys):
    subprocess.run(["xdotool", "windowfocus", "--sync", win], check=False, stdout=subprocess.DEVNULL)
    time.sleep(0.3)
    subprocess.run(["xdotool", "key", "--delay", "60"] + list(keys), check=True)


TIOCGEXCL = 0x80045440  # Linux: whether the tty is in exclusive mode


def port_free(path):
    """True when nobody holds the port: the lock the program takes can be taken, and the
    exclusive mode it sets is off again (root opens through it, others get "in use")."""
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    try:
        if struct.unpack("i", fcntl.ioctl(fd, TIOCGEXCL, b"\0" * 4))[0]:
            return False
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        return True
    except BlockingIOError:
        return False
    finally:
        os.close(fd)


tmp = tempfile.mkdtemp(prefix="veltra-signals-")
try:
    rfd, wfd = os.pipe()
    # -noreset: an X server resets when its last client leaves and refuses connections
    # meanwhile, so a program started just after an xdotool call, or after the program
    # before it ended, would find no display.
    start(["Xvfb", "-displayfd", str(wfd), "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"],
          pass_fds=[wfd], stderr=subprocess.DEVNULL)
    os.close(wfd)
    os.environ["DISPLAY"] = ":" + os.read(rfd, 16).decode().strip()
    link = os.path.join(tmp, "COM1")
    start([VELTRA_SIM, "--axes", "1", "--no-pacing", "--link", link], stdout=subprocess.DEVNULL)
    wait_for(lambda: os.path.exists(link), 10, "the simulator's link")
    config = os.path.join(tmp, "config")
    settings = os.path.join(config, "Veltra", "veltra.conf")
    env = dict(os.environ, VELTRA_COM1=link, QT_QPA_PLATFORM="xcb", XDG_CONFIG_HOME=config,
               XDG_RUNTIME_DIR=tmp, QT_ACCESSIBILITY="0")

    for sig, extra in ((signal.SIGTERM, ["--log", os.path.join(tmp, "no-such-folder", "x.log")]),
                       (signal.SIGHUP, [])):
        name = signal.Signals(sig).name
        if os.path.exists(settings):
            os.remove(settings)
        program = start([VELTRA] + extra, env=env, stderr=subprocess.PIPE, text=True)
        start_screen = wait_for(lambda: window("^Veltra Operating Environment$"), 60, "the start screen", program)
        if extra:
            # The log file cannot be made: a box says so, and the program runs on.
            box = wait_for(lambda: window("^Veltra Controller$"), 10, "the box about the log file")
            key_to(box, "Return")
            wait_for(lambda: window("^Veltra Controller$") is None, 10, "the box to close")
        key_to(start_screen, "Return")  # START, the focused button
        wait_for(lambda: window(r"\[Ch_1\]"), 30, "the main window after START", program)
        if port_free(link):
            failures.append("%s: the port was not held after START" % name)
        program.send_signal(sig)
        try:
            status = program.wait(15)
        except subprocess.TimeoutExpired:
            failures.append("%s: the program did not end" % name)
            program.kill()
            continue
        said = program.stderr.read()
        if status != 0:
            failures.append("%s: exit status %d (%s)" % (name, status, said.strip()))
        if extra and "cannot log to" not in said:
            failures.append("%s: standard error did not say the log file cannot be written: %r" % (name, said))
        if not port_free(link):
            failures.append("%s: the port is still held after the program ended" % name)
        # The window places are written only as the program ends.
        text = open(settings).read() if os.path.exists(settings) else ""
        if "[windows]" not in text:
            failures.append("%s: settings not saved at the end: %r" % (name, text))
        print("%s: ended with %d, port released, settings saved" % (name, status))
except TimeoutError as e:
    failures.append(str(e))
finally:
    for p in reversed(procs):
        if p.poll() is None:
            p.terminate()
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()
    shutil.rmtree(tmp, ignore_errors=True)

for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
