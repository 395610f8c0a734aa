"""Opening and closing a line, who may hold it, and how it fails."""
import fcntl
import os
import threading
import time

import pytest
import veltra

from conftest import select

IN_USE = 90  # the driver's code for a port that cannot be opened


def test_open_close_and_the_context_manager(start_sim):
    sim = start_sim()
    line = veltra.open(sim.link)
    assert not line.closed and line.port == sim.link and line.network
    # The search leaves the controller's echo off for the queries below.
    assert [a.number for a in line.scan()] == [1]
    line.close()
    assert line.closed
    line.close()  # closing twice does nothing
    with pytest.raises(veltra.Error, match="closed"):
        line.axis(1).command("TP")

    # The context manager gives the port back on the way out, an exception too.
    with pytest.raises(veltra.Refused):
        with veltra.open(sim.link) as held:
            held.axis(1).command("XX")
    assert held.closed
    with veltra.open(sim.link) as again:
        assert again.axis(1).command("TB") == "B:0001"
    assert again.closed


def test_one_line_at_a_time(start_sim):
    sim = start_sim()
    with veltra.open(sim.link) as line:
        with pytest.raises(veltra.Error, match="open already") as caught:
            veltra.open(sim.link)
        assert type(caught.value) is veltra.Error
        assert not line.closed and line.axis(1).command("EF") == "EF, done."


def test_a_port_held_by_another_program_raises_at_once(start_sim):
    sim = start_sim()
    # Another program holds the port, as the operator program does (flock).
    fd = os.open(sim.slave, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        mark = sim.mark()
        started = time.monotonic()
        with pytest.raises(veltra.LineError, match="in use by another program") as caught:
            veltra.open(sim.link)
        assert time.monotonic() - started < 1.0
        assert caught.value.code == IN_USE and caught.value.port == sim.link
        assert sim.received(mark) == b""
    finally:
        os.close(fd)
    with veltra.open(sim.link) as line:  # free again, and the failed open left nothing behind
        assert [a.number for a in line.scan()] == [1]


@pytest.mark.parametrize("port, cause", [
    ("/nonexistent/ttyUSB9", "no such device"),
    ("COM7", None),
    ("ttyUSB0", None),
    ("tcp://:4001", None),
])
def test_ports_that_cannot_be_opened(port, cause):
    if cause:
        with pytest.raises(veltra.LineError, match=cause) as caught:
            veltra.open(port)
        assert caught.value.code == IN_USE and caught.value.port == port
    else:
        with pytest.raises(ValueError, match="COM1 to COM6|tcp://HOST:PORT"):
            veltra.open(port)


def test_com_numbers_go_where_the_environment_says(start_sim, monkeypatch):
    sim = start_sim()
    monkeypatch.setenv("VELTRA_COM3", sim.link)
    with veltra.open("com3") as line:
        assert line.port == "com3" and sim.link in repr(line)
        assert [a.number for a in line.scan()] == [1]


def test_a_vanishing_line_raises_line_error(start_sim):
    sim = start_sim(faults=["vanish"])
    with veltra.open(sim.link) as line:
        axis = line.axis(1)
        with pytest.raises(veltra.LineError) as caught:
            axis.command("TP")
        assert caught.value.code != 0 and caught.value.port == sim.link
        # Every exchange after it fails too, at once rather than hanging.
        for call in (lambda: axis.command("TP"), axis.position, lambda: axis.straight("TB"), axis.macros.pull):
            started = time.monotonic()
            with pytest.raises(veltra.LineError):
                call()
            assert time.monotonic() - started < 5


def test_another_thread_runs_while_a_query_waits(start_sim):
    sim = start_sim(axes="1")
    with veltra.open(sim.link) as line:
        silent = line.axis(2)  # no controller answers there: the read takes its whole budget
        counted = 0
        waiting = threading.Event()
        failure = []

        def query():
            waiting.set()
            try:
                silent.command("TP")
            except veltra.LineError as e:
                failure.append(e)

        worker = threading.Thread(target=query)
        worker.start()
        waiting.wait()
        time.sleep(0.1)
        # The line is busy: a second call raises at once instead of interleaving bytes.
        with pytest.raises(veltra.Error, match="another thread"):
            line.axis(1).command("TP")
        with pytest.raises(veltra.Error, match="another thread"):
            line.close()
        while worker.is_alive():
            counted += 1
        worker.join()
        assert failure and "timeout" in str(failure[0])
        # Python ran meanwhile: the count goes on for the read's 800 ms less what passed.
        assert counted > 10000
        assert sim.received().startswith(select(2) + b"TP\r")


def test_network_ports_work_from_the_build_tree():
    # The network module is found beside the extension, wherever the interpreter is.
    import socket
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    port = server.getsockname()[1]
    try:
        with veltra.open("tcp://127.0.0.1:%d" % port) as line:
            assert not line.closed
    finally:
        server.close()
