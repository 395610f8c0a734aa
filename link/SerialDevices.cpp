/*
 * Lists serial adapters by resolving the links in a folder and splitting each link's name into
 * maker, description and serial number; it also tells whether a configured port exists and whether
 * the environment sets it. A link that cannot be resolved is dropped before its name is parsed. A
 * missing folder gives an empty list and a missing device path gives false, as the errors go into
 * an error_code instead of being thrown.
 */
#include "link/SerialDevices.h"

#include "link/Transport.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

std::string SerialByIdFolder()
{
    const char *folder = std::getenv("VELTRA_SERIAL_BY_ID");
    // A variable set to empty text counts as unset here, unlike in PortSetByEnvironment.
    return folder && *folder ? folder : "/dev/serial/by-id";
}

SerialDevice DescribeById(const std::string &name)
{
    SerialDevice d;
    std::string rest = name;
    for (const char *bus : {"usb-", "pci-", "platform-"})
        if (rest.rfind(bus, 0) == 0) {
            rest.erase(0, std::string(bus).size());
            break;
        }
    // The interface and port udev appends: -if00-port0, -if00.
    if (const auto at = rest.find("-if"); at != std::string::npos)
        rest.erase(at);
    std::vector<std::string> words;
    for (std::size_t start = 0; start <= rest.size();) {
        // Without a further '_' find returns npos, which min turns into the end of the text, so
        // the last word is kept and the loop then ends. Doubled underscores add no empty word.
        const auto end = std::min(rest.find('_', start), rest.size());
        if (end > start)
            words.push_back(rest.substr(start, end - start));
        start = end + 1;
    }
    if (words.empty())
        return d;
    d.maker = words.front();
    // The last word is a serial number only when three or more exist: "FTDI_FT232R_A12345" gives
    // serial A12345, while "FTDI_FT232R" gives description FT232R and no serial.
    if (words.size() >= 3) {
        d.serial = words.back();
        words.pop_back();
    }
    for (std::size_t i = 1; i < words.size(); ++i)
        d.description += (d.description.empty() ? "" : " ") + words[i];
    return d;
}

std::vector<SerialDevice> FindSerialDevices(const std::string &folder)
{
    std::vector<SerialDevice> found;
    std::error_code ec;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder, ec)) {
        std::error_code ignored;
        const fs::path target = fs::canonical(entry.path(), ignored);
        if (ignored)
            continue;  // a dangling link: the device has gone
        SerialDevice d = DescribeById(entry.path().filename().string());
        d.path = entry.path().string();
        d.device = target.string();
        found.push_back(std::move(d));
    }
    std::sort(found.begin(), found.end(), [](const SerialDevice &a, const SerialDevice &b) { return a.path < b.path; });
    return found;
}

bool PortPresent(const std::string &portName)
{
    if (transport::ParseNetAddress(portName))
        return true;
    std::error_code ec;
    return fs::exists(portName, ec);
}

bool PortSetByEnvironment(int n, std::string *value)
{
    const char *v = std::getenv(("VELTRA_COM" + std::to_string(n)).c_str());
    // *value is written only when the variable is set; otherwise the caller's text stays as it
    // was.
    if (v && value)
        *value = v;
    return v != nullptr;
}
