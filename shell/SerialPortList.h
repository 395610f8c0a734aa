// The serial ports that Qt Serial Port (udev) knows, for the Ports dialog. Qt Serial Port
// and libudev would be loaded with the program and cost every start-up, for a dialog most
// sessions never open: the one call into them lives in a module of its own
// (SerialPortModule.cpp, built as veltra_ports.so), loaded the first time the dialog
// lists the devices. This header is all the program and the module share.
#pragma once

#include <QString>

#include <vector>

namespace serial_ports {

struct Port {
    QString name;         // "ttyUSB0"
    QString location;     // "/dev/ttyUSB0"
    QString maker;        // udev's words; empty when it has none
    QString description;  // likewise
};

// Every serial port udev knows, as Qt Serial Port lists them. Empty when the module
// cannot be loaded (it says why on standard error once).
std::vector<Port> Available();

// The module's entry: fills `out` with the ports.
using Lister = void (*)(std::vector<Port> *out);
constexpr const char *ModuleFile = "veltra_ports.so";
constexpr const char *ListerName = "veltra_list_serial_ports";

}  // namespace serial_ports
