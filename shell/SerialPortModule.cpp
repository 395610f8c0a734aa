// The module behind SerialPortList.h: Qt Serial Port's list of the serial ports (udev).
#include "shell/SerialPortList.h"

#include <QSerialPortInfo>

extern "C" __attribute__((visibility("default"))) void veltra_list_serial_ports(std::vector<serial_ports::Port> *out)
{
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        out->push_back({info.portName(), info.systemLocation(), info.manufacturer(), info.description()});
}
