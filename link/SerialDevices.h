// The serial devices on this machine as udev names them for good: the links in
// /dev/serial/by-id/, one per adapter, named after its maker, model and serial number,
// which stay the same whichever /dev/ttyUSBn the adapter gets today.
#pragma once

#include <string>
#include <vector>

struct SerialDevice {
    std::string path;         // the stable link, /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A12345-if00-port0
    std::string device;       // what it leads to now, /dev/ttyUSB0
    std::string maker;        // FTDI
    std::string description;  // FT232R USB UART
    std::string serial;       // A12345
};

// The folder searched: $VELTRA_SERIAL_BY_ID when set (tests point it at a folder of
// their own), else /dev/serial/by-id.
std::string SerialByIdFolder();

// The devices in `folder`, sorted by name; none when it does not exist (no adapter is
// plugged in). A link whose device has gone is left out.
std::vector<SerialDevice> FindSerialDevices(const std::string &folder = SerialByIdFolder());

// Maker, model and serial number from a by-id name (usb-MAKER_MODEL_WORDS_SERIAL-ifNN-portN).
SerialDevice DescribeById(const std::string &name);

// False for a device path where nothing is (an adapter unplugged); a network URL counts
// as present, it cannot be told without connecting.
bool PortPresent(const std::string &portName);

// The value of $VELTRA_COM<n>, when it is set: it wins over any assignment.
bool PortSetByEnvironment(int n, std::string *value = nullptr);
