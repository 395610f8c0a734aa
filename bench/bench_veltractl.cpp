// veltractl as a whole process, started as a script starts it, against what the line and
// the program's own exchanges need. Each figure is a ratio of medians; the runs of the
// two sides alternate, so that a busy moment of the machine falls on both.
//
//  FirstByte: from spawning the process to its first byte's arrival at the far end of
//             the pty (the master side): `veltractl --port PTY send TP` (no axis, so "T"
//             of "TP" is the first byte it writes) against first_byte_bare, a C program
//             that opens the same pty and writes one byte.
//  SendTp:    `veltractl --port PTY send TP` from spawning to its exit, against the
//             driver's TP round trip in this process on the same paced line (as
//             bench_serial_driver measures it) plus the run of first_byte_bare (spawning
//             to exit): what veltractl adds to the line's exchange beyond what any process
//             costs. Process start-up varies between machines (0.8 ms to 2.4 ms for the
//             bare program on the same kind of virtual machine), which a 10 % target on a
//             20 ms exchange cannot absorb; FirstByte holds veltractl's start-up to the
//             bare program's. The plain ratio to the round trip is reported too.
//  Push32:    `veltractl --axis 1 macros push --clear --no-verify` of a file of 32 macros
//             into the paced simulator, from spawning to exit, against the pauses the
//             copy prescribes (ClearPause, then DefinePauseFor each "MD" command). One
//             run with the read-back shows what the verification adds.
#include "core/MacroFile.h"
#include "core/MacroFileIo.h"
#include "exchange/MacroCopy.h"
#include "link/SerialDriver.h"
#include "link/SharedState.h"
#include "sim/SimServer.h"

#include "PacedDevice.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0, Clock::time_point t1 = Clock::now())
{
    return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A child process with standard output and error gathered in one pipe.
class Child
{
public:
    explicit Child(const std::vector<std::string> &args)
    {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0)
            return;
        m_out = out[0];
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
        std::vector<char *> argv;
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
    }
    ~Child()
    {
        if (m_pid > 0)
            wait();
        if (m_out >= 0)
            ::close(m_out);
    }
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    bool started() const { return m_pid > 0; }
    // Waits for the exit and gives its status (-1 when it did not exit normally).
    int wait()
    {
        if (m_pid <= 0)
            return -1;
        int status = 0;
        while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // What the child wrote, once it has exited.
    std::string output()
    {
        std::string text;
        char buf[4096];
        ssize_t k;
        while ((k = ::read(m_out, buf, sizeof buf)) > 0)
            text.append(buf, static_cast<std::size_t>(k));
        return text;
    }

private:
    pid_t m_pid = -1;
    int m_out = -1;
};

// --- FirstByte ---------------------------------------------------------------------------

// A bare pty: the far end (master) is read here, and a slave descriptor is held so that
// the line stays up between the runs.
struct Pty {
    int master = -1, slave = -1;
    std::string path;
    Pty()
    {
        char name[256] = {};
        if (openpty(&master, &slave, name, nullptr, nullptr) != 0)
            return;
        path = name;
        for (const int fd : {master, slave}) {
            termios t{};
            tcgetattr(fd, &t);
            cfmakeraw(&t);
            tcsetattr(fd, TCSANOW, &t);
            fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    }
    ~Pty()
    {
        ::close(slave);
        ::close(master);
    }
    bool ok() const { return !path.empty(); }
    // Waits up to `ms` for bytes on the master; true when some came.
    bool readable(int ms) const
    {
        pollfd p{master, POLLIN, 0};
        return poll(&p, 1, ms) == 1 && (p.revents & POLLIN);
    }
    std::string drain() const
    {
        std::string bytes;
        char buf[256];
        ssize_t k;
        while ((k = ::read(master, buf, sizeof buf)) > 0)
            bytes.append(buf, static_cast<std::size_t>(k));
        return bytes;
    }
};

// Spawns `args` and gives the ms until the first byte reached the master; below 0 when
// none came within a second.
double timeToFirstByte(const Pty &pty, std::unique_ptr<Child> &child, const std::vector<std::string> &args)
{
    const auto t0 = Clock::now();
    child = std::make_unique<Child>(args);
    if (!child->started() || !pty.readable(1000))
        return -1;
    return msSince(t0);
}

void FirstByte(benchmark::State &state)
{
    Pty pty;
    if (!pty.ok()) {
        state.SkipWithError("openpty failed");
        return;
    }
    const std::vector<std::string> bare = {FIRST_BYTE_BARE, pty.path};
    const std::vector<std::string> ctl = {VELTRACTL, "--port", pty.path, "send", "TP"};
    const int runs = static_cast<int>(state.range(0));
    std::vector<double> bareMs, ctlMs;
    for (auto _ : state) {
        // Three runs of each first bring the programs and their libraries into memory.
        for (int i = -3; i < runs; ++i) {
            std::unique_ptr<Child> child;
            pty.drain();
            const double b = timeToFirstByte(pty, child, bare);
            const std::string bareBytes = (b >= 0 ? pty.drain() : std::string());
            const int bareStatus = child->wait();
            if (b < 0 || bareStatus != 0 || bareBytes != "T") {
                state.SkipWithError("first_byte_bare wrote no byte");
                return;
            }

            pty.drain();
            const double c = timeToFirstByte(pty, child, ctl);
            // Answer the query so that veltractl ends at once, closing the port as it must.
            std::string request;
            const auto until = Clock::now() + std::chrono::seconds(2);
            while (c >= 0 && request.find("TP\r") == std::string::npos && Clock::now() < until) {
                pty.readable(100);
                request += pty.drain();
            }
            if (request.find("TP\r") != std::string::npos) {
                [[maybe_unused]] const ssize_t w = ::write(pty.master, bench::Record.data(), bench::Record.size());
            }
            const int ctlStatus = child->wait();
            const std::string said = child->output();
            if (c < 0 || ctlStatus != 0 || request.rfind("TP\r", 0) != 0) {
                state.SkipWithError(
                    ("veltractl: status " + std::to_string(ctlStatus) + ", sent \"" + request + "\": " + said).c_str());
                return;
            }
            if (i >= 0) {
                bareMs.push_back(b);
                ctlMs.push_back(c);
            }
        }
        state.SetIterationTime(median(ctlMs) / 1e3);
    }
    state.counters["bare_ms"] = median(bareMs);
    state.counters["veltractl_ms"] = median(ctlMs);
    state.counters["ratio"] = median(ctlMs) / median(bareMs);
    state.counters["bare_min_ms"] = *std::min_element(bareMs.begin(), bareMs.end());
    state.counters["veltractl_min_ms"] = *std::min_element(ctlMs.begin(), ctlMs.end());
}
BENCHMARK(FirstByte)->Arg(101)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// --- SendTp ------------------------------------------------------------------------------

// The driver's round trip as bench_serial_driver's TpRoundTrip makes it, the port opened
// for it and closed again so that veltractl can have it next.
double driverRoundTrip(const std::string &port)
{
    PortNames[1] = port;
    if (RS_init(1) != rs::Ok || RS_setBuffer() != rs::Ok)
        return -1;
    std::string record;
    const auto t0 = Clock::now();
    RS_clearInput();
    const uint8_t sent = RS_sendString(bench::Request);
    const uint8_t got = RS_getString(record, 16);
    const double ms = msSince(t0);
    RS_close();
    return sent == rs::Ok && got == rs::Ok && record == bench::Record ? ms : -1;
}

void SendTp(benchmark::State &state)
{
    bench::PacedDevice device(true);
    const std::vector<std::string> ctl = {VELTRACTL, "--port", device.slavePath(), "send", "TP"};
    // The bare program writes its byte to /dev/null: the paced line stays for the exchanges.
    const std::vector<std::string> bare = {FIRST_BYTE_BARE, "/dev/null"};
    const int runs = static_cast<int>(state.range(0));
    std::vector<double> driverMs, ctlMs, bareMs;
    int retries = 0;
    for (auto _ : state) {
        for (int i = -3; i < runs; ++i) {
            // veltractl ends at the record's line end; its last byte (ETX) follows a byte
            // time later, and the pty may hand it over after the next reader's flush.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // On a busy machine the device's thread is now and then held up past the
            // 20 ms gap between two bytes, and the read fails as it must. Such a turn
            // (of either side) is made again, up to three times, and counted.
            double d = -1;
            for (int attempt = 0; d < 0 && attempt < 3; ++attempt, retries += d < 0)
                d = driverRoundTrip(device.slavePath());
            if (d < 0) {
                state.SkipWithError("the driver's round trip failed");
                return;
            }
            int status = -1;
            double c = 0;
            std::string said;
            for (int attempt = 0; status != 0 && attempt < 3; ++attempt, retries += status != 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                const auto t0 = Clock::now();
                Child child(ctl);
                status = child.wait();
                c = msSince(t0);
                said = child.output();
            }
            if (status != 0 || said != "P:+0000001234\n") {
                state.SkipWithError(("veltractl: status " + std::to_string(status) + ": " + said).c_str());
                return;
            }
            const auto b0 = Clock::now();
            Child bareRun(bare);
            const int bareStatus = bareRun.wait();
            const double b = msSince(b0);
            if (bareStatus != 0) {
                state.SkipWithError("first_byte_bare failed");
                return;
            }
            if (i >= 0) {
                driverMs.push_back(d);
                ctlMs.push_back(c);
                bareMs.push_back(b);
            }
        }
        state.SetIterationTime(median(ctlMs) / 1e3);
    }
    state.counters["driver_ms"] = median(driverMs);
    state.counters["veltractl_ms"] = median(ctlMs);
    state.counters["bare_run_ms"] = median(bareMs);
    state.counters["ratio"] = median(ctlMs) / (median(driverMs) + median(bareMs));
    state.counters["ratio_to_round_trip"] = median(ctlMs) / median(driverMs);
    state.counters["line_ms"] = bench::LineTimeMs;
    state.counters["retries"] = retries;
}
BENCHMARK(SendTp)->Arg(41)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// --- Push32 ------------------------------------------------------------------------------

void Push32(benchmark::State &state)
{
    sim::Server server(sim::Options{});
    if (!server.start()) {
        state.SkipWithError("the simulator did not start");
        return;
    }
    // 32 macros of the kind a stage's set holds, 16 to 23 characters each.
    macro::Table set;
    double pauseMs = exchange::ClearPause;
    for (int n = 0; n < macro::SlotCount; ++n) {
        const std::string text =
            "MR" + std::to_string(1000 * (n + 1)) + ",WS,MR-" + std::to_string(500 + n) + (n % 2 ? ",WS,TP" : "");
        set.set(n, text);
        pauseMs += exchange::DefinePauseFor("MD" + std::to_string(n) + "," + text);
    }
    // Once after power-up, as a script does: the scan switches the controller's echo off,
    // which the read-back needs.
    {
        Child scan({VELTRACTL, "--port", server.slavePath(), "--axis", "1", "scan"});
        if (scan.wait() != 0) {
            state.SkipWithError(("the scan failed: " + scan.output()).c_str());
            return;
        }
    }
    const std::string file = "/tmp/veltra-bench-push-" + std::to_string(getpid()) + ".vmf";
    if (!macro::WriteFileBytes(file, macro::WriteFile(set, "01/01/2025", "12:00:00")).empty()) {
        state.SkipWithError("the macro file could not be written");
        return;
    }
    auto push = [&](bool verify, std::string &said) {
        std::vector<std::string> args = {VELTRACTL, "--port", server.slavePath(), "--axis", "1",
                                         "macros",  "push",   "--clear",          file};
        if (!verify)
            args.push_back("--no-verify");
        const auto t0 = Clock::now();
        Child child(args);
        const int status = child.wait();
        const double ms = msSince(t0);
        said = child.output();
        server.waitIdle(3000);
        bool stored = status == 0;
        for (int n = 0; n < macro::SlotCount && stored; ++n)
            stored = server.macro(1, n) == set[n];
        return stored ? ms : -1;
    };
    const int runs = static_cast<int>(state.range(0));
    std::vector<double> pushMs;
    std::string said;
    for (auto _ : state) {
        for (int i = 0; i < runs; ++i) {
            const double ms = push(false, said);
            if (ms < 0) {
                state.SkipWithError(("the push failed: " + said).c_str());
                std::remove(file.c_str());
                return;
            }
            pushMs.push_back(ms);
        }
        state.SetIterationTime(median(pushMs) / 1e3);
    }
    const double verifiedMs = push(true, said);
    std::remove(file.c_str());
    if (verifiedMs < 0 || said.find("verified: 32 macros identical") == std::string::npos) {
        state.SkipWithError(("the verified push failed: " + said).c_str());
        return;
    }
    state.counters["pauses_ms"] = pauseMs;
    state.counters["push_ms"] = median(pushMs);
    state.counters["ratio"] = median(pushMs) / pauseMs;
    state.counters["verify_adds_ms"] = verifiedMs - median(pushMs);
}
BENCHMARK(Push32)->Arg(3)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
