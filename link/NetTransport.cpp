// A serial port that a server such as ser2net offers over the network, reached through
// gensio (the library ser2net itself is built on): raw TCP, telnet with the COM-port
// control of RFC 2217, or TLS.
//
// Everything runs on the caller's thread. gensio's callbacks run only inside our own
// waits, which block in its selector on the connection's descriptors up to the deadline
// the driver gives; received bytes are moved into a queue of our own, so that "what has
// arrived" (RS_inQueue) and "discard it" (RS_clearInput) mean the same as on a tty.
//
// This file builds into a module of its own, loaded only when a network port is opened
// (NetModule.cpp): gensio, Kerberos and OpenSSL stay out of a program that only ever
// uses local ports, and out of its start-up.
#include "link/Transport.h"

#include <gensio/gensio.h>
#include <gensio/gensio_err.h>
#include <gensio/gensio_os_funcs.h>
#include <gensio/sergensio.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <deque>
#include <vector>

#include <arpa/inet.h>
#include <netdb.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <signal.h>
#include <sys/socket.h>

namespace transport {

namespace {

using std::chrono::milliseconds;

// Resolving, connecting and (RFC 2217) agreeing the line settings together take at most
// this long, so that the driver box comes within 3 s even for a host that never answers.
constexpr milliseconds OpenBudget{2500};
// Closing waits this long for the far end to see the connection go.
constexpr milliseconds CloseBudget{500};
// Received bytes held before we stop reading; TCP's flow control then holds the rest
// at the server, as a tty's full input queue holds the line.
constexpr std::size_t QueueCap = 4096;
// Bounds the rounds of one "take what has arrived"; each round handles one event.
constexpr int DrainRounds = 64;

// One set of OS functions for the program: its selector serves only our connection and
// only while the driver waits in it.
gensio_os_funcs *osFuncs()
{
    static gensio_os_funcs *funcs = [] {
        // gensio sends without MSG_NOSIGNAL: a write to a connection the server has
        // closed would raise SIGPIPE and end the program on the spot. The program never
        // wants that (a lost connection is a write failure), so a default disposition
        // becomes "ignore"; a handler someone installed is left alone.
        struct sigaction current {};
        if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
            signal(SIGPIPE, SIG_IGN);
        gensio_os_funcs *o = nullptr;
        // Signal 0: single-threaded use, no signal needed to wake other threads.
        if (gensio_default_os_hnd(0, &o) != 0)
            return static_cast<gensio_os_funcs *>(nullptr);
        // The library reports details through this log; the operator gets the driver box.
        gensio_os_funcs_set_vlog(o, [](gensio_os_funcs *, gensio_log_levels, const char *, va_list) {});
        return o;
    }();
    return funcs;
}

gensio_time toGensioTime(std::chrono::nanoseconds d)
{
    const auto ns = d.count();
    return gensio_time{static_cast<int64_t>(ns / 1'000'000'000), static_cast<int32_t>(ns % 1'000'000'000)};
}

// The addresses of host, resolved without blocking past the deadline (a name server that
// does not answer would otherwise hold the window for the resolver's own time-outs).
std::vector<std::string> resolve(const NetAddress &a, const Deadline &until)
{
    // Kept alive past a request that could not be cancelled: the resolver still writes to it.
    struct Request {
        addrinfo hints{};
        gaicb cb{};
        std::string host, port;
    };
    auto *req = new Request;
    req->host = a.host;
    req->port = a.port;
    req->hints.ai_family = AF_UNSPEC;
    req->hints.ai_socktype = SOCK_STREAM;
    req->hints.ai_flags = AI_NUMERICSERV;
    req->cb.ar_name = req->host.c_str();
    req->cb.ar_service = req->port.c_str();
    req->cb.ar_request = &req->hints;
    gaicb *list[] = {&req->cb};
    if (getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr) != 0) {
        delete req;
        return {};
    }
    while (gai_error(&req->cb) == EAI_INPROGRESS && !until.passed()) {
        const timespec left = until.leftTimespec();
        gai_suspend(list, 1, &left);
    }
    if (gai_error(&req->cb) == EAI_INPROGRESS && gai_cancel(&req->cb) != EAI_CANCELED)
        return {};  // req stays with the resolver
    std::vector<std::string> out;
    if (gai_error(&req->cb) == 0) {
        for (const addrinfo *ai = req->cb.ar_result; ai; ai = ai->ai_next) {
            char text[NI_MAXHOST];
            if (getnameinfo(ai->ai_addr, ai->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0)
                continue;
            std::string item = std::string(ai->ai_family == AF_INET6 ? "ipv6," : "ipv4,") + text;
            if (std::find(out.begin(), out.end(), item) == out.end())
                out.push_back(item);
        }
        freeaddrinfo(req->cb.ar_result);
    }
    delete req;
    return out;
}

// The CA that checks a TLS server: $VELTRA_TLS_CA (a file or a directory of hashed
// certificates) when set, else the system's store.
std::string tlsAuthority()
{
    const char *ca = std::getenv("VELTRA_TLS_CA");
    return ca && *ca ? ca : "/etc/ssl/certs/";
}

class NetTransport final : public Transport
{
public:
    explicit NetTransport(NetAddress a) : m_address(std::move(a)) {}
    ~NetTransport() override;
    NetTransport(const NetTransport &) = delete;
    NetTransport &operator=(const NetTransport &) = delete;

    OpenResult open() override;
    Wait waitReadable(const Deadline &until) override;
    long readSome(uint8_t *buf, std::size_t n) override;
    Wait waitWritable(const Deadline &until) override;
    long writeSome(const uint8_t *buf, std::size_t n) override;
    uint32_t inQueue() override;
    void clearInput() override;
    // There is no device descriptor; the connection's is gensio's own.
    int handle() const override { return m_io ? INT_MAX : -1; }

private:
    static int onEvent(gensio *io, void *self, int event, int err, unsigned char *buf, gensiods *len,
                       const char *const *aux);
    int event(int ev, int err, unsigned char *buf, gensiods *len);
    // Runs gensio's selector until woken or until the deadline; false when time is up.
    bool waitUntil(const Deadline &until);
    // Takes in what has already arrived, without waiting.
    void drain();
    bool connect(const std::string &address, const Deadline &until);
    bool certificateNamesHost();
    OpenResult agreeLineSettings(const Deadline &until);
    void resumeReading();
    void closeConnection();

    // The server's answers to the line settings; they outlive the request, for one that
    // comes after we gave up waiting.
    struct Answer {
        NetTransport *self = nullptr;
        bool done = false;
        int err = 0;
        unsigned value = 0;
    };

    NetAddress m_address;
    std::array<Answer, 4> m_answers{};
    bool m_openDone = false;
    int m_openErr = 0;
    gensio_os_funcs *m_o = nullptr;
    gensio_waiter *m_waiter = nullptr;
    gensio *m_io = nullptr;
    std::deque<uint8_t> m_in;
    bool m_readPaused = false;
    bool m_lost = false;
    bool m_writeReady = false;
};

NetTransport::~NetTransport()
{
    closeConnection();
    if (m_waiter)
        gensio_os_funcs_free_waiter(m_o, m_waiter);
}

bool NetTransport::waitUntil(const Deadline &until)
{
    if (until.passed())
        return false;
    gensio_time t = toGensioTime(until.left());
    return gensio_os_funcs_wait(m_o, m_waiter, 1, &t) == 0;
}

void NetTransport::drain()
{
    for (int i = 0; i < DrainRounds; ++i) {
        gensio_time none{0, 0};
        if (gensio_os_funcs_service(m_o, &none) != 0)
            return;
    }
}

int NetTransport::onEvent(gensio *, void *self, int event, int err, unsigned char *buf, gensiods *len,
                          const char *const *)
{
    return static_cast<NetTransport *>(self)->event(event, err, buf, len);
}

int NetTransport::event(int ev, int err, unsigned char *buf, gensiods *len)
{
    switch (ev) {
    case GENSIO_EVENT_READ: {
        if (err) {
            // The server closed or the connection broke: from now on the line is gone.
            m_lost = true;
            gensio_set_read_callback_enable(m_io, false);
            gensio_set_write_callback_enable(m_io, false);
            gensio_os_funcs_wake(m_o, m_waiter);
            return 0;
        }
        const std::size_t room = QueueCap - std::min(QueueCap, m_in.size());
        const std::size_t take = std::min<std::size_t>(room, *len);
        m_in.insert(m_in.end(), buf, buf + take);
        if (take < *len) {
            gensio_set_read_callback_enable(m_io, false);
            m_readPaused = true;
        }
        *len = take;
        gensio_os_funcs_wake(m_o, m_waiter);
        return 0;
    }
    case GENSIO_EVENT_WRITE_READY:
        gensio_set_write_callback_enable(m_io, false);
        m_writeReady = true;
        gensio_os_funcs_wake(m_o, m_waiter);
        return 0;
    default:
        // Modem and line state reports, a server's flow-control and break requests, and
        // the certificate events (left to the library's own check) are not ours.
        return GE_NOTSUP;
    }
}

bool NetTransport::connect(const std::string &address, const Deadline &until)
{
    // nodelay: a command must not wait behind the acknowledgement of the bytes before it
    // (the purge request that goes ahead of it, or the selection bytes).
    std::string spec = "tcp(nodelay)," + address + "," + m_address.port;
    switch (m_address.mode) {
    case NetAddress::Mode::Raw: break;
    case NetAddress::Mode::Rfc2217: spec = "telnet(rfc2217)," + spec; break;
    case NetAddress::Mode::Tls: {
        // The CA goes into the options, which a comma or a parenthesis would end.
        const std::string ca = tlsAuthority();
        if (ca.find_first_of(",()'\"\\") != std::string::npos)
            return false;
        spec = "ssl(CA=" + ca + ")," + spec;
        break;
    }
    }
    if (str_to_gensio(spec.c_str(), m_o, &NetTransport::onEvent, this, &m_io) != 0) {
        m_io = nullptr;
        return false;
    }
    m_openDone = false;
    m_openErr = 0;
    const auto opened = [](gensio *, int err, void *data) {
        auto *self = static_cast<NetTransport *>(data);
        self->m_openDone = true;
        self->m_openErr = err;
        gensio_os_funcs_wake(self->m_o, self->m_waiter);
    };
    if (gensio_open(m_io, opened, this) == 0)
        while (!m_openDone && waitUntil(until)) {
        }
    if (m_openDone && m_openErr == 0)
        return true;
    // Refused, or still connecting when time is up: freeing ends the attempt.
    gensio_free(m_io);
    m_io = nullptr;
    return false;
}

// RFC 2217: 9600 baud, 8 data bits, no parity, 1 stop bit on the far port, each answered
// by the server with the value it took.
OpenResult NetTransport::agreeLineSettings(const Deadline &until)
{
    sergensio *sio = gensio_to_sergensio(m_io);
    if (!sio)
        return OpenResult::SetStateFailed;
    for (auto &a : m_answers)
        a = Answer{this};
    const auto took = [](sergensio *, int err, unsigned value, void *data) {
        auto *a = static_cast<Answer *>(data);
        a->done = true;
        a->err = err;
        a->value = value;
        gensio_os_funcs_wake(a->self->m_o, a->self->m_waiter);
    };
    auto &an = m_answers;
    if (sergensio_baud(sio, 9600, took, &an[0]) != 0 || sergensio_datasize(sio, 8, took, &an[1]) != 0 ||
        sergensio_parity(sio, SERGENSIO_PARITY_NONE, took, &an[2]) != 0 ||
        sergensio_stopbits(sio, 1, took, &an[3]) != 0)
        return OpenResult::SetStateFailed;
    const auto allDone = [&] { return std::all_of(an.begin(), an.end(), [](const Answer &a) { return a.done; }); };
    while (!allDone() && !m_lost && waitUntil(until)) {
    }
    if (!allDone()) {
        // A server that never answers the negotiation is a port that cannot be opened.
        closeConnection();
        return OpenResult::OpenFailed;
    }
    const unsigned want[4] = {9600, 8, SERGENSIO_PARITY_NONE, 1};
    for (std::size_t i = 0; i < 4; ++i)
        if (an[i].err != 0 || an[i].value != want[i])
            return OpenResult::SetStateFailed;
    return OpenResult::Ok;
}

OpenResult NetTransport::open()
{
    const Deadline until = Deadline::in(OpenBudget);
    m_o = osFuncs();
    if (!m_o || m_address.host.empty())
        return OpenResult::OpenFailed;
    m_waiter = gensio_os_funcs_alloc_waiter(m_o);
    if (!m_waiter)
        return OpenResult::OpenFailed;
    bool connected = false;
    for (const std::string &address : resolve(m_address, until))
        if ((connected = connect(address, until)))
            break;
    if (!connected)
        return OpenResult::OpenFailed;
    // gensio_is_authenticated: the certificate chain was checked against the CA and held.
    if (m_address.mode == NetAddress::Mode::Tls && (!gensio_is_authenticated(m_io) || !certificateNamesHost())) {
        closeConnection();
        return OpenResult::OpenFailed;
    }
    gensio_set_read_callback_enable(m_io, true);
    if (m_address.mode == NetAddress::Mode::Rfc2217)
        return agreeLineSettings(until);
    return OpenResult::Ok;
}

// The library has checked the server's certificate against the CA; whether it was made
// out to the host we asked for is ours to check (an IP literal against its IP entries).
bool NetTransport::certificateNamesHost()
{
    std::vector<char> pem(16384);
    gensiods len = pem.size();
    if (gensio_control(m_io, 0, GENSIO_CONTROL_GET, GENSIO_CONTROL_CERT, pem.data(), &len) != 0 || len >= pem.size())
        return false;
    BIO *bio = BIO_new_mem_buf(pem.data(), static_cast<int>(len));
    X509 *cert = bio ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    if (!cert)
        return false;
    const std::string &host = m_address.host;
    in6_addr any{};
    const bool literal = inet_pton(AF_INET, host.c_str(), &any) == 1 || inet_pton(AF_INET6, host.c_str(), &any) == 1;
    const bool named =
        literal ? X509_check_ip_asc(cert, host.c_str(), 0) == 1
                : X509_check_host(cert, host.c_str(), host.size(), X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS, nullptr) == 1;
    X509_free(cert);
    return named;
}

Wait NetTransport::waitReadable(const Deadline &until)
{
    for (;;) {
        // Take in what is already there first: the library re-arms a descriptor after a
        // read in deferred work, which this runs, so the blocking wait below sees it.
        drain();
        if (!m_in.empty() || m_lost)
            return Wait::Ready;
        if (!m_io)
            return Wait::Failed;
        if (!waitUntil(until))
            return Wait::TimedOut;
    }
}

long NetTransport::readSome(uint8_t *buf, std::size_t n)
{
    if (m_in.empty())
        return m_lost || !m_io ? -1 : 0;
    const std::size_t k = std::min(n, m_in.size());
    std::copy_n(m_in.begin(), k, buf);
    m_in.erase(m_in.begin(), m_in.begin() + static_cast<std::ptrdiff_t>(k));
    resumeReading();
    return static_cast<long>(k);
}

void NetTransport::resumeReading()
{
    if (m_readPaused && !m_lost && m_in.size() < QueueCap) {
        m_readPaused = false;
        gensio_set_read_callback_enable(m_io, true);
    }
}

Wait NetTransport::waitWritable(const Deadline &until)
{
    if (!m_io || m_lost)
        return Wait::Ready;  // the write that follows fails
    m_writeReady = false;
    gensio_set_write_callback_enable(m_io, true);
    for (;;) {
        if (m_writeReady || m_lost)
            return Wait::Ready;
        if (!waitUntil(until)) {
            gensio_set_write_callback_enable(m_io, false);
            return Wait::TimedOut;
        }
    }
}

long NetTransport::writeSome(const uint8_t *buf, std::size_t n)
{
    if (!m_io || m_lost)
        return -1;
    gensiods count = 0;
    if (gensio_write(m_io, &count, buf, n, nullptr) != 0) {
        m_lost = true;
        return -1;
    }
    return static_cast<long>(count);
}

uint32_t NetTransport::inQueue()
{
    if (m_io)
        drain();
    return static_cast<uint32_t>(m_in.size());
}

void NetTransport::clearInput()
{
    if (!m_io)
        return;
    // What the server sent before this call is discarded, a queue-full at a time.
    for (int round = 0; round < 4; ++round) {
        drain();
        const bool more = m_readPaused;
        m_in.clear();
        resumeReading();
        if (!more)
            break;
    }
    if (m_address.mode == NetAddress::Mode::Rfc2217 && !m_lost)
        if (sergensio *sio = gensio_to_sergensio(m_io))
            sergensio_flush(sio, SERGENSIO_FLUSH_RCV_BUFFER);
}

void NetTransport::closeConnection()
{
    if (!m_io)
        return;
    bool closed = false;
    struct Closing {
        NetTransport *self;
        bool *closed;
    } closing{this, &closed};
    const auto done = [](gensio *, void *data) {
        auto *c = static_cast<Closing *>(data);
        *c->closed = true;
        gensio_os_funcs_wake(c->self->m_o, c->self->m_waiter);
    };
    if (gensio_close(m_io, done, &closing) == 0) {
        const Deadline until = Deadline::in(CloseBudget);
        while (!closed && waitUntil(until)) {
        }
    }
    // A close that did not finish in time is ended by freeing; no callback follows that.
    gensio_free(m_io);
    m_io = nullptr;
    m_in.clear();
}

}  // namespace

}  // namespace transport

// The module's one entry (see NetModule.cpp): a transport the caller owns and deletes.
extern "C" __attribute__((visibility("default"))) transport::Transport *
veltra_make_net_transport(const transport::NetAddress *address)
{
    return new transport::NetTransport(*address);
}
