/*
 * Runs ser2net as a child process for a test and supplies the loopback helpers around it. start()
 * makes a temporary folder, picks free ports, writes the configuration, forks and execs the
 * program, then polls the kernel's socket table until the configured ports listen. The child's pid
 * and the folder tie the methods together: kill() and the destructor stop and reap the child by
 * its pid, and log() reads its output from the folder, which the destructor removes. serveTls()
 * has to come before start(), which writes the configuration.
 */
#include "Ser2net.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace veltra::test {

namespace {

sockaddr_in loopback(int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// A socket bound to a loopback port the kernel chose; its number in `port`.
int boundSocket(int &port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("no socket");
    // Port 0 asks the kernel to choose; getsockname() then overwrites this address with the port
    // it picked.
    sockaddr_in a = loopback(0);
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
        ::close(fd);
        throw std::runtime_error("no loopback port");
    }
    port = ntohs(a.sin_port);
    return fd;
}

// Whether something listens on the loopback port, read from the kernel's socket table:
// a test connection would make ser2net open the device and hold it for a while.
bool listening(int port)
{
    std::ifstream table("/proc/net/tcp");
    std::string line;
    char want[16];
    // The table prints ports as four upper-case hex digits, so port 2000 is searched for as
    // ":07D0".
    std::snprintf(want, sizeof want, ":%04X", port);
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        // State 0A is TCP_LISTEN. The local field looks like "0100007F:07D0", and only its last
        // five characters are compared, so the address plays no part.
        if (state == "0A" && local.size() > 5 && local.substr(local.size() - 5) == want)
            return true;
    }
    return false;
}

}  // namespace

bool MakeCertificates(const std::string &dir, const std::string &names)
{
    const std::string d = "'" + dir + "'";
    const std::string script =
        "cd " + d + " && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 " +
        "-subj '/CN=Veltra test CA' && openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr " +
        "-subj '/CN=veltra-test-server' && printf 'subjectAltName=" + names + "\\n' > san.cnf && " +
        "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 " +
        "-extfile san.cnf";
    // The parentheses make the redirection cover the whole chain; since && stops at the first
    // failing step, a zero status means that every step succeeded.
    return std::system(("(" + script + ") >/dev/null 2>&1").c_str()) == 0;
}

int FreeLoopbackPort()
{
    int port = 0;
    ::close(boundSocket(port));
    return port;
}

SilentListener::SilentListener()
{
    // Nothing here calls accept(): the kernel completes handshakes for the backlog, so a client
    // connects and then waits.
    m_fd = boundSocket(m_port);
    ::listen(m_fd, 8);
}

SilentListener::~SilentListener()
{
    ::close(m_fd);
}

std::string Ser2net::program()
{
    for (const char *path : {"/usr/sbin/ser2net", "/usr/bin/ser2net", "/usr/local/sbin/ser2net"})
        if (::access(path, X_OK) == 0)
            return path;
    return {};
}

Ser2net::Ser2net(std::string device, std::string rawSettings, std::string telnetSettings)
    : m_device(std::move(device)), m_rawSettings(std::move(rawSettings)), m_telnetSettings(std::move(telnetSettings))
{}

Ser2net::~Ser2net()
{
    // Zero or less means there is no child; passing -1 to ::kill() would signal every process this
    // user may signal.
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
    if (!m_dir.empty())
        std::system(("rm -rf '" + m_dir + "'").c_str());
}

bool Ser2net::start(std::string *error)
{
    const std::string exe = program();
    if (exe.empty()) {
        *error = "ser2net is not installed";
        return false;
    }
    char dir[] = "/tmp/veltra-ser2net-XXXXXX";
    if (!::mkdtemp(dir)) {
        *error = "no temporary folder";
        return false;
    }
    m_dir = dir;
    m_rawPort = FreeLoopbackPort();
    m_telnetPort = FreeLoopbackPort();
    const std::string config = m_dir + "/ser2net.yaml";
    {
        // The inner scope closes the stream, so the whole configuration is written out before the
        // child starts and reads it.
        std::ofstream out(config);
        // kickolduser: a test that reconnects before the server has noticed the last
        // connection go is let in. chardelay off: ser2net would otherwise hold received
        // bytes back for up to ten character times to send them in one packet.
        out << "connection: &raw\n"
            << "  accepter: tcp(nodelay),127.0.0.1," << m_rawPort << "\n"
            << "  connector: serialdev," << m_device << "," << m_rawSettings << ",local\n"
            << "  options:\n    kickolduser: true\n    chardelay: false\n"
            << "connection: &rfc2217\n"
            << "  accepter: telnet(rfc2217),tcp(nodelay),127.0.0.1," << m_telnetPort << "\n"
            << "  connector: serialdev," << m_device << "," << m_telnetSettings << ",local\n"
            << "  options:\n    kickolduser: true\n    chardelay: false\n";
        // Without a key m_tlsPort keeps its 0, which the wait below takes as no TLS port to look
        // for.
        if (!m_tlsKey.empty()) {
            m_tlsPort = FreeLoopbackPort();
            out << "connection: &tls\n"
                << "  accepter: ssl(key=" << m_tlsKey << ",cert=" << m_tlsCert << "),tcp(nodelay),127.0.0.1,"
                << m_tlsPort << "\n"
                << "  connector: serialdev," << m_device << "," << m_rawSettings << ",local\n"
                << "  options:\n    kickolduser: true\n    chardelay: false\n";
        }
    }
    const std::string logPath = m_dir + "/ser2net.log";
    const std::string pidPath = m_dir + "/ser2net.pid";
    m_pid = ::fork();
    if (m_pid < 0) {
        *error = "fork failed";
        return false;
    }
    // The death signal set here stays in force across execl() and follows the thread that forked,
    // so the thread calling start() has to live as long as the server is needed.
    if (m_pid == 0) {
        // A test that crashes or is killed takes its server with it.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(log, STDOUT_FILENO);
        ::dup2(log, STDERR_FILENO);
        // -n: stay in the foreground, -u: no UUCP lock files for the pty.
        ::execl(exe.c_str(), exe.c_str(), "-n", "-u", "-c", config.c_str(), "-P", pidPath.c_str(),
                static_cast<char *>(nullptr));
        ::_exit(127);
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!(listening(m_rawPort) && listening(m_telnetPort) && (m_tlsPort == 0 || listening(m_tlsPort)))) {
        // With WNOHANG the pid comes back only once the child has ended, for instance with 127
        // after a failed execl(). The call also reaps it, so m_pid is cleared to keep the
        // destructor from signalling a pid the system may have reused.
        if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
            m_pid = -1;
            *error = "ser2net ended: " + log();
            return false;
        }
        // The child is still running here; m_pid stays set so that the destructor stops it.
        if (std::chrono::steady_clock::now() >= until) {
            *error = "ser2net did not listen: " + log();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

void Ser2net::kill()
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
    // The folder and the port numbers stay, so log() and the URLs remain usable after the kill.
    m_pid = -1;
}

std::string Ser2net::log() const
{
    std::ifstream in(m_dir + "/ser2net.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace veltra::test
