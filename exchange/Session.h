// The line driven without a person, for the command-line tool and the Python module:
// naming and opening the port with the cause of a failure in words (the windows the
// command path reaches are answered by link/UnattendedWindows.h), START's search by its choices, commands through the
// translator or as typed, and the macro files read and written with what they met.
// The callers decide how to tell it (a message and an exit status, an exception).
#pragma once

#include "core/MacroCompare.h"
#include "core/MacroFile.h"
#include "exchange/MacroCopy.h"
#include "exchange/MacroListing.h"
#include "exchange/Outcome.h"
#include "exchange/Scan.h"
#include "link/Line.h"
#include "link/PortTable.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace exchange {

// --- the port --------------------------------------------------------------------------

// The port table as the program fills it: for each COM port the environment variable
// ($VELTRA_COMn), else the assignment remembered by the program's Ports dialog (the
// "ports" section of its settings file, $XDG_CONFIG_HOME/Veltra/veltra.conf, else
// ~/.config/Veltra/veltra.conf, read as Qt reads it: exchange/PortSettings.h), else
// /dev/ttyS<n-1>. Read afresh on every call; the process's own table (PortNames) is
// left as it is.
PortTable PortTableNow();

// Where a port given as text goes: "COM1" to "COM6" (any case) through PortNames, a
// device path or a tcp://, rfc2217:// or tls:// URL directly.
struct PortChoice {
    int number = 0;     // the COM number to open; a path or URL takes the place of COM1
    std::string path;   // the device path or URL that is opened
    std::string name;   // "COM1 (/dev/ttyUSB0)", or the path or URL as given: for messages
    std::string error;  // why the text names no port (then nothing else is set)
};
// Reads the port table as PortTableNow does for COMn (the settings file is not read for
// anything else); a path or URL is opened as it is given.
PortChoice ResolvePort(const std::string &spec);

// What became of opening the port.
struct PortOpen {
    uint8_t code = 0;                       // the driver's result: 0 (opened), an opening code or rs::SetBufferFailed
    std::string cause;                      // in words, for a person: "in use by another program"
    OpenCause openCause = OpenCause::None;  // why the port did not open, when it did not
    std::string holders;                    // who holds it, when in use: "pid 4242 (picocom)"
    bool portOpened = false;                // the port is open (its buffers may still have failed)
    bool ok() const { return code == 0; }
};
// Opens COM `number` (it becomes the line's comPort) exclusively, as the program does,
// and sets up its buffers: the one way every client opens a port. This one opens what the
// process's port table (PortNames) names for `number`: the program's windows use it.
PortOpen OpenPort(Line &line, int number);
// The same for a port a script named (ResolvePort).
PortOpen OpenPort(Line &line, const PortChoice &choice);
// The held port's far end has hung up (a USB adapter pulled, a device switched off, the
// other end of a pseudo-terminal closed; a network port is not seen): the port is dead for good,
// and only opening it again by its name can reach whatever the name leads to now.
// Looks without waiting and without reading or writing a byte; false with no port held.
bool PortHungUp(const Line &line);

// --- addressing ------------------------------------------------------------------------

// The line as it is addressed, as START's "No search" leaves it: no axis active, so
// that nothing (not even the answer to a link error) sends a selection.
void AddressLineAsItIs(Line &line);

// --- the search ------------------------------------------------------------------------

// START's "Initialize to :" choices by name (none, tarsis, orvan, default; any case).
std::optional<Preset> PresetNamed(std::string_view name);
inline constexpr std::string_view PresetNames = "none, default, tarsis, orvan";

// START's search: axis `singleAxis` alone when `network` is 0, else axes `network` (4 or
// 16) down to 1, loading `preset` into each found. A search that ran to its end leaves
// the line on the lowest axis found, selected through the selector, as START does.
// `stop` as Scan takes it; a stopped search selects nothing at its end.
ScanOutcome ScanAsStart(Line &line, int network, uint8_t singleAxis, Preset preset, const ScanProgress &progress = {},
                        const std::function<bool()> &stop = {});

// --- the addressed controller ----------------------------------------------------------

// Whether the addressed controller answers: "TB" sent and one line read. A controller
// whose echo is on (as after power-up or RT) gets "EF" as START gives it, and the line
// is discarded once quiet, so that its replies come without the echo in front.
struct AxisCheck {
    uint8_t sendError = 0;   // the driver's code when "TB" could not be sent
    uint8_t readError = 0;   // the driver's code when no line came
    bool answered = false;   // a whole "B:" reply came
    bool echoWasOn = false;  // the reply came behind the echo of "TB"
    std::string line;        // the line that came, when one did
};
AxisCheck ConfirmAxis(Line &line);
// The outcome of a check: Ok when the controller answered, else a line failure naming
// `who` ("axis 2", "the controller").
Outcome AxisCheckOutcome(const AxisCheck &check, const std::string &who);

// The addressed controller's macros as the tools read them (the file manager's listing).
// An axis that does not answer lists nothing, as a controller without macros does: it
// must answer (ConfirmAxis) before its listing counts, and again after it, so that a line
// lost during the listing is not taken for its end.
struct ConfirmedListing {
    // Ok; LineFailed (a check, or the listing's send; `driverCode` the driver's code);
    // Negative (a number field that does not convert: the words are its event's note).
    Outcome outcome;
    uint8_t driverCode = 0;
    bool stopped = false;  // `stop` ended the listing: the outcome is Ok, the table not whole
    Listing listing;
};
// `who` names the controller in the words ("axis 2"); `onEvent` and `stop` as ReadListing
// takes them.
ConfirmedListing ReadConfirmedListing(Line &line, const std::string &who,
                                      const std::function<void(const ListingEvent &)> &onEvent = {},
                                      const std::function<bool()> &stop = {});

// The outcome of a copy as the tools tell it, `stopCode` for a copy that a stop ended:
// a refused set (nothing sent), a stop (the slots sent and not sent named), sends that
// failed, a read-back that failed. A read-back that differs is a failed verification
// only when the controller still answers (asked again here): one that stopped answering
// is a line failure of `who`.
Outcome FinishCopy(Line &line, const CopyOutcome &copy, OutcomeCode stopCode, const std::string &who);

// --- commands --------------------------------------------------------------------------

// The translator's refusals (an unknown or compound command) and its error texts.
bool TranslatorRefused(std::string_view translated);

// Whether `line` is a reply to the query `normalised`: a letter (TP's 'P', TF's 'F'; any
// letter for the others, which nothing fixes), ':' and a value of the query's form
// (QueryCommands: a signed number, TB's digits, VE's text).
bool IsReplyTo(std::string_view normalised, std::string_view line);

// One command through the command translator's steps, as a script gives it. Refused
// before anything is sent: a control byte or a character that cannot go on the line
// (ForLine), a compound or unknown command. A query's reply must be a reply to it: a
// reply behind the echo of its command is taken without the echo; no reply, an empty
// one or one that is not a reply fail the line. A stop that could read no position
// (and so aborted) fails the line too.
struct CommandResult {
    Outcome outcome;
    std::string reply;  // the translator's text: the reply, "MR1000, done.", "Motor stopped at 12"
};
CommandResult RunCommand(Line &line, const std::string &text);

// A command sent as typed (CR added) and what came back until the line fell quiet for
// the time between two bytes of one reply; the first byte may take a read's whole budget.
struct StraightReply {
    uint8_t sendError = 0;  // the driver's code when the command could not be sent
    uint8_t readError = 0;  // the driver's code when a read failed (the device went away)
    std::string bytes;
};
StraightReply SendStraight(Line &line, const std::string &command);
// A command sent as typed, as a script gives it: refused when it holds a control byte or
// a character that cannot go on the line; a line failure when the send or a read fails,
// when a query got no reply, or when what came back stops inside a line.
struct StraightResult {
    Outcome outcome;
    std::string bytes;
};
StraightResult RunStraight(Line &line, const std::string &command);

// The lines of what came back: LF ends a line; CR and ETX are dropped; a last line
// without its LF is kept when it holds anything.
std::vector<std::string> ReplyLines(std::string_view bytes);

// --- macro files -----------------------------------------------------------------------

// A macro file read for a copy or a comparison. What the file manager passes over is
// told (`notes`, each with the path and its line number: a number below 0 or over 31, a
// slot defined twice, a text over the controller's length; an end-of-file mark) and the
// rest is used, as the file manager does; an unreadable file, a number that does not
// convert, a '#' line or a byte order mark leave no table and say why (`error`, which
// starts with the path and names the line).
struct MacroFileLoad {
    std::optional<macro::Table> table;
    std::string error;
    std::vector<std::string> notes;
};
MacroFileLoad LoadMacroFile(const std::string &path);
// The same for a file's bytes read elsewhere (standard input); `name` stands for the path.
MacroFileLoad LoadMacroFileBytes(const std::string &name, const std::string &bytes);

// Why `table` cannot be written as a macro file (a slot holds 0x1A, CR or LF), naming
// the slots; empty when it can.
std::string CannotBeFiled(const macro::Table &table);
// The file's bytes for `table`, its header dated now in the user's locale.
std::string MacroFileNow(const macro::Table &table);

// What a listing met that a file cannot show, in words; `stops` when the listing ended
// there (a number field that does not convert). Empty for the other events.
struct ListingNote {
    std::string text;
    bool stops = false;
};
ListingNote NoteOf(const ListingEvent &event);

// The name of a comparison's state: "identical", "different", "only-in-file",
// "only-in-controller", "empty".
const char *SlotStateName(macro::SlotState state);

}  // namespace exchange
