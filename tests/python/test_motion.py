"""Waiting for a move's end as the controller tells it, the stop, several axes in one
call, and the line's time-outs: settable, and a wait for a port another program holds."""
import fcntl
import os
import re
import threading
import time

import pytest
import veltra


def profile_runs(axis):
    return axis.command("TD")[2:] != axis.command("TT")[2:]


def test_wait_until_the_controller_says_the_move_ended(start_sim):
    sim = start_sim(axes="2")
    with veltra.open(sim.link) as line:
        (axis,) = line.scan(network=4, preset="default")
        axis.command("MR9000")  # 1.5 s at the default 6000 counts/s
        mark = sim.mark()
        started = time.monotonic()
        assert axis.wait(timeout=10) is None
        assert time.monotonic() - started >= 1.2
        # The axis asked whether it answers, then only its dynamic target, target and error.
        assert re.fullmatch(rb"TB\r(TD\rTT\rTE\r)+", sim.received(mark))
        assert not profile_runs(axis)
        # No move: the wait ends once the error has stayed within the band, two readings.
        mark = sim.mark()
        axis.wait(timeout=1)
        assert sim.received(mark) == b"TB\r" + b"TD\rTT\rTE\r" * 2
        # What counts as the end is a parameter; a text it cannot take is refused unsent.
        mark = sim.mark()
        axis.wait(timeout=1, motion="settle-reads=3,settle-band=0")
        assert sim.received(mark) == b"TB\r" + b"TD\rTT\rTE\r" * 3
        mark = sim.mark()
        with pytest.raises(ValueError, match="settle-band"):
            axis.wait(motion="settle-band=x")
        assert sim.received(mark) == b""


def test_a_wait_that_runs_out_and_the_stop(start_sim):
    sim = start_sim(axes="1")
    with veltra.open(sim.link) as line:
        (axis,) = line.scan(preset="default")
        axis.command("MR60000")
        started = time.monotonic()
        with pytest.raises(veltra.StillMoving, match="axis 1: the move still runs after 0.3"):
            axis.wait(timeout=0.3)
        assert 0.3 <= time.monotonic() - started < 1.0
        assert profile_runs(axis)
        held = int(axis.stop().rsplit(" ", 1)[1])
        axis.wait(timeout=5)
        assert abs(axis.position().position - held) < 2000 and held < 60000


@pytest.mark.parametrize("fault", ["silent", "garbage", "long-reply", "flood"])
def test_a_wait_without_a_reading_fails_the_line(start_sim, fault):
    sim = start_sim(axes="1", faults=[fault])
    with veltra.open(sim.link, timeout=0.3) as line:
        with pytest.raises(veltra.LineError) as caught:
            line.axis(1).wait(timeout=1)
        assert caught.value.port == sim.link and "axis 1" in str(caught.value)


def test_several_axes_in_one_call(start_sim):
    sim = start_sim(axes="1,2,4")
    with veltra.open(sim.link, timeout=0.3) as line:
        assert [a.number for a in line.axes("all")] == [1, 2, 4]
        assert [a.number for a in line.axes("4,1-2")] == [1, 2, 4]
        assert [a.number for a in line.axes([4, 2])] == [4, 2]
        for bad in ("0", "1-17", "3-1", "1,", "x"):
            with pytest.raises(ValueError):
                line.axes(bad)

        assert line.each("1-2", lambda a: a.command("TB")) == {1: "B:0001", 2: "B:0002"}
        # One after the other, each selected once; a failing axis does not hide the others.
        mark = sim.mark()
        with pytest.raises(veltra.AxesFailed, match="axis 3: .*timeout") as caught:
            line.each("1-4", lambda a: a.command("TB"))
        assert caught.value.results == {1: "B:0001", 2: "B:0002", 4: "B:0004"}
        assert list(caught.value.errors) == [3] and isinstance(caught.value.errors[3], veltra.LineError)
        # (The link error's answer selects the failing axis again, as the program does.)
        assert sim.received(mark) == b"\x010TB\r\x011TB\r\x012TB\r\x012\x013TB\r"

        # What is not the module's error is not kept, nor is a stop: either ends the call.
        with pytest.raises(ZeroDivisionError):
            line.each([1, 2], lambda a: 1 / 0)
        called = []

        def stopped(axis):
            called.append(axis.number)
            raise veltra.Stopped("Ctrl-C")

        with pytest.raises(veltra.Stopped):
            line.each([1, 2], stopped)
        assert called == [1]


def test_reply_timeout(start_sim):
    sim = start_sim(axes="1")
    for timeout, low, high in ((0.2, 0.2, 0.5), (1.5, 1.5, 2.0)):
        with veltra.open(sim.link, timeout=timeout) as line:
            started = time.monotonic()
            with pytest.raises(veltra.LineError, match="timeout"):
                line.axis(2).command("TB")
            assert low <= time.monotonic() - started < high
    with pytest.raises(ValueError):
        veltra.open(sim.link, timeout=0)


def test_wait_for_a_port_another_program_holds(start_sim):
    sim = start_sim()
    fd = os.open(sim.slave, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        started = time.monotonic()
        with pytest.raises(veltra.LineError, match="in use by another program"):
            veltra.open(sim.link, wait_port=0.4)
        assert 0.4 <= time.monotonic() - started < 1.0
    except BaseException:
        os.close(fd)
        raise
    # The holder lets go half a second later; the open waits for it.
    release = threading.Timer(0.5, os.close, (fd,))
    release.start()
    try:
        started = time.monotonic()
        with veltra.open(sim.link, wait_port=10) as line:
            assert time.monotonic() - started >= 0.5
            assert [a.number for a in line.scan()] == [1]
    finally:
        release.join()
