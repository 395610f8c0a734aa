"""Veltra DC-motor motion controllers from Python.

    import veltra
    with veltra.open("COM1") as line:
        for axis in line.scan(network=4, preset="tarsis"):
            print(axis.number, axis.command("TP"))
"""
from veltra._veltra import (  # noqa: F401
    AxesFailed,
    Axis,
    AxisMacros,
    Error,
    Line,
    LineError,
    Position,
    Refused,
    SlotDifference,
    StillMoving,
    Stopped,
    VerificationFailed,
    open,
    read_macro_file,
    write_macro_file,
)

__all__ = [
    "AxesFailed", "Axis", "AxisMacros", "Error", "Line", "LineError", "Position", "Refused", "SlotDifference",
    "StillMoving", "Stopped", "VerificationFailed", "open", "read_macro_file", "write_macro_file",
]
