// What an exchange run by a tool came to: a code with its words. The code alone decides
// veltractl's exit status and the Python module's exception, through the one table
// below; the words are for a person and nothing ever looks into them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

namespace exchange {

enum class OutcomeCode : uint8_t {
    Ok,
    Negative,     // the controller answered, but the outcome is negative (a difference, nothing found)
    NotVerified,  // the controller read back after a copy does not hold what was sent
    Refused,      // a command or macro text refused before anything was sent
    BadFile,      // a macro file that cannot be used as it stands (nothing of it was sent)
    Unreadable,   // a file that cannot be read or written
    Usage,        // wrong options or arguments
    LineFailed,   // the port, the line or the axis failed: no answer, a reply that is no reply, the link lost
    Interrupted,  // ended early by SIGINT (Ctrl-C), at an exchange boundary
    HungUp,       // ended early by SIGHUP
    PipeClosed,   // ended early: the reader of standard output went away (SIGPIPE, EPIPE)
    Terminated,   // ended early by SIGTERM
};

// How the Python module raises a code (the exception types are the module's own).
enum class ErrorKind : uint8_t {
    None,                // no exception
    Error,               // veltra.Error
    VerificationFailed,  // veltra.VerificationFailed
    Refused,             // veltra.Refused (a veltra.Error and a ValueError)
    Usage,               // ValueError
    LineError,           // veltra.LineError
    Stopped,             // veltra.Stopped (a veltra.Error and a KeyboardInterrupt)
};

struct OutcomeClass {
    OutcomeCode code;
    int exitStatus;  // veltractl's
    ErrorKind error;
};

// One row per code, in the enum's order. Exit statuses of a stop follow the shell's
// convention: 128 and the signal's number.
inline constexpr OutcomeClass OutcomeClasses[] = {
    {OutcomeCode::Ok, 0, ErrorKind::None},
    {OutcomeCode::Negative, 1, ErrorKind::Error},
    {OutcomeCode::NotVerified, 1, ErrorKind::VerificationFailed},
    {OutcomeCode::Refused, 1, ErrorKind::Refused},
    {OutcomeCode::BadFile, 2, ErrorKind::Refused},
    {OutcomeCode::Unreadable, 2, ErrorKind::Error},
    {OutcomeCode::Usage, 2, ErrorKind::Usage},
    {OutcomeCode::LineFailed, 3, ErrorKind::LineError},
    {OutcomeCode::Interrupted, 130, ErrorKind::Stopped},
    {OutcomeCode::HungUp, 129, ErrorKind::Stopped},
    {OutcomeCode::PipeClosed, 141, ErrorKind::Stopped},
    {OutcomeCode::Terminated, 143, ErrorKind::Stopped},
};

constexpr bool outcomeRowsFollowTheEnum()
{
    for (std::size_t i = 0; i < std::size(OutcomeClasses); ++i)
        if (static_cast<std::size_t>(OutcomeClasses[i].code) != i)
            return false;
    return true;
}
static_assert(outcomeRowsFollowTheEnum(), "one row per outcome code, in the enum's order");

constexpr const OutcomeClass &ClassOf(OutcomeCode code)
{
    return OutcomeClasses[static_cast<std::size_t>(code)];
}
constexpr int ExitStatusOf(OutcomeCode code)
{
    return ClassOf(code).exitStatus;
}
constexpr ErrorKind ErrorKindOf(OutcomeCode code)
{
    return ClassOf(code).error;
}

// The code a stop signal gives (SIGINT, SIGHUP, SIGPIPE, SIGTERM); Ok for any other.
OutcomeCode StopCodeOf(int signal);

struct Outcome {
    OutcomeCode code = OutcomeCode::Ok;
    std::string words;  // why, for a person: "axis 2 did not answer"
    bool ok() const { return code == OutcomeCode::Ok; }
};

}  // namespace exchange
