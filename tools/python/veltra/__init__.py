"""Veltra DC-motor motion controllers from Python.

    import veltra
    with veltra.open("COM1") as line:
        for axis in line.scan(network=4, preset="tarsis"):
            print(axis.number, axis.command("TP"))
"""
from veltra._veltra import (  # noqa: F401
    Axis,
    AxisMacros,
    Error,
    Line,
    LineError,
    Position,
    Refused,
    SlotDifference,
    Stopped,
    VerificationFailed,
    open,
    read_macro_file,
    write_macro_file,
)

__all__ = [
    "Axis", "AxisMacros", "Error", "Line", "LineError", "Position", "Refused", "SlotDifference",
    "Stopped", "VerificationFailed", "open", "read_macro_file", "write_macro_file",
]
