// The COM port table: which device or network port each COM number names. One table for
// the whole process; the lines only read it.
#pragma once

#include "link/Axes.h"

#include <array>
#include <string>

// Ports COM1..COM6 (index 0 unused). Entry n is $VELTRA_COM<n> when set, else
// /dev/ttyS<n-1>. An entry is a device path, or a serial port served over the network:
// tcp://HOST:PORT (raw), rfc2217://HOST:PORT (telnet with COM-port control) or
// tls://HOST:PORT, IPv6 literals in brackets. Tests assign entries directly.
using PortTable = std::array<std::string, PortCount + 1>;
extern PortTable PortNames;

// Fills PortNames from the environment (called once at program start; also at load).
void LoadPortNames();
// The table as the environment gives it, for a caller that keeps its own copy.
PortTable PortTableFromEnvironment();
