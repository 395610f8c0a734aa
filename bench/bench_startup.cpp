// Start-up of the operator program to the first paint of its start screen, against a
// bare Qt 6 window with a multi-document area: wall time from fork to that paint, and
// resident memory at it, the median of alternating runs of the two probes (found next
// to this program). Also the program's phases since main(), to show where time goes.
//   bench_startup [RUNS]   (default 21)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <climits>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Run {
    double wallMs = 0;
    long rssKb = 0;
    std::map<std::string, double> phases;
};

bool runProbe(const std::string &path, Run &run)
{
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        setenv("VELTRA_BENCH_FD", std::to_string(fds[1]).c_str(), 1);
        execl(path.c_str(), path.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string report;
    char buf[512];
    ssize_t n = 0;
    while (report.find('\n') == std::string::npos && (n = read(fds[0], buf, sizeof buf)) > 0)
        report.append(buf, static_cast<std::size_t>(n));
    run.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    std::istringstream in(report);
    std::string key;
    if (!(in >> key) || key != "rss_kb" || !(in >> run.rssKb))
        return false;
    double ms = 0;
    while (in >> key >> ms)
        run.phases[key] = ms;
    return true;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char **argv)
{
    const int runs = argc > 1 ? std::atoi(argv[1]) : 21;
    char self[PATH_MAX] = {};
    const ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string dir = len > 0 ? std::string(self, static_cast<std::size_t>(len)) : std::string(argv[0]);
    dir = dir.substr(0, dir.rfind('/') + 1);
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);

    std::map<std::string, std::vector<double>> wall, rss, phase;
    for (int i = 0; i < runs + 1; ++i) {
        for (const char *probe : {"startup_bare", "startup_program"}) {
            Run r;
            if (!runProbe(dir + probe, r)) {
                std::fprintf(stderr, "%s did not report\n", probe);
                return 1;
            }
            if (i == 0)
                continue;  // the first run of each only warms the file cache
            wall[probe].push_back(r.wallMs);
            rss[probe].push_back(double(r.rssKb));
            for (const auto &[name, ms] : r.phases)
                phase[std::string(probe) + " " + name].push_back(ms);
        }
    }
    const double bareMs = median(wall["startup_bare"]), programMs = median(wall["startup_program"]);
    const double bareKb = median(rss["startup_bare"]), programKb = median(rss["startup_program"]);
    std::printf("startup_bare     %8.1f ms  %8.0f kB\n", bareMs, bareKb);
    std::printf("startup_program  %8.1f ms  %8.0f kB\n", programMs, programKb);
    std::printf("time_ratio %.3f\nrss_ratio %.3f\n", programMs / bareMs, programKb / bareKb);
    std::printf("phases since main() (median ms):\n");
    for (const auto &[name, v] : phase)
        std::printf("  %-32s %8.1f\n", name.c_str(), median(v));
    return 0;
}
