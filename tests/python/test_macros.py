"""Macros: pulled, pushed with verification, compared; macro files read and written."""
import os
import warnings

import pytest
import veltra

MACROS = {0: "MN", 1: "MR1000,WS", 7: "MA-2500", 12: "SV6000,SA150000"}


def test_push_pull_diff(start_sim, tmp_path):
    sim = start_sim(axes="1,2")
    with veltra.open(sim.link) as line:
        line.scan(network=4)
        two = line.axis(2)
        assert two.macros.push(MACROS, clear=True) is None
        got = sim.received()
        assert b"RM\r" in got and b"MD7,MA-2500\r" in got
        assert two.macros.pull() == MACROS

        path = tmp_path / "stage2.vmf"
        veltra.write_macro_file(path, two.macros.pull())
        assert [p.name for p in tmp_path.iterdir() if p.name.startswith(".stage2")] == []
        assert veltra.read_macro_file(str(path)) == MACROS
        assert two.macros.diff(path) == {}

        veltra.write_macro_file(path, {**MACROS, 7: "MA-2600", 20: "WS"})
        assert two.macros.diff(path) == {
            7: veltra.SlotDifference("different", "MA-2600", "MA-2500"),
            20: veltra.SlotDifference("only-in-file", "WS", ""),
        }
        # Axis 1 was never written to.
        assert set(line.axis(1).macros.diff(path)) == {0, 1, 7, 12, 20}

        # A file pushed without clearing: the controller keeps its other macros.
        veltra.write_macro_file(path, {3: "MR300"})
        two.macros.push(path, verify=True)
        assert two.macros.pull() == {**MACROS, 3: "MR300"}


def test_a_dropped_macro_fails_the_verification(start_sim):
    sim = start_sim(faults=["drop-macro"])
    with veltra.open(sim.link) as line:
        line.scan()
        with pytest.raises(veltra.VerificationFailed, match="NOT verified: slot 0 missing") as caught:
            line.axis(1).macros.push(MACROS, clear=True)
        assert caught.value.slots == {0: veltra.SlotDifference("only-in-file", "MN", "")}
        # Without the read-back nothing is noticed.
        line.axis(1).macros.push({5: "MR5"}, verify=False)


def test_a_copy_on_a_vanishing_line_raises_line_error(start_sim):
    # The line goes at the controller's check, before anything of the set is sent.
    sim = start_sim(faults=["vanish"])
    with veltra.open(sim.link) as line:
        with pytest.raises(veltra.LineError, match="axis 1 did not answer") as caught:
            line.axis(1).macros.push({n: "MR%d" % (100 * n) for n in range(1, 13)})
        assert caught.value.code != 0
    assert b"MD" not in sim.received()


def test_macro_files(tmp_path):
    path = tmp_path / "set.vmf"
    veltra.write_macro_file(path, MACROS)
    data = path.read_bytes()
    assert data.startswith(b"// Veltra Macro File, created ") and b"\r\n[MC07] MA-2500\r\n" in data
    assert veltra.read_macro_file(path) == MACROS

    # A number over 31 is told and left out, as the file manager does.
    path.write_bytes(data + b"[MC40] MR1\r\n")
    with warnings.catch_warnings(record=True) as told:
        warnings.simplefilter("always")
        assert veltra.read_macro_file(path) == MACROS
    assert [str(w.message) for w in told] == ["%s: line 6: macro 40 is over 31, not used" % path]

    # Replaced whole or not at all: a failed write leaves the file as it was.
    os.chmod(tmp_path, 0o500)
    try:
        if not os.access(tmp_path, os.W_OK):  # root may write anyway
            with pytest.raises(veltra.Error, match=str(path)):
                veltra.write_macro_file(path, {1: "MR1"})
    finally:
        os.chmod(tmp_path, 0o700)
    assert path.read_bytes() == data + b"[MC40] MR1\r\n"


@pytest.mark.parametrize("macros, why", [
    ({32: "MR1"}, "numbered 0 to 31"),
    ({1: "M" * 128}, "longer than 127"),
    ({1: "MR1\r\nMR2"}, "cannot carry"),
])
def test_sets_that_are_no_macro_file(tmp_path, macros, why):
    with pytest.raises(ValueError, match=why):
        veltra.write_macro_file(tmp_path / "x.vmf", macros)
    assert list(tmp_path.iterdir()) == []


def test_files_that_cannot_be_read(start_sim, tmp_path):
    with pytest.raises(veltra.Error, match="nothing.vmf"):
        veltra.read_macro_file(tmp_path / "nothing.vmf")
    bad = tmp_path / "bad.vmf"
    bad.write_bytes(b"[MCx1] MR1\r\n")
    with pytest.raises(veltra.Error, match='macro number "x1" is not a number'):
        veltra.read_macro_file(bad)
    sim = start_sim()
    with veltra.open(sim.link) as line:
        with pytest.raises(veltra.Error, match="no macros"):
            line.axis(1).macros.push({1: "M"})
        assert sim.received() == b""
