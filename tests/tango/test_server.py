"""The Tango device server on the simulator: the attributes and commands of an axis with
the bytes they put on the line, the states of a move, macros pushed and verified, a line
lost and recovered, two lines in one server, the read-only server, and clients that add
nothing to the line's poll."""
import os
import re
import subprocess
import sys
import time

import pytest
import tango

from conftest import received_while, wait_for

MACROS = "[MC00] MN\r\n[MC03] MR100\r\n[MC07] MA-2500\r\n"


def reason(caught):
    return caught.value.args[0].reason


def desc(caught):
    return caught.value.args[0].desc


# A setting: its attribute, the value written, the command that sets it and the query
# that reads it.
SETTINGS = [
    ("Velocity", 8000, b"SV8000\r", b"TY\r"),
    ("Acceleration", 120000, b"SA120000\r", b"TL\r"),
    ("ProportionalGain", 40, b"DP40\r", b"GP\r"),
    ("IntegralGain", 3, b"DI3\r", b"GI\r"),
    ("DerivativeGain", 7, b"DD7\r", b"GD\r"),
]


def test_settings_are_written_and_read_on_the_line(one_line):
    sim, server, axis = one_line
    for name, value, command, query in SETTINGS:
        mark = sim.mark()
        axis.write_attribute(name, value)
        sent = sim.received(mark)
        assert command in sent, name
        mark = sim.mark()
        assert axis.read_attribute(name).value == value, name
        assert query in sim.received(mark), name
    # Through axis 2's device the selection of axis 2 goes first.
    two = server.device("veltra/axis/2")
    mark = sim.mark()
    two.Velocity = 5000
    assert sim.received(mark).count(b"SV5000\r") == 1
    # Axis 2 (address character '1') is the one the line selected last before it.
    assert re.search(rb"\x011[^\x01]*SV5000\r", sim.received())
    assert axis.Velocity == 8000 and two.Velocity == 5000
    # A value that is no whole number of counts is refused before anything is sent.
    mark = sim.mark()
    with pytest.raises(tango.DevFailed) as caught:
        axis.Velocity = 10.5
    assert reason(caught) == "Veltra_Refused"
    assert b"SV" not in sim.received(mark)


def test_position_and_following_error_are_served_from_the_poll(one_line):
    sim, server, axis = one_line
    assert axis.Position == 0
    assert isinstance(axis.FollowingError, float)
    # Reads by clients add nothing: only the poll's queries (at 4 a second) go out.
    mark = sim.mark()
    started = time.monotonic()
    for _ in range(200):
        axis.Position
        axis.FollowingError
    polls = (time.monotonic() - started) * 2 + 2
    sent = sim.received(mark)
    assert re.fullmatch(rb"(\x01[01]|TP\r|TF\r|TS\r|TD\r|TT\r|TE\r)*", sent)
    assert sent.count(b"TP\r") <= 2 * polls


def test_a_move_is_moving_then_on_and_the_stop(one_line):
    sim, server, axis = one_line
    mark = sim.mark()
    axis.Position = 3000
    # The state comes from the controller's dynamic target, target and error (the profile
    # runs, or the error has not settled), read right after the move went.
    assert axis.state() == tango.DevState.MOVING
    assert re.match(rb"(\x010)?MA3000\rTP\rTF\rTS\rTD\rTT\rTE\r", sim.received(mark))
    assert wait_for(lambda: axis.state() == tango.DevState.ON)
    assert axis.Position == pytest.approx(3000, abs=100)
    assert "idle at" in axis.status()
    # A long move, then the stop: the motor is held where it was read.
    axis.MoveRelative(100000)
    assert axis.state() == tango.DevState.MOVING
    mark = sim.mark()
    axis.Stop()
    assert re.search(rb"TP\rMA-?\d+\r", sim.received(mark))
    assert wait_for(lambda: axis.state() == tango.DevState.ON, timeout=3)
    assert 3000 < axis.Position < 103000
    # Command and Straight return the controller's answer.
    assert axis.Command("tb") == "B:0001"
    assert axis.Straight("TB") == "B:0001"
    with pytest.raises(tango.DevFailed) as caught:
        axis.Command("MR1,MR2")
    assert reason(caught) == "Veltra_Refused"


def test_state_events_motor_off_and_following_error(one_line):
    sim, server, axis = one_line
    states = []
    axis.subscribe_event("State", tango.EventType.CHANGE_EVENT,
                         lambda e: states.append(None if e.err else e.attr_value.value))
    axis.MoveRelative(2000)
    assert wait_for(lambda: states[-2:] == [tango.DevState.MOVING, tango.DevState.ON]), states
    axis.Command("MF")
    assert wait_for(lambda: axis.state() == tango.DevState.OFF)
    assert "the motor is off" in axis.status()
    axis.Command("MN")
    assert wait_for(lambda: axis.state() == tango.DevState.ON)
    # A following error beyond its limit (SM) switches the motor off: ALARM.
    axis.Command("SM5")
    axis.Velocity = 200000
    axis.Position = -50000
    assert wait_for(lambda: axis.state() == tango.DevState.ALARM), axis.status()
    assert "the following error went beyond its limit" in axis.status()


def test_the_status_word_bits_are_a_property(start_sim, start_server):
    """The status word's layout is an assumption: the line's property Motion moves the
    motor-on bit (here onto the simulator's brake bit) without a rebuild; a text it
    cannot take is the line's fault, said."""
    sim = start_sim(axes="1")
    axes = {"veltra/axis/1": ("veltra/line/1", 1)}
    server = start_server({"veltra/line/1": {"Port": sim.link, "Search": "network4", "Preset": "default",
                                             "Motion": "motor-on-bit=2"}}, axes)
    axis = server.device("veltra/axis/1")
    # The motor is on and its brake off: under this layout, the motor reads as off.
    assert wait_for(lambda: axis.state() == tango.DevState.OFF), axis.status()
    axis.Command("BN")
    assert wait_for(lambda: axis.state() == tango.DevState.ON), axis.status()
    axis.Command("BF")
    assert wait_for(lambda: axis.state() == tango.DevState.OFF), axis.status()


def test_a_motion_property_it_cannot_take_is_said(start_sim, start_server):
    sim = start_sim(axes="1")
    server = start_server({"veltra/line/1": {"Port": sim.link, "Motion": "trip-bit=40"}},
                          {"veltra/axis/1": ("veltra/line/1", 1)})
    line = server.device("veltra/line/1")
    assert wait_for(lambda: line.state() == tango.DevState.FAULT)
    assert "the property Motion" in line.status() and "trip-bit" in line.status()


def test_macros_pushed_verified_pulled_and_compared(one_line):
    sim, server, axis = one_line
    axis.MacrosPush(([1], [MACROS]))
    pulled = axis.MacrosPull()
    assert pulled.startswith("// Veltra Macro File, created ")
    assert pulled.endswith("\r\n[MC00] MN\r\n[MC03] MR100\r\n[MC07] MA-2500\r\n"), pulled
    assert axis.MacrosDiff(MACROS) == ""
    assert axis.MacrosDiff(MACROS + "[MC09] MR9\r\n") == "9 only-in-file\n"
    # A file that cannot be used, or holds no macros, sends nothing: no clear, no macro,
    # no read-back.
    mark = sim.mark()
    for text in ("[MCx1] MR1\r\n", "not a macro file", ""):
        with pytest.raises(tango.DevFailed) as caught:
            axis.MacrosPush(([1], [text]))
        assert reason(caught) == "Veltra_BadFile", text
    sent = sim.received(mark)
    assert not any(c in sent for c in (b"RM", b"MD", b"TM")), sent


def test_a_dropped_macro_fails_the_verification_naming_the_slot(start_sim, start_server):
    sim = start_sim(faults=["drop-macro"])
    server = start_server({"veltra/line/1": {"Port": sim.link, "Search": "single", "Preset": "default"}},
                          {"veltra/axis/1": ("veltra/line/1", 1)})
    axis = server.device("veltra/axis/1")
    assert wait_for(lambda: axis.state() == tango.DevState.ON), axis.status()
    with pytest.raises(tango.DevFailed) as caught:
        axis.MacrosPush(([1], [MACROS]))
    assert reason(caught) == "Veltra_NotVerified"
    assert "slot 0 missing" in desc(caught)


def test_a_lost_line_goes_to_fault_and_recovers(tmp_path, start_sim, start_server):
    where = tmp_path / "line"
    sim = start_sim(axes="1", where=where)
    server = start_server({"veltra/line/1": {"Port": sim.link, "Search": "single", "Preset": "default"}},
                          {"veltra/axis/1": ("veltra/line/1", 1)})
    line, axis = server.device("veltra/line/1"), server.device("veltra/axis/1")
    assert wait_for(lambda: axis.state() == tango.DevState.ON), axis.status()
    events = []
    axis.subscribe_event("Position", tango.EventType.CHANGE_EVENT, events.append)
    # The simulator vanishes: the pty hangs up in the middle of a reply.
    sim.stop()
    assert wait_for(lambda: line.state() == tango.DevState.FAULT), line.status()
    assert sim.link in line.status()
    assert axis.state() == tango.DevState.FAULT
    assert sim.link in axis.status()
    with pytest.raises(tango.DevFailed) as caught:
        axis.Position
    assert reason(caught) == "Veltra_LineFailed"
    with pytest.raises(tango.DevFailed) as caught:
        axis.Position = 100
    assert reason(caught) == "Veltra_LineFailed"
    assert wait_for(lambda: any(e.err for e in events))
    # The controller comes back on the same port: the server opens it again by itself.
    sim = start_sim(axes="1", where=where)
    assert wait_for(lambda: axis.state() == tango.DevState.ON, timeout=15), axis.status()
    assert line.state() == tango.DevState.ON
    axis.Position = 500
    assert wait_for(lambda: axis.state() == tango.DevState.ON)
    assert axis.Position == pytest.approx(500, abs=100)


@pytest.mark.parametrize("fault", ["empty-tb:1", "garbage:1", "garbled-tp:1", "flood:1"])
def test_an_axis_that_answers_wrongly_fails_alone(start_sim, start_server, fault):
    """A controller that answers nothing usable is that axis's fault: the line stays open
    and the other axis keeps being served."""
    sim = start_sim(axes="1-2", faults=[fault])
    server = start_server({"veltra/line/1": {"Port": sim.link, "Search": "network4", "Preset": "default"}},
                          {"veltra/axis/1": ("veltra/line/1", 1), "veltra/axis/2": ("veltra/line/1", 2)})
    line, bad, good = (server.device(d) for d in ("veltra/line/1", "veltra/axis/1", "veltra/axis/2"))
    assert wait_for(lambda: bad.state() == tango.DevState.FAULT), bad.status()
    assert "axis 1" in bad.status() and sim.link in bad.status()
    assert wait_for(lambda: good.state() == tango.DevState.ON), good.status()
    found = line.read_attribute("Axes").value
    time.sleep(1.5)
    assert line.state() == tango.DevState.ON, line.status()
    assert good.state() == tango.DevState.ON, good.status()
    assert list(line.read_attribute("Axes").value) == list(found)
    with pytest.raises(tango.DevFailed) as caught:
        bad.Position
    assert reason(caught) == "Veltra_LineFailed"


def test_a_line_that_vanishes_during_an_exchange(tmp_path, start_sim, start_server):
    sim = start_sim(axes="1", faults=["vanish"])
    server = start_server({"veltra/line/1": {"Port": sim.link, "Search": "single", "Preset": "default"}},
                          {"veltra/axis/1": ("veltra/line/1", 1)})
    line = server.device("veltra/line/1")
    assert wait_for(lambda: line.state() == tango.DevState.FAULT), line.status()
    assert sim.link in line.status()
    assert wait_for(lambda: sim.proc.poll() is not None)


def test_two_lines_in_one_server(start_sim, start_server):
    first, second = start_sim(axes="1"), start_sim(axes="3")
    server = start_server(
        # Two polls a second leave each line quiet long enough for its log to settle
        # (SimProcess.received): a round of six queries leaves too little at four.
        {"veltra/line/1": {"Port": first.link, "Search": "single", "Axis": 1, "Preset": "default", "PollRate": 2},
         "veltra/line/2": {"Port": second.link, "Search": "network4", "Preset": "default", "PollRate": 2}},
        {"veltra/axis/1": ("veltra/line/1", 1), "veltra/axis/3": ("veltra/line/2", 3)})
    one, three = server.device("veltra/axis/1"), server.device("veltra/axis/3")
    assert wait_for(lambda: one.state() == three.state() == tango.DevState.ON), (one.status(), three.status())
    assert list(server.device("veltra/line/2").Axes) == [3]
    mark1, mark2 = first.mark(), second.mark()
    one.Position = 1000
    three.Position = -1000
    assert b"MA1000\r" in first.received(mark1) and b"MA-1000" not in first.received(mark1)
    assert b"MA-1000\r" in second.received(mark2) and b"MA1000\r" not in second.received(mark2)
    assert wait_for(lambda: one.state() == three.state() == tango.DevState.ON)
    assert one.Position == pytest.approx(1000, abs=50) and three.Position == pytest.approx(-1000, abs=50)
    # One line lost leaves the other running.
    first.stop()
    assert wait_for(lambda: one.state() == tango.DevState.FAULT)
    mark2 = second.mark()
    three.Position = 0
    assert b"MA0\r" in second.received(mark2)
    assert three.state() in (tango.DevState.MOVING, tango.DevState.ON)


def test_a_read_only_server_refuses_what_moves_stores_or_sends(start_sim, start_server):
    sim = start_sim(axes="1")
    # At 2 rounds a second the line falls quiet between the poll's rounds, so that what
    # it received can be read whole.
    server = start_server({"veltra/line/1": {"Port": sim.link, "Search": "single", "Preset": "default",
                                             "PollRate": 2}},
                          {"veltra/axis/1": ("veltra/line/1", 1)}, read_only=True)
    axis = server.device("veltra/axis/1")
    assert wait_for(lambda: axis.state() == tango.DevState.ON), axis.status()
    mark = sim.mark()
    for request in (lambda: setattr(axis, "Position", 100), lambda: axis.MoveRelative(100),
                    lambda: setattr(axis, "Velocity", 100), lambda: axis.Command("MR1"),
                    lambda: axis.Straight("MR1"), lambda: axis.Stop(),
                    lambda: axis.MacrosPush(([0], [MACROS])), lambda: server.device("veltra/line/1").Scan()):
        with pytest.raises(tango.DevFailed) as caught:
            request()
        assert reason(caught) == "Veltra_ReadOnly"
    sent = sim.received(mark)
    assert re.fullmatch(rb"(TP\r|TF\r|TS\r|TD\r|TT\r|TE\r)*", sent), sent
    assert axis.Position == 0


CLIENT = r"""
import sys, tango
axis = tango.DeviceProxy(sys.argv[1])
axis.set_timeout_millis(30000)
print("pushing", flush=True)
axis.MacrosPush(([1], [sys.argv[2]]))
"""


def test_a_client_killed_during_a_push(one_line):
    sim, server, axis = one_line
    macros = "".join("[MC%02d] MR%d\r\n" % (n, 10 * n) for n in range(1, 9))
    client = subprocess.Popen(
        [sys.executable, "-c", CLIENT, "tango://127.0.0.1:%d/veltra/axis/1#dbase=no" % server.port, macros],
        stdout=subprocess.PIPE, text=True)
    assert client.stdout.readline() == "pushing\n"
    mark = sim.mark()
    assert wait_for(lambda: b"MD" in sim.received(mark))
    client.kill()
    client.wait()
    # The push runs to its end on the server, verified, and the line serves the others.
    # Requests to the same device wait for it (Tango serialises them, for about 3 s).
    def pushed():
        try:
            return axis.MacrosDiff(macros) == ""
        except tango.DevFailed as e:
            if e.args[0].reason != "API_CommandTimedOut":
                raise
            return False
    assert wait_for(pushed, timeout=20)
    assert axis.state() == tango.DevState.ON
    assert axis.Command("TB") == "B:0001"


def test_subscribers_add_no_byte_on_the_line(start_sim, start_server):
    sim = start_sim(axes="1-4")
    axes = {"veltra/axis/%d" % n: ("veltra/line/1", n) for n in range(1, 5)}
    server = start_server({"veltra/line/1": {"Port": sim.link, "Search": "network4", "Preset": "default"}}, axes)
    first = [server.device(name) for name in axes]
    assert wait_for(lambda: all(a.state() == tango.DevState.ON for a in first))
    got = []
    for a in first:
        a.subscribe_event("Position", tango.EventType.CHANGE_EVENT, got.append)
    one = received_while(sim, 2.0)
    subscribers = [server.device(name) for name in axes for _ in range(15)]
    for a in subscribers:
        a.subscribe_event("Position", tango.EventType.CHANGE_EVENT, got.append)
        a.subscribe_event("FollowingError", tango.EventType.CHANGE_EVENT, got.append)
    sixteen = received_while(sim, 2.0)
    # Nothing but the poll either way: each axis's selection and its three queries, and no
    # more of them than the poll's rate (4 a second) gives in 2 s, however many subscribe.
    # (How many fewer a loaded machine lets through in a window is not the point.)
    round_bytes = 4 * len(b"\x010TP\rTF\rTS\rTD\rTT\rTE\r")
    for sent in (one, sixteen):
        assert re.fullmatch(rb"(\x01[0-3]|TP\r|TF\r|TS\r|TD\r|TT\r|TE\r)*", sent)
        assert sent.count(b"TP\r") >= 8
        assert len(sent) <= (4 * 2 + 1) * round_bytes, len(sent)
    assert len(got) >= 16 * 4


def test_a_rate_the_line_cannot_give_is_not_claimed(start_sim, start_server):
    """Four axes on a paced line take about 330 ms a round, longer than 4 Hz allows: the
    line's Status says the rate the rounds come at, not the one asked for."""
    sim = start_sim(axes="1-4", pacing=True)
    axes = {"veltra/axis/%d" % n: ("veltra/line/1", n) for n in range(1, 5)}
    server = start_server({"veltra/line/1": {"Port": sim.link, "Search": "network4", "PollRate": 4}}, axes)
    line = server.device("veltra/line/1")
    devices = [server.device(name) for name in axes]
    assert wait_for(lambda: all(d.state() != tango.DevState.INIT for d in devices), timeout=20)
    assert wait_for(lambda: "takes longer than PollRate 4 allows" in line.status(), timeout=10), line.status()
    given = float(re.search(r"polled about ([0-9.]+) times a second", line.status()).group(1))
    assert 0.5 < given < 3.5, line.status()


def listening_addresses(pid):
    """The local addresses of the TCP sockets that process `pid` listens on."""
    inodes = set()
    for fd in os.listdir("/proc/%d/fd" % pid):
        try:
            target = os.readlink("/proc/%d/fd/%s" % (pid, fd))
        except OSError:
            continue
        if target.startswith("socket:["):
            inodes.add(target[8:-1])
    found = set()
    for table, width in (("tcp", 8), ("tcp6", 32)):
        with open("/proc/%d/net/%s" % (pid, table)) as f:
            for row in f.read().splitlines()[1:]:
                fields = row.split()
                if fields[3] == "0A" and fields[9] in inodes:  # LISTEN
                    address, port = fields[1].split(":")
                    if width == 8:
                        address = ".".join(str(b) for b in reversed(bytes.fromhex(address)))
                    found.add((address, int(port, 16)))
    return found


def test_the_server_listens_on_loopback_unless_told(start_sim, start_server):
    sim = start_sim(axes="1")
    lines = {"veltra/line/1": {"Port": sim.link, "Search": "single", "Preset": "default"}}
    axes = {"veltra/axis/1": ("veltra/line/1", 1)}
    alone = start_server(lines, axes, listen=[])
    found = listening_addresses(alone.proc.pid)
    assert found and {address for address, _ in found} == {"127.0.0.1"}, found
    alone.stop()
    # --listen names the interface (and port) that other machines reach.
    anywhere = start_server(lines, axes, listen=["--listen", "0.0.0.0:%d" % alone.port])
    assert ("0.0.0.0", alone.port) in listening_addresses(anywhere.proc.pid)
    axis = tango.DeviceProxy("tango://127.0.0.1:%d/veltra/axis/1#dbase=no" % alone.port)
    assert wait_for(lambda: axis.state() == tango.DevState.ON), axis.status()


def test_scan_and_a_line_without_served_axes(start_sim, start_server):
    sim = start_sim(axes="2-3")
    # The only axis device names a line that this server does not serve.
    server = start_server({"veltra/line/1": {"Port": sim.link, "Search": "network4"}},
                          {"veltra/axis/9": ("veltra/line/9", 2)})
    line, stray = server.device("veltra/line/1"), server.device("veltra/axis/9")
    assert stray.state() == tango.DevState.FAULT
    assert "veltra/line/9 is not served by this server instance" in stray.status()
    assert wait_for(lambda: line.state() == tango.DevState.ON), line.status()
    assert list(line.Axes) == [2, 3]
    assert "axes found 2, 3" in line.status() and sim.link in line.status()
    # No axis is served: after its search the line carries nothing.
    assert received_while(sim, 1.0) == b""
    mark = sim.mark()
    assert line.Scan() == "2, 3"
    probes = sim.received(mark)
    for address in b"3210":
        assert b"\x01" + bytes([address]) + b"TB\r" in probes
