"""Veltra DC-motor motion controllers from Python."""
import os
from types import TracebackType
from typing import Any, Callable, Iterable, Literal, NamedTuple, TypeVar, Union

_Path = Union[str, os.PathLike[str]]
_T = TypeVar("_T")

__all__ = [
    "AxesFailed", "Axis", "AxisMacros", "Error", "Line", "LineError", "Position", "Refused", "SlotDifference",
    "StillMoving", "Stopped", "VerificationFailed", "open", "read_macro_file", "write_macro_file",
]

class Error(Exception):
    """Every error of the veltra module."""

class LineError(Error):
    """The port could not be opened, or the line failed during an exchange."""
    code: int
    """The serial driver's result code (90: the port could not be opened; 0: none)."""
    port: str
    """The port as given to open()."""

class Refused(Error, ValueError):
    """Refused before anything was sent: an unknown or compound command, a control byte or a
    character that cannot go on the line in a command or macro."""

class Stopped(Error, KeyboardInterrupt):
    """Ctrl-C ended an exchange at its next boundary."""
    sent: list[int]
    """The slots a stopped copy sent."""
    not_sent: list[int]
    """The slots it did not send."""

class VerificationFailed(Error):
    """The controller read back after a copy does not hold what was sent."""
    slots: dict[int, SlotDifference]
    """The slots that differ."""

class StillMoving(Error):
    """A move still ran when a wait for its end was up."""

class AxesFailed(Error):
    """Line.each: the call failed on some axes; the others' results are kept."""
    results: dict[int, Any]
    """axis number -> what the call returned, for the axes where it succeeded."""
    errors: dict[int, Error]
    """axis number -> the error, for the axes where it failed."""

class Position(NamedTuple):
    """One poll of the position monitor, in counts."""
    position: int
    following_error: int

class SlotDifference(NamedTuple):
    """A macro slot that differs, both texts in the form that compares."""
    state: Literal["different", "only-in-file", "only-in-controller"]
    file: str
    controller: str

class Line:
    """A serial line to the controllers, held exclusively until closed."""
    @property
    def port(self) -> str: ...
    @property
    def closed(self) -> bool: ...
    @property
    def network(self) -> bool: ...
    def close(self) -> None: ...
    def __enter__(self) -> Line: ...
    def __exit__(self, *args: object) -> None: ...
    def scan(self, network: Literal[4, 16] | None = None, preset: str | None = None, axis: int = 1) -> list[Axis]:
        """START's search; `preset` one of "none", "default", "tarsis", "orvan"."""
    def axis(self, n: int) -> Axis: ...
    def axes(self, which: str | Iterable[int]) -> list[Axis]:
        """"1-3,7", "all" (the axes a search finds) or numbers."""
    def each(self, which: str | Iterable[int], call: Callable[[Axis], _T]) -> dict[int, _T]:
        """call(axis) for each axis in turn; raises AxesFailed when it failed on any."""

class Axis:
    """One controller on the line; on a network line it selects itself before each exchange."""
    @property
    def number(self) -> int: ...
    @property
    def line(self) -> Line: ...
    @property
    def macros(self) -> AxisMacros: ...
    def command(self, text: str) -> str: ...
    def straight(self, text: str) -> str: ...
    def position(self) -> Position: ...
    def stop(self) -> str: ...
    def wait(self, timeout: float = 60.0, *, motion: str = "") -> None:
        """Until the move has ended (TD = TT, TE within a band); StillMoving after `timeout` seconds."""

class AxisMacros:
    """The macros of one controller."""
    def pull(self) -> dict[int, str]: ...
    def push(self, macros: dict[int, str] | _Path, *, clear: bool = False, verify: bool = True,
             strict: bool = False) -> None: ...
    def diff(self, path: _Path, *, strict: bool = False) -> dict[int, SlotDifference]: ...

def open(
    port: str = "COM1", *, timeout: float | None = None, wait_port: float = 0.0, wait_turn: bool = False
) -> Line: ...
def read_macro_file(path: _Path, *, strict: bool = False) -> dict[int, str]: ...
def write_macro_file(path: _Path, macros: dict[int, str]) -> None: ...
