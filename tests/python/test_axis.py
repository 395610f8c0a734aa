"""The search, and one axis's commands: through the translator, as typed, the position
poll and the stop, with the bytes each puts on the line."""
import re
import time

import pytest
import veltra

from conftest import probe, select

# The Tarsis preset's command lines, as START sends them to each controller found.
TARSIS = b"DP50,DI20,DD300\rDL2000\rDH\rBF,MN\rSV150000\rSA1350000\r"


def test_network_scan_sends_starts_bytes(start_sim):
    sim = start_sim(axes="2,4")
    with veltra.open(sim.link) as line:
        found = line.scan(network=4, preset="tarsis")
        assert [a.number for a in found] == [2, 4] and line.network
        # Highest axis first, the preset into each found at once, then the lowest found selected.
        assert sim.received() == (probe(b"3", True) + TARSIS + probe(b"2", False) + probe(b"1", True) + TARSIS
                                  + probe(b"0", False) + select(2))
        # The line is left on axis 2: its first command needs no selection.
        mark = sim.mark()
        assert found[0].command("TB") == "B:0002"
        assert sim.received(mark) == b"TB\r"


def test_single_axis_scan(start_sim):
    sim = start_sim(axes="3")
    with veltra.open(sim.link) as line:
        assert [a.number for a in line.scan(axis=3)] == [3]
        assert sim.received() == probe(b"2", True)
        assert not line.network
        mark = sim.mark()
        # A single-axis line is addressed as it stands: no selection goes out.
        assert line.axis(3).command("TB") == "B:0003"
        assert sim.received(mark) == b"TB\r"
        assert line.scan(axis=1) == []


@pytest.mark.parametrize("kwargs", [{"network": 8}, {"preset": "fast"}, {"axis": 17}])
def test_scan_arguments_are_checked(start_sim, kwargs):
    sim = start_sim()
    with veltra.open(sim.link) as line:
        with pytest.raises(ValueError):
            line.scan(**kwargs)
        assert sim.received() == b""


def test_commands_select_their_axis_once(start_sim):
    sim = start_sim(axes="1,3")
    with veltra.open(sim.link) as line:
        one, three = line.axis(1), line.axis(3)
        assert three.command("EF") == "EF, done."
        assert one.command("EF") == "EF, done."
        mark = sim.mark()
        assert three.command("sv6000") == "SV6000, done."
        assert three.command("MR1000") == "MR1000, done."
        assert re.fullmatch(r"P:[+-]\d{10}", three.command("TP"))
        assert one.straight("TB") == "B:0001"
        assert sim.received(mark) == select(3) + b"SV6000\rMR1000\rTP\r" + select(1) + b"TB\r"


@pytest.mark.parametrize("text, reply", [("XX", "command not found"), ("TP,TF", "no compound commands in this mode")])
def test_refused_commands_send_nothing(start_sim, text, reply):
    sim = start_sim()
    with veltra.open(sim.link) as line:
        axis = line.axis(1)
        axis.command("EF")
        mark = sim.mark()
        with pytest.raises(veltra.Refused, match=reply):
            axis.command(text)
        assert sim.received(mark) == b""


def test_a_silent_axis_fails_the_line(start_sim):
    sim = start_sim(axes="1")
    with veltra.open(sim.link) as line:
        with pytest.raises(veltra.LineError, match="timeout") as caught:
            line.axis(2).command("TP")
        assert caught.value.code in (0x43, 0x53) and caught.value.port == sim.link
        with pytest.raises(veltra.LineError, match="axis 2 did not answer"):
            line.axis(2).position()


def test_move_wait_until_settled_and_stop(start_sim):
    sim = start_sim(axes="2")
    with veltra.open(sim.link) as line:
        (axis,) = line.scan(network=4, preset="default")
        assert axis.position() == veltra.Position(0, 0)
        axis.command("MR4000")
        last, deadline = None, time.monotonic() + 20
        while time.monotonic() < deadline:
            now = axis.position()
            if now == last:
                break
            last = now
            time.sleep(0.1)
        assert isinstance(last, veltra.Position) and last.position == 4000 and last.following_error == 0

        # The stop holds the motor where it is read to be.
        mark = sim.mark()
        assert axis.stop() == "Motor stopped at 4000"
        assert sim.received(mark) == b"TP\rMA4000\r\r"
        # Motion as typed: the controller's own answer, if any, comes back.
        assert axis.straight("MR-500") == ""
        assert axis.straight("TB") == "B:0002"
