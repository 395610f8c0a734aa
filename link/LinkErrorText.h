// The operator's text for a serial driver result code: the failing operation (high
// four bits) directly followed by how it failed (low four bits).
#pragma once

#include "link/Line.h"
#include "link/PortTable.h"

#include <cstdint>
#include <string>

std::string LinkErrorText(uint8_t code);

// Why opening a port failed, in plain words, with what to do about it where there is a remedy:
// `result` is what Line::init returned, `cause` its lastOpenError() and `holders` its
// lastOpenHolders() after it, `path` the device or URL it opened. The program's boxes and
// veltractl's messages both say this, so that they say the same thing.
std::string OpenFailureCause(uint8_t result, OpenCause cause, const std::string &holders = {},
                             const std::string &path = {});

// The line the program's "RS232 Initialization failed" boxes add: the port, where it
// goes, and the cause; a missing device points at the Ports dialog, where ports are
// assigned.
std::string OpenFailureLine(uint8_t port, uint8_t result, OpenCause cause, const std::string &holders = {});
