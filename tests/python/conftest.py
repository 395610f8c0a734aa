"""The veltra module against veltra-sim on a pty: the simulator program (VELTRA_SIM) is
started per test with the axes and faults the test names, and logs every byte it gets."""
import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from sim_process import SimProcess  # noqa: E402


@pytest.fixture
def start_sim(tmp_path):
    started = []

    def start(axes="1", faults=(), pacing=False):
        # The first in the test's folder, as before; each further one in a folder of its
        # own, so that every simulator has its own port, log and memory.
        where = tmp_path if not started else tmp_path / ("sim%d" % len(started))
        where.mkdir(exist_ok=True)
        sim = SimProcess(os.environ["VELTRA_SIM"], str(where), axes, faults, pacing)
        started.append(sim)
        return sim

    yield start
    for sim in started:
        sim.stop()


def probe(address, answers):
    """START's probe of one axis: its selection, "TB", and "EF" when it answered."""
    return b"\x01" + address + b"TB\r" + (b"EF\r" if answers else b"")


def select(axis):
    return b"\x01" + b"0123456789ABCDEF"[axis - 1:axis]
