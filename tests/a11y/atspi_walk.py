#!/usr/bin/python3
"""Walks the running program through the real accessibility bus (AT-SPI).

Starts its own X server (Xvfb), D-Bus session, accessibility bus and a simulated line
of controllers, then the program. Fails when an interactive control has no name or the
wrong role, or any name holds a mnemonic's "&&"; drives the start screen by keyboard
alone: the arrow keys to "Network, scan 1 to 4", Tab to the preset, Enter on START,
ending in the main window. Then reads the live values (position, following error, poll
state, history lines, status panels, macro zero, file name, plot state) through the bus
after they changed, and steps to the next axis with the axis bar's action.

Usage: atspi_walk.py VELTRA VELTRA_SIM
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

VELTRA, VELTRA_SIM = sys.argv[1], sys.argv[2]
# "veltra 3.20": the main window's caption starts with "Veltra " and the version.
VERSION = subprocess.run([VELTRA, "--version"], capture_output=True, text=True, check=True).stdout.split()[-1]
CAPTION = "Veltra " + VERSION
procs = []
failures = []


def start(args, **kw):
    p = subprocess.Popen(args, **kw)
    procs.append(p)
    return p


def stop_all():
    for p in reversed(procs):
        if p.poll() is None:
            p.send_signal(signal.SIGTERM)
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()


class Timeout(Exception):
    pass


# Hands the accessibility events that arrived to their listeners (set once pyatspi is in).
pump = lambda: None


def wait_for(cond, timeout, what):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        pump()
        value = cond()
        if value:
            return value
        time.sleep(0.1)
    raise Timeout("timed out waiting for " + what)


tmp = tempfile.mkdtemp(prefix="veltra-a11y-")
try:
    # X server on a free display number.
    rfd, wfd = os.pipe()
    # -noreset: an X server resets when its last client leaves and refuses connections
    # meanwhile, so a program started just after an xdotool call, or after the program
    # before it ended, would find no display.
    start(["Xvfb", "-displayfd", str(wfd), "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"],
          pass_fds=[wfd], stderr=subprocess.DEVNULL)
    os.close(wfd)
    display = os.read(rfd, 16).decode().strip()
    os.environ["DISPLAY"] = ":" + display

    # A session bus of our own; the accessibility bus is launched on it.
    bus = start(["dbus-daemon", "--session", "--nofork", "--print-address=1"], stdout=subprocess.PIPE, text=True)
    os.environ["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
    start(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], stderr=subprocess.DEVNULL)
    os.environ["NO_AT_BRIDGE"] = "0"
    os.environ["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
    os.environ["QT_ACCESSIBILITY"] = "1"
    os.environ["XDG_RUNTIME_DIR"] = tmp
    # The program remembers its settings: in a folder of this run's own, never the user's.
    os.environ["XDG_CONFIG_HOME"] = os.path.join(tmp, "config")

    link = os.path.join(tmp, "COM1")
    start([VELTRA_SIM, "--axes", "1,2,3", "--no-pacing", "--link", link], stdout=subprocess.DEVNULL)
    wait_for(lambda: os.path.exists(link), 10, "the simulator's link")
    env = dict(os.environ, VELTRA_COM1=link, QT_QPA_PLATFORM="xcb")
    start([VELTRA], env=env)

    import pyatspi  # after the environment points at our buses

    def app():
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            a = desktop.getChildAtIndex(i)
            if a is not None and a.name in ("Veltra Controller", "veltra"):
                return a
        return None

    application = wait_for(app, 20, "the program on the accessibility bus")

    # Every name change the program announces, with the new name.
    from gi.repository import GLib
    announced = []

    def on_name_change(event):
        announced.append(event.any_data if isinstance(event.any_data, str) else event.source.name)

    pyatspi.Registry.registerEventListener(on_name_change, "object:property-change:accessible-name")

    def pump_events():
        context = GLib.MainContext.default()
        while context.pending():
            context.iteration(False)
    pump = pump_events

    def window(title_start):
        for i in range(application.childCount):
            w = application.getChildAtIndex(i)
            if w is not None and w.name.startswith(title_start):
                return w
        return None

    INTERACTIVE = {
        pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_RADIO_BUTTON, pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_TOGGLE_BUTTON,
        pyatspi.ROLE_COMBO_BOX, pyatspi.ROLE_SLIDER, pyatspi.ROLE_SPIN_BUTTON, pyatspi.ROLE_ENTRY,
        pyatspi.ROLE_TEXT, pyatspi.ROLE_PASSWORD_TEXT, pyatspi.ROLE_MENU_ITEM, pyatspi.ROLE_MENU,
        pyatspi.ROLE_PAGE_TAB, pyatspi.ROLE_TABLE, pyatspi.ROLE_LIST, pyatspi.ROLE_TREE,
        pyatspi.ROLE_PROGRESS_BAR, pyatspi.ROLE_SCROLL_BAR,
    }
    # The only check boxes the program has; every other two-state item is a radio button.
    # The line log's Pause is a button that stays pressed: a two-state control, read as a check box.
    CHECK_BOXES = {"Verify Echo", "Check EOF", "Position poll", "Following error poll", "Verify after copy",
                   "Hex view", "Log to file", "Pause"}

    def walk(node, path, seen):
        try:
            role, name, count = node.getRole(), node.name, node.childCount
            states = node.getState()
        except Exception:
            return
        here = path + "/" + (name or node.getRoleName())
        if "&&" in (name or ""):
            failures.append("mnemonic escape in a name: %s" % here)
        if role in INTERACTIVE and states.contains(pyatspi.STATE_SHOWING) and role != pyatspi.ROLE_SCROLL_BAR:
            seen.append((role, name))
            if not name.strip():
                failures.append("no name: %s (%s)" % (here, node.getRoleName()))
            if role == pyatspi.ROLE_CHECK_BOX and name not in CHECK_BOXES:
                failures.append("check box that should be a radio button: %s" % here)
        for i in range(count):
            child = node.getChildAtIndex(i)
            if child is not None:
                walk(child, here, seen)

    def key(*names):
        subprocess.run(["xdotool", "key", "--delay", "60"] + list(names), check=True)
        time.sleep(0.3)

    # The focused control inside `root` (the whole program unless given): other windows
    # keep a focused control of their own, which says nothing about where keys go.
    def focused_name(root=None):
        found = []

        def visit(node):
            try:
                if node.getState().contains(pyatspi.STATE_FOCUSED):
                    found.append(node.name)
                for i in range(node.childCount):
                    c = node.getChildAtIndex(i)
                    if c is not None:
                        visit(c)
            except Exception:
                pass

        visit(root if root is not None else application)
        return found[-1] if found else None

    # Every node below `root` (the whole program unless given), depth first.
    def nodes(root=None):
        stack = [root if root is not None else application]
        while stack:
            node = stack.pop()
            try:
                yield node
                stack.extend(node.getChildAtIndex(i) for i in reversed(range(node.childCount)))
            except Exception:
                pass

    def named(prefix, root=None):
        return [n.name for n in nodes(root) if n is not None and (n.name or "").startswith(prefix)]

    # Waits until a control whose name starts with `caption` + ": " reads as `pred` wants;
    # failures name what was read instead.
    def expect_value(caption, pred, what, timeout=10, root=None):
        try:
            found = wait_for(lambda: next((n for n in named(caption + ": ", root) if pred(n[len(caption) + 2:])), None),
                             timeout, what)
            print("read %r" % found)
            return found
        except Timeout:
            failures.append("%s: read %r" % (what, named(caption, root)))
            return None

    def press(root, role, name):
        node = find(root, role, name)
        if node is None:
            failures.append("no control named %r to press" % name)
            return False
        node.queryAction().doAction(0)
        return True

    def find(node, role, name):
        try:
            if node.getRole() == role and node.name == name:
                return node
            for i in range(node.childCount):
                c = node.getChildAtIndex(i)
                hit = find(c, role, name) if c is not None else None
                if hit is not None:
                    return hit
        except Exception:
            pass
        return None

    # --- the start screen -----------------------------------------------------------
    start_screen = wait_for(lambda: window("Veltra Operating Environment"), 20, "the start screen")
    # The link status is read with its value, and again after it changed.
    expect_value("Link status", lambda v: v == "n.a.", "start screen status at start", root=start_screen)
    press(start_screen, pyatspi.ROLE_PUSH_BUTTON, "Close COM")
    expect_value("Link status", lambda v: v == "COM port closed", "start screen status after Close COM",
                 root=start_screen)
    seen = []
    walk(start_screen, "", seen)
    radios = [n for r, n in seen if r == pyatspi.ROLE_RADIO_BUTTON]
    for expected in ("Single Axis", "Network, scan 1 to 4", "Network, scan 1 to 16", "No search",
                     "do nothing", "Tarsis", "Orvan", "Default"):
        if expected not in radios:
            failures.append("start screen: no radio button named %r (found %r)" % (expected, radios))

    # The start screen stays in front of the frame that is built after it: with no window
    # manager a minimized window stays on screen. xwininfo lists the top window first.
    def stacking():
        out = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True, text=True).stdout
        return [line.split('"')[1] for line in out.splitlines() if line.count('"') >= 2]
    order = wait_for(lambda: (lambda o: o if "Veltra" in o else None)(stacking()), 10, "the frame")
    if order.index("Veltra Operating Environment") > order.index("Veltra"):
        failures.append("the frame lies over the start screen: %r" % order)

    # Keyboard alone: focus starts on START; Tab round to the start options, the arrow to
    # the second item, Tab to the preset group, then Enter on START.
    # There is no window manager: give the start screen the X input focus directly.
    subprocess.run(["xdotool", "search", "--sync", "--name", "Veltra Operating Environment",
                    "windowfocus", "--sync"], check=False, stdout=subprocess.DEVNULL)
    time.sleep(0.5)
    for _ in range(12):
        if focused_name(start_screen) == "Single Axis":
            break
        key("Tab")
    if focused_name(start_screen) != "Single Axis":
        failures.append("Tab never reached the start options (focus on %r)" % focused_name(start_screen))
    key("Down")
    if focused_name(start_screen) != "Network, scan 1 to 4":
        failures.append("Down did not move to 'Network, scan 1 to 4' (focus on %r)" % focused_name(start_screen))
    key("Tab")
    if focused_name(start_screen) not in ("do nothing", "Tarsis", "Orvan", "Default"):
        failures.append("Tab did not move to the preset group (focus on %r)" % focused_name(start_screen))
    key("Return")
    main = wait_for(lambda: window(CAPTION + " [Ch_"), 30, "the main window after START")
    if main.name != CAPTION + " [Ch_3] [Ch_2] [Ch_1]":
        failures.append("main window caption %r" % main.name)
    expect_value("Search progress", lambda v: "1" in v, "start screen progress after the search", root=start_screen)

    def focus_main():
        subprocess.run(["xdotool", "search", "--sync", "--name", "^" + CAPTION.replace(".", "\\."), "windowfocus",
                        "--sync"], check=False, stdout=subprocess.DEVNULL)
        time.sleep(0.3)

    # F1 brings the command set reference, as the Help button does.
    focus_main()
    key("F1")
    try:
        wait_for(lambda: window("Veltra Command Set"), 10, "the command set reference after F1")
    except Timeout as e:
        failures.append(str(e))

    # --- every window of the running program ------------------------------------------
    # The tool bar's buttons bring out the other windows; pressed through the bus.
    # "File" minimizes the position monitor, so it comes first.
    for caption in ("File", "Macro", "Position"):
        button = find(main, pyatspi.ROLE_PUSH_BUTTON, caption)
        if button is None:
            failures.append("main window: no button %r" % caption)
            continue
        button.queryAction().doAction(0)
        time.sleep(0.7)
    # The line log, a window of its own beside the frame (Ctrl+Shift+L).
    focus_main()
    key("ctrl+shift+l")
    try:
        wait_for(lambda: window("Line log"), 10, "the line log after Ctrl+Shift+L")
    except Timeout as e:
        failures.append(str(e))
    time.sleep(1)
    walked = set()
    WINDOW_ROLES = (pyatspi.ROLE_FRAME, pyatspi.ROLE_DIALOG)
    for i in range(application.childCount):
        w = application.getChildAtIndex(i)
        if w is None:
            continue
        # A top-level window is announced as a window, named by its caption.
        if w.getRole() not in WINDOW_ROLES or not w.name:
            failures.append("top-level window %r has the role %s" % (w.name, w.getRoleName()))
        seen = []
        walk(w, "", seen)
        walked.add(w.name)
        boxes = sorted(n for r, n in seen if r == pyatspi.ROLE_CHECK_BOX)
        print("walked %r: %d interactive controls, check boxes %s" % (w.name, len(seen), boxes))
    for title in ("Veltra Operating Environment", "Veltra Command Set", "Veltra File Manager", "Line log"):
        if title not in walked:
            failures.append("window %r was not on the bus" % title)

    # --- live values, read through the bus after they changed ---------------------------
    # The position monitor polls now that it is shown.
    expect_value("Poll state", lambda v: v == "ok", "the monitor's poll state")
    expect_value("Position", lambda v: v == "+ 0", "the position at rest")
    expect_value("Following error", lambda v: v.startswith(("+", "-")), "the following error")

    # Two commands typed into the command line: the history lines, the slot number and
    # the last command panel follow, and the stage moves.
    focus_main()
    line = find(main, pyatspi.ROLE_TEXT, "Command line")
    if line is None:
        failures.append("no command line")
    else:
        line.queryComponent().grabFocus()
        time.sleep(0.3)
        for command in ("mn", "mr 1000"):
            subprocess.run(["xdotool", "key", "--delay", "40", "ctrl+a"], check=True)
            subprocess.run(["xdotool", "type", "--delay", "40", command], check=True)
            key("Return")
        expect_value("Command before", lambda v: v == "mr 1000", "the history line")
        expect_value("Second command before", lambda v: v == "mn", "the second history line")
        expect_value("History slot", lambda v: v == "2", "the history slot")
        expect_value("Last command sent", lambda v: v == "mr 1000", "the editor's last command panel")
        expect_value("Position", lambda v: v == "+ 1000", "the position after the move", timeout=20)
        # Announced as they changed, not only readable when asked.
        for name in ("History slot: 2", "Command before: mr 1000", "Position: + 1000"):
            if name not in announced:
                failures.append("no announcement %r (announced %r)" % (name, sorted(set(announced))[:40]))

    # The axis bar is a button whose action steps to the next connected axis.
    bar = next((n for n in nodes(main) if n is not None and n.description == "Next connected axis"), None)
    if bar is None or bar.getRole() != pyatspi.ROLE_PUSH_BUTTON:
        failures.append("the axis bar is not a button: %r" % (bar and bar.getRoleName()))
    else:
        action = bar.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        if not names or names[0].lower() != "press":
            failures.append("the axis bar's actions: %r" % names)
        else:
            before = bar.name
            action.doAction(0)
            try:
                wait_for(lambda: bar.name != before, 5, "the axis bar to step")
            except Timeout as e:
                failures.append("%s (still %r)" % (e, before))

    # Macro zero, read from the controller (the simulator has none).
    press(main, pyatspi.ROLE_PUSH_BUTTON, "Read List")
    expect_value("Macro zero", lambda v: v == "not defined", "macro zero after Read List", timeout=20)

    # The file manager's file name, after a file was opened through its dialog.
    macro_file = os.path.join(tmp, "one.VMF")
    with open(macro_file, "w", newline="") as f:
        f.write("// Veltra Macro File, created 01/01/2024  Time:12:00:00\r\n[MC01] MR1000\r\n")
    manager = window("Veltra File Manager")
    if manager is None or not press(manager, pyatspi.ROLE_PUSH_BUTTON, "Open File"):
        failures.append("no file manager to open a file in")
    else:
        subprocess.run(["xdotool", "search", "--sync", "--name", "^Open$", "windowfocus", "--sync"],
                       check=False, stdout=subprocess.DEVNULL)
        time.sleep(0.5)
        subprocess.run(["xdotool", "type", "--delay", "20", macro_file], check=True)
        key("Return")
        expect_value("File name", lambda v: v == "File: " + macro_file, "the file name after opening a file")

    # The plot's state, once the plot is shown (Ctrl+L in the main window).
    focus_main()
    key("ctrl+l")
    expect_value("Plot state", lambda v: "samples" in v, "the plot state")
except Timeout as e:
    failures.append(str(e))
finally:
    stop_all()
    shutil.rmtree(tmp, ignore_errors=True)

for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
