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


def test_each_open_is_a_line_of_its_own(start_sim):
    first, second = start_sim(), start_sim()
    with veltra.open(first.link) as one, veltra.open(second.link) as two:
        # The same port a second time is held, as by another program: nothing is sent.
        mark = first.mark()
        with pytest.raises(veltra.LineError, match="in use by another program") as caught:
            veltra.open(first.link)
        assert caught.value.code == IN_USE
        assert first.received(mark) == b""
        assert one.axis(1).command("EF") == "EF, done." and two.axis(1).command("EF") == "EF, done."
        one.close()
        assert two.axis(1).command("TB") == "B:0001"


def test_two_lines_driven_from_two_threads(start_sim):
    macros = {n: "MR%d" % (100 * n) for n in range(1, 7)}

    def push(line, failures):
        try:
            line.scan()
            line.axis(1).macros.push(macros, verify=True)
            assert line.axis(1).macros.pull() == macros
        except Exception as e:  # noqa: BLE001 - reported by the main thread
            failures.append(e)

    # The bytes of one line alone, then of two lines at once: each line's the same.
    alone = start_sim()
    failures = []
    with veltra.open(alone.link) as line:
        push(line, failures)
    assert failures == []
    sims = [start_sim(), start_sim()]
    lines = [veltra.open(sim.link) for sim in sims]
    threads = [threading.Thread(target=push, args=(line, failures)) for line in lines]
    for t in threads:
        t.start()
    for t in threads:
        t.join(timeout=60)
    for line in lines:
        line.close()
    assert failures == []
    for sim in sims:
        assert sim.received() == alone.received()


def test_a_second_thread_on_one_line_raises_or_waits_its_turn(start_sim):
    sim = start_sim()
    for wait_turn in (False, True):
        with veltra.open(sim.link, wait_turn=wait_turn) as line:
            line.scan()
            outcome = []

            def second():
                try:
                    outcome.append(line.axis(1).command("TB"))
                except veltra.Error as e:
                    outcome.append(e)

            thread = threading.Thread(target=second)
            # The push holds the line for its pauses; the second call comes meanwhile.
            pushing = threading.Thread(target=lambda: line.axis(1).macros.push({n: "MR%d" % n for n in range(1, 7)}))
            pushing.start()
            time.sleep(0.3)
            thread.start()
            pushing.join()
            thread.join()
            if wait_turn:
                assert outcome == ["B:0001"]
            else:
                assert isinstance(outcome[0], veltra.Error) and "busy" in str(outcome[0])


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
