// The driver's line readers fed arbitrary bytes through a real pty: the first input byte
// picks the reader (LF line, CR line, or a counted read of the next two bytes' count),
// the rest is what the device sends (a counted read asks for at most one byte more). A writer thread plays the device, so streams longer
// than the pty's buffer reach the reader too. Each read must end within its time-out,
// keep its documented limits, and leave the port usable for the next input.
#include "link/SerialDriver.h"
#include "link/SharedState.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

struct PtyLine {
    int master = -1;
    int slave = -1;  // held so that the tty stays alive between the driver's opens

    PtyLine()
    {
        char name[128] = {};
        if (openpty(&master, &slave, name, nullptr, nullptr) != 0)
            std::abort();
        termios t{};
        tcgetattr(master, &t);
        cfmakeraw(&t);
        tcsetattr(master, TCSANOW, &t);
        PortNames[1] = name;
        if (RS_init(1) != rs::Ok)
            std::abort();
    }
};

PtyLine &line()
{
    static PtyLine l;
    return l;
}

void check(bool ok)
{
    if (!ok)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    if (size < 3)
        return 0;
    PtyLine &l = line();
    const uint8_t reader = data[0] % 3;
    const uint8_t *stream = data + 3;
    const std::size_t streamSize = size - 3;
    // A count up to one more than the device sends: a short read waits out its whole
    // budget, so one case of it is enough and the rest keeps the fuzzer fast.
    const auto count = static_cast<uint16_t>((data[1] << 8 | data[2]) % (std::min<std::size_t>(streamSize, 1100) + 2));

    // The line readers read byte by byte, each with the whole 800 ms budget, so a stream
    // that stops without its line end costs 800 ms. Most inputs therefore get the line end
    // after the fuzzed bytes; one selector value in sixteen leaves it off.
    std::string tail;
    if (data[0] % 16 != 15)
        tail = reader == 0 ? "\n" : "\r";

    std::atomic<bool> written{false};
    std::thread device([&] {
        auto send = [&](const uint8_t *bytes, std::size_t n) {
            std::size_t done = 0;
            while (done < n) {
                const ssize_t k = write(l.master, bytes + done, n - done);
                if (k <= 0)
                    return;
                done += static_cast<std::size_t>(k);
            }
        };
        send(stream, streamSize);
        send(reinterpret_cast<const uint8_t *>(tail.data()), tail.size());
        written = true;
    });

    const auto start = Clock::now();
    std::string text = "untouched";
    uint8_t r = 0;
    switch (reader) {
    case 0:
        r = RS_getStringLF(text);
        check(text.size() <= rs::MaxReplyLine + 1);
        break;
    case 1:
        r = RS_getStringCR(text);
        check(text.size() <= rs::MaxLineBytes + 1);
        break;
    default:
        r = RS_getBuffer(text, count);
        check(r != rs::Ok || text.size() <= std::min<std::size_t>(count, rs::MaxRead));
        break;
    }
    // A read ends at the latest after its whole budget, or after the line cap at 20 ms
    // a byte; the pty delivers far faster than 9600 baud, so a few seconds is generous.
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    check(took.count() < 5000);
    check(ComOpen != 0 && PortHandle >= 0);

    // Throw away what the reader left, including what the device is still writing.
    while (!written) {
        RS_clearInput();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    device.join();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the pty's last bytes in flight
    RS_clearInput();
    return 0;
}
