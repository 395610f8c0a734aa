"""No failure reported as success and no data lost: the module against the simulator's faults."""
import re

import pytest
import veltra

from conftest import select

MACROS = {0: "MN", 1: "MR1000,WS", 7: "MA-2500", 12: "SV6000,SA150000"}

FAULTS = ("silent", "empty-tb", "short-tp", "short-tf", "bad-tp", "bad-tf", "garbled-tp", "garbled-tf", "garbage",
          "long-reply", "flood", "bad-listing", "vanish", "drop-macro")


@pytest.mark.parametrize("fault", FAULTS)
def test_a_deploy_stores_the_set_or_raises(start_sim, fault):
    sim = start_sim(faults=[fault])
    try:
        with veltra.open(sim.link) as line:
            line.axis(1).macros.push(MACROS, clear=True)
    except veltra.Error:
        return
    with veltra.open(sim.link) as line:
        line.axis(1).command("UD")
    stored = sim.stored_macros_when_settled(1, MACROS)
    sim.stop()
    assert stored == MACROS


def test_an_axis_that_does_not_answer_is_a_line_error(start_sim):
    sim = start_sim(axes="1,2", faults=["silent:2"])
    with veltra.open(sim.link) as line:
        for n in (2, 9):
            with pytest.raises(veltra.LineError, match="axis %d did not answer" % n):
                line.axis(n).macros.pull()
        mark = sim.mark()
        with pytest.raises(veltra.LineError, match="axis 2 did not answer"):
            line.axis(2).macros.push(MACROS, clear=True)
        assert b"RM" not in sim.received(mark)
        with pytest.raises(veltra.LineError):
            line.axis(9).stop()


@pytest.mark.parametrize("call, text, said", [
    ("push", {7: "MR7\rRM"}, "macro 7 holds the control byte 0x0D (CR)"),
    ("push", {3: "MR3000\x011RM"}, "macro 3 holds the selection byte 0x01 (SOH)"),
    ("command", "TP\rMR5", "0x0D (CR)"),
    ("command", "MR\u20ac5", "U+20AC"),
    ("straight", "TB\nRM", "0x0A (LF)"),
])
def test_text_that_cannot_go_on_the_line_is_refused_before_anything_is_sent(start_sim, call, text, said):
    sim = start_sim()
    with veltra.open(sim.link) as line:
        axis = line.axis(1)
        mark = sim.mark()
        target = axis.macros.push if call == "push" else getattr(axis, call)
        with pytest.raises(veltra.Refused, match=re.escape(said)) as caught:
            target(text)
        assert isinstance(caught.value, ValueError)
        assert sim.received(mark) in (b"", select(1))
        assert b"RM" not in sim.received()


def test_typographic_dashes_become_minus_and_the_echo_is_read_past(start_sim, tmp_path):
    sim = start_sim()  # a fresh controller: its echo is on
    with veltra.open(sim.link) as line:
        axis = line.axis(1)
        assert axis.command("TP") == "P:+0000000000"
        assert axis.command("MR\u22125000") == "MR-5000, done."
        path = tmp_path / "dash.vmf"
        path.write_bytes("// Veltra Macro File\r\n[MC02] MR\u2013500\r\n".encode())
        axis.macros.push(path)
        assert axis.macros.pull()[2] == "MR-500"


@pytest.mark.parametrize("fault, call", [
    ("garbled-tp", "command"), ("bad-tp", "command"), ("garbage", "command"), ("long-reply", "command"),
    ("garbled-tp", "position"), ("garbled-tf", "position"), ("silent", "straight"), ("vanish", "straight"),
])
def test_a_reply_that_is_not_a_reply_is_a_line_error(start_sim, fault, call):
    sim = start_sim(faults=[fault])
    with veltra.open(sim.link) as line:
        axis = line.axis(1)
        with pytest.raises(veltra.LineError) as caught:
            axis.position() if call == "position" else getattr(axis, call)("TP")
        assert str(caught.value)


def test_bad_bytes_raise_veltra_errors_with_a_reason(tmp_path):
    path = tmp_path / "latin1.vmf"
    path.write_bytes(b"// Veltra Macro File\r\n[MC01] MR1\xe9\r\n")
    with pytest.raises(veltra.Error, match="macro 1 is not UTF-8 text"):
        veltra.read_macro_file(path)


def test_stale_input_is_discarded_at_open(start_sim):
    sim = start_sim()
    with veltra.open(sim.link) as line:
        line.scan()
        assert line.axis(1).command("TP") == "P:+0000000000"
    with veltra.open(sim.link) as line:
        assert line.axis(1).position() == (0, 0)


HEADER = b"// Veltra Macro File\r\n"


@pytest.mark.parametrize("body, told", [
    (b"[MC-1] MR1\r\n[MC02] MR2\r\n", "line 2: macro number -1 is below 0, not used"),
    (b"[MC02] MR2\r\n[MC32] MR3\r\n", "line 3: macro 32 is over 31, not used"),
    (b"[MC02] MR2\r\n\r\n[MC02] MR3\r\n", "line 4: macro 2 is defined again (first on line 2); this line is used"),
    (b"[MC02] MR" + b"1" * 130 + b"\r\n", "line 2: macro 2 has 132 characters; the controller keeps 127"),
])
def test_what_the_reader_passes_over_is_told_with_its_line_and_strict_refuses_it(start_sim, tmp_path, body, told):
    path = tmp_path / "warn.vmf"
    path.write_bytes(HEADER + body)
    with pytest.warns(UserWarning, match=re.escape(told)):
        assert 2 in veltra.read_macro_file(path)
    sim = start_sim()
    with veltra.open(sim.link) as line:
        mark = sim.mark()
        with pytest.raises(veltra.Refused, match=re.escape(told)):
            line.axis(1).macros.push(path, strict=True)
        assert sim.received(mark) == b""


@pytest.mark.parametrize("data, reason", [
    (b"\xef\xbb\xbf" + HEADER + b"[MC01] MR1\r\n", "line 1: the file starts with a UTF-8 byte order mark"),
    (HEADER + b"# my stage\r\n[MC01] MR1\r\n", "line 2: '#' does not start a comment"),
])
def test_a_line_that_stops_the_reading_is_named(tmp_path, data, reason):
    path = tmp_path / "bad.vmf"
    path.write_bytes(data)
    with pytest.raises(veltra.Error, match=re.escape(reason)):
        veltra.read_macro_file(path)


def test_ctrl_c_stops_a_copy_at_the_next_slot_naming_what_was_sent(start_sim):
    import os
    import signal
    import threading
    sim = start_sim()
    with veltra.open(sim.link) as line:
        axis = line.axis(1)
        axis.command("EF")
        threading.Timer(0.8, os.kill, (os.getpid(), signal.SIGINT)).start()
        with pytest.raises(veltra.Stopped) as caught:
            axis.macros.push({n: "MR%d" % (100 * n) for n in range(1, 13)})
        assert isinstance(caught.value, KeyboardInterrupt)
        stopped = caught.value
        assert stopped.sent and stopped.not_sent and sorted(stopped.sent + stopped.not_sent) == list(range(1, 13))
        sent = [c for c in sim.received().split(b"\r") if c.startswith(b"MD")]
        assert sent == [b"MD%d,MR%d" % (n, 100 * n) for n in stopped.sent]
        # The line is left consistent: the next exchange works.
        assert axis.command("TB") == "B:0001"


def test_a_fresh_controller_is_polled_and_commanded_without_a_scan(start_sim):
    sim = start_sim(pacing=True)  # echo on, and the echo takes its time on the line
    with veltra.open(sim.link) as line:
        axis = line.axis(1)
        assert axis.command("MR0") == "MR0, done."
        assert axis.command("TB") == "B:0001"
        assert axis.position() == (0, 0)
