"""Quit from the start screen: Ctrl+Q to the end of the process, with no port open.

The program is started on the X server named by DISPLAY with a settings folder of its
own, its start screen waited for, and Ctrl+Q sent to it with xdotool; the time runs from
the key until the process has ended. Measured on the bare server and with an
accessibility bus (a D-Bus session with the AT-SPI bus, as a desktop with a screen
reader has), five runs each; the median and the worst are printed.

    bench_quit.py BUILD_DIR      (DISPLAY must name an X server)
"""
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

TARGET_S = 0.2


def run_once(program, env):
    with tempfile.TemporaryDirectory() as config:
        env = dict(env, XDG_CONFIG_HOME=config, QT_QPA_PLATFORM="xcb")
        proc = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "Operating Environment"],
                                   env=env, capture_output=True, text=True, timeout=20)
            window = found.stdout.split()[0]
            subprocess.run(["xdotool", "windowfocus", "--sync", window], env=env, capture_output=True, timeout=5)
            time.sleep(0.3)  # the start screen settled: its first paint and focus are done
            started = time.monotonic()
            subprocess.run(["xdotool", "key", "ctrl+q"], env=env, timeout=5)
            proc.wait(timeout=10)
            return time.monotonic() - started
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()


def measure(program, env, runs=5):
    return sorted(run_once(program, env) for _ in range(runs))


def with_accessibility_bus(program):
    """The same runs inside a D-Bus session with the AT-SPI bus launched."""
    script = (
        "import sys, subprocess, time, json; sys.path.insert(0, %r); import bench_quit as b;"
        "bus = subprocess.Popen(['/usr/libexec/at-spi-bus-launcher', '--launch-immediately'],"
        " stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL); time.sleep(0.5);"
        "import os; env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON='1');"
        "print(json.dumps(b.measure(%r, env))); bus.terminate()"
    ) % (os.path.dirname(os.path.abspath(__file__)), program)
    out = subprocess.run(["dbus-run-session", "--", sys.executable, "-c", script], capture_output=True, text=True,
                         timeout=180)
    return json.loads(out.stdout.strip().splitlines()[-1])


def main():
    program = os.path.join(sys.argv[1], "bin", "veltra")
    if not os.environ.get("DISPLAY") or not shutil.which("xdotool"):
        print("quit from the start screen: not measured (no X server or no xdotool)")
        return
    rows = [("bare X server", measure(program, dict(os.environ)))]
    if shutil.which("dbus-run-session") and os.path.exists("/usr/libexec/at-spi-bus-launcher"):
        rows.append(("with the accessibility bus", with_accessibility_bus(program)))
    for name, times in rows:
        median = statistics.median(times)
        print(f"quit from the start screen, {name}: median {median * 1000:.0f} ms, worst {max(times) * 1000:.0f} ms "
              f"(target <= {TARGET_S * 1000:.0f} ms) {'ok' if max(times) <= TARGET_S else 'OVER'}")


if __name__ == "__main__":
    main()
