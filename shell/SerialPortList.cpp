/*
 * Looks up the module's list function once, on the first call; without it every call returns an
 * empty list.
 */
#include "shell/SerialPortList.h"

#include "link/ProgramModule.h"

namespace serial_ports {

std::vector<Port> Available()
{
    static const auto list =
        reinterpret_cast<Lister>(program_module::Entry(ModuleFile, ListerName, "the serial ports' makers"));
    std::vector<Port> ports;
    if (list)
        list(&ports);
    return ports;
}

}  // namespace serial_ports
