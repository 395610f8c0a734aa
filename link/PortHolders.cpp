/*
 * Walks /proc once, compares the descriptors of other processes with one terminal's device number,
 * and turns the matches into text for a message. Pids go into two sets, those holding the terminal
 * itself and, on a pty, those holding its master. The text is built after the walk, because a
 * process's master descriptor may turn up later than its slave one. A process that ends or cannot
 * be read midway is passed over, so the result is a snapshot.
 */
#include "link/PortHolders.h"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <string_view>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace transport {

namespace {

// Unix98 pty slaves (/dev/pts/N) have majors 136 to 143; N is the minor counted on.
constexpr unsigned PtySlaveMajor = 136, PtySlaveMajors = 8;

bool isPtySlave(dev_t device)
{
    return major(device) >= PtySlaveMajor && major(device) < PtySlaveMajor + PtySlaveMajors;
}

unsigned ptyIndex(dev_t device)
{
    // Major 137, minor 4 gives 1 * 256 + 4 = 260. Valid only once isPtySlave holds: a major below
    // 136 would wrap the unsigned subtraction.
    return (major(device) - PtySlaveMajor) * 256 + minor(device);
}

struct DirCloser {
    void operator()(DIR *d) const { closedir(d); }
};
using Dir = std::unique_ptr<DIR, DirCloser>;

int numberOf(std::string_view name)
{
    // At most nine digits, so atoi stays within int; ".", ".." and names such as "self" give -1.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string_view::npos || name.size() > 9)
        return -1;
    return std::atoi(std::string(name).c_str());
}

// A descriptor that is a pty's master (/dev/ptmx) for pty number `index`: its fdinfo
// names the pty ("tty-index:").
bool isMasterOf(const std::string &fdPath, const std::string &infoPath, unsigned index)
{
    char target[64] = {};
    const ssize_t n = readlink(fdPath.c_str(), target, sizeof target - 1);
    // readlink writes no terminator, so the length comes from n. A failed call gives an empty
    // view, which matches neither path.
    const std::string_view link(target, n > 0 ? static_cast<std::size_t>(n) : 0);
    if (link != "/dev/ptmx" && link != "/dev/pts/ptmx")
        return false;
    std::ifstream info(infoPath);
    for (std::string line; std::getline(info, line);)
        if (line.starts_with("tty-index:"))
            return std::strtoul(line.c_str() + 10, nullptr, 10) == index;
    return false;
}

std::string processName(int pid)
{
    // If the process has ended by now the read fails and the name stays empty, giving "pid 4242
    // ()".
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

}  // namespace

TerminalHolders HoldersOf(dev_t device)
{
    TerminalHolders result;
    result.pty = isPtySlave(device);
    std::set<int> holders, farEnds;
    const Dir proc(opendir("/proc"));
    if (!proc)
        return result;
    const int self = static_cast<int>(getpid());
    while (const dirent *entry = readdir(proc.get())) {
        const int pid = numberOf(entry->d_name);
        if (pid <= 0 || pid == self)
            continue;
        const std::string base = "/proc/" + std::to_string(pid);
        const Dir fds(opendir((base + "/fd").c_str()));
        if (!fds)
            continue;  // gone, or not ours to look into
        while (const dirent *fdEntry = readdir(fds.get())) {
            const int fd = numberOf(fdEntry->d_name);
            if (fd < 0)
                continue;
            const std::string fdPath = base + "/fd/" + fdEntry->d_name;
            struct stat st {};
            // stat follows the descriptor's link to the open file, and comparing st_rdev finds the
            // terminal under whatever path it was opened.
            if (stat(fdPath.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == device)
                holders.insert(pid);
            else if (result.pty && isMasterOf(fdPath, base + "/fdinfo/" + fdEntry->d_name, ptyIndex(device)))
                farEnds.insert(pid);
        }
    }
    // The set yields each pid once, in ascending order, however many descriptors it has. A pid in
    // both sets, such as a simulator with master and slave open, is left out.
    for (const int pid : holders) {
        if (farEnds.contains(pid))
            continue;
        if (!result.names.empty())
            result.names += ", ";
        result.names += "pid " + std::to_string(pid) + " (" + processName(pid) + ")";
    }
    return result;
}

}  // namespace transport
