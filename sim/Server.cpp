#include "sim/SimServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "sim/Memory.h"
#include "sim/Model.h"

namespace sim {
namespace {

constexpr double ByteTime = 10.0 / 9600.0;  // start bit, 8 data bits, stop bit
constexpr std::size_t QueueCap = 64 * 1024; // bytes waiting to go out; more are dropped

std::string escapeForLog(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else if (c == '\\') out += "\\\\";
    else if (c >= 0x20 && c < 0x7F) out += static_cast<char>(c);
    else {
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out;
}

std::string errnoText(const std::string &what) { return what + ": " + std::strerror(errno); }

}  // namespace

Server::Server(Options o) : opt_(std::move(o)) {}

Server::~Server() { stop(); }

double Server::now() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - epoch_).count();
}

Line &Server::line() const {
  if (!line_) throw std::logic_error("simulator not started");
  return *line_;
}

bool Server::start(std::string *error) {
  auto fail = [&](const std::string &why) {
    if (error) *error = why;
    closeFds();
    return false;
  };
  if (started_) return fail("already started");
  if (opt_.axes.empty()) return fail("no axes");
  for (int a : opt_.axes)
    if (a < 1 || a > 16) return fail("axis " + std::to_string(a) + " is not in 1..16");

  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0) return fail(errnoText("posix_openpt"));
  char name[128];
  if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
      ::ptsname_r(master_, name, sizeof name) != 0)
    return fail(errnoText("pty set-up"));
  slave_ = name;
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  // Our own slave descriptor stays open for the server's life: without it the
  // master would see a hang-up each time a client closes the port.
  ownSlave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (ownSlave_ < 0) return fail(errnoText("open " + slave_));
  termios t{};
  if (::tcgetattr(ownSlave_, &t) != 0) return fail(errnoText("tcgetattr"));
  ::cfmakeraw(&t);  // no echo or CR/LF games by the line discipline before a client sets its own
  t.c_cflag |= CLOCAL | CREAD;
  ::cfsetispeed(&t, B9600);
  ::cfsetospeed(&t, B9600);
  if (::tcsetattr(ownSlave_, TCSANOW, &t) != 0) return fail(errnoText("tcsetattr"));
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) return fail(errnoText("pipe"));

  if (!opt_.logFile.empty()) {
    log_ = std::fopen(opt_.logFile.c_str(), "w");
    if (!log_) return fail(errnoText("log file " + opt_.logFile));
  }
  if (!opt_.linkPath.empty()) {
    struct stat st {};
    if (::lstat(opt_.linkPath.c_str(), &st) == 0) {
      if (!S_ISLNK(st.st_mode)) return fail(opt_.linkPath + " exists and is not a link");
      ::unlink(opt_.linkPath.c_str());  // a stale link of an earlier run
    }
    if (::symlink(name, opt_.linkPath.c_str()) != 0) return fail(errnoText("link " + opt_.linkPath));
    link_ = opt_.linkPath;
  }

  Memory memory;
  std::string problem;
  if (!opt_.memoryFile.empty() && !loadMemory(opt_.memoryFile, memory, problem))
    notices_.push_back("memory file ignored: " + problem);
  {
    std::lock_guard lock(mu_);
    epoch_ = std::chrono::steady_clock::now();
    line_ = std::make_unique<Line>(opt_.axes, std::move(memory), opt_.memoryFile, 0.0);
    for (const auto &[f, axis, on] : faultsBeforeStart_) line_->setFault(f, axis, on);
    queue_.clear();
    queued_ = 0;
    lineFreeAt_ = 0;
    hangUp_ = blocked_ = inFlight_ = false;
    hangUpAt_ = -1;
  }
  stopping_ = false;
  vanished_ = false;
  started_ = true;
  thread_ = std::thread(&Server::serve, this);
  return true;
}

void Server::stop() {
  if (thread_.joinable()) {
    stopping_ = true;
    char c = 0;
    [[maybe_unused]] ssize_t w = ::write(wake_[1], &c, 1);
    thread_.join();
  }
  std::lock_guard lock(mu_);
  flushTxLog();
  closeFds();
  started_ = false;
}

void Server::closeFds() {
  for (int *fd : {&master_, &ownSlave_, &wake_[0], &wake_[1]}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
  if (!link_.empty()) {
    // Remove the link only while it still points at our slave: another run may own it now.
    char target[256];
    ssize_t n = ::readlink(link_.c_str(), target, sizeof target - 1);
    if (n >= 0 && std::string(target, static_cast<std::size_t>(n)) == slave_) ::unlink(link_.c_str());
    link_.clear();
  }
  if (log_) {
    std::fclose(log_);
    log_ = nullptr;
  }
}

bool Server::running() const { return started_ && !stopping_ && !vanished_; }
bool Server::vanished() const { return vanished_; }
const std::string &Server::slavePath() const { return slave_; }
const std::string &Server::linkPath() const { return link_; }

// --- the serving thread -----------------------------------------------------------

void Server::logBytes(char dir, std::string_view bytes, double t) {
  if (!log_ || bytes.empty()) return;
  if (dir == '>') {
    if (txLog_.empty()) txLogAt_ = t;
    txLog_ += bytes;
    if (txLog_.size() >= 64) flushTxLog();
    return;
  }
  flushTxLog();
  std::fprintf(log_, "%11.6f < %s\n", t, escapeForLog(bytes).c_str());
  std::fflush(log_);
}

void Server::flushTxLog() {
  if (!log_ || txLog_.empty()) return;
  std::fprintf(log_, "%11.6f > %s\n", txLogAt_, escapeForLog(txLog_).c_str());
  std::fflush(log_);
  txLog_.clear();
}

void Server::enqueue(std::vector<Output> &outs, double t) {
  for (Output &o : outs) {
    if (o.kind == Output::Kind::HangUp) {
      hangUp_ = true;
      continue;
    }
    if (queued_ >= QueueCap) continue;
    if (o.bytes.size() > QueueCap - queued_) o.bytes.resize(QueueCap - queued_);
    double due = t;
    if (opt_.pacing) {
      // A byte is handed over when a real line would have delivered it: one byte
      // time after its start bit.
      double begin = t;
      if (o.kind == Output::Kind::Reply) begin += opt_.turnaroundMs / 1000.0;
      begin = std::max(begin, lineFreeAt_);
      due = begin + ByteTime;
      lineFreeAt_ = begin + static_cast<double>(o.bytes.size()) * ByteTime;
    }
    queued_ += o.bytes.size();
    queue_.push_back({due, std::move(o.bytes)});
  }
  outs.clear();
}

void Server::writeDue(double t) {
  blocked_ = false;
  while (!queue_.empty()) {
    Chunk &c = queue_.front();
    std::size_t n = c.bytes.size();
    if (opt_.pacing) {
      if (t < c.due) return;
      // Bytes go out on absolute deadlines (one every ByteTime from the chunk's
      // start), so a late wake-up sends what is due and never drifts.
      n = std::min(n, static_cast<std::size_t>((t - c.due) / ByteTime) + 1);
    }
    ssize_t w = ::write(master_, c.bytes.data(), n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      blocked_ = true;  // the client does not read: wait until the pty takes more
      return;
    }
    const auto sent = static_cast<std::size_t>(w);
    logBytes('>', std::string_view(c.bytes).substr(0, sent), t);
    c.bytes.erase(0, sent);
    c.due += static_cast<double>(sent) * ByteTime;
    queued_ -= sent;
    if (c.bytes.empty()) queue_.erase(queue_.begin());
    if (sent < n) {
      blocked_ = true;
      return;
    }
  }
  flushTxLog();
}

void Server::advanceLocked() const {
  if (!line_ || !started_) return;
  line_->advance(now(), pendingOut_);
  if (!pendingOut_.empty()) {
    char c = 0;
    [[maybe_unused]] ssize_t w = ::write(wake_[1], &c, 1);
  }
}

void Server::serve() {
  char buf[4096];
  while (!stopping_) {
    double wait = -1;  // seconds until something is due; -1: only input wakes us
    bool wantOut = false;
    {
      std::lock_guard lock(mu_);
      const double t = now();
      if (!pendingOut_.empty()) enqueue(pendingOut_, t);
      line_->advance(t, pendingOut_);
      enqueue(pendingOut_, t);
      for (std::string &n : line_->takeNotices()) notices_.push_back(std::move(n));
      writeDue(t);
      if (hangUp_ && queue_.empty() && hangUpAt_ < 0) hangUpAt_ = t + 0.005;
      if (hangUpAt_ >= 0 && t >= hangUpAt_) {
        // The line vanishes: closing the master hangs up every slave descriptor.
        // The 5 ms before let the client take the last bytes, which a hang-up flushes.
        flushTxLog();
        ::close(master_);
        ::close(ownSlave_);
        master_ = ownSlave_ = -1;
        vanished_ = true;
        return;
      }
      if (blocked_) wantOut = true;
      else if (!queue_.empty()) wait = std::max(0.0, queue_.front().due - t);
      if (hangUpAt_ >= 0) wait = std::max(0.0, hangUpAt_ - t);
      if (line_->needsTicks()) wait = wait < 0 ? 0.001 : std::min(wait, 0.001);
    }
    pollfd fds[2] = {{master_, static_cast<short>(POLLIN | (wantOut ? POLLOUT : 0)), 0},
                     {wake_[0], POLLIN, 0}};
    wait = std::min(wait, 0.5);
    timespec ts{0, static_cast<long>(std::max(wait, 0.0) * 1e9)};
    int r = ::ppoll(fds, 2, wait >= 0 ? &ts : nullptr, nullptr);
    if (r < 0 && errno != EINTR) break;
    if (r <= 0) continue;
    if (fds[1].revents & POLLIN)
      while (::read(wake_[0], buf, sizeof buf) > 0) {
      }
    if (fds[0].revents & POLLIN) {
      std::lock_guard lock(mu_);
      inFlight_ = true;
      ssize_t n = ::read(master_, buf, sizeof buf);
      const double t = now();
      if (n > 0) {
        const std::string_view in(buf, static_cast<std::size_t>(n));
        logBytes('<', in, t);
        line_->receive(in, t, pendingOut_);
        enqueue(pendingOut_, t);
        writeDue(t);
      }
      inFlight_ = false;
    } else if (fds[0].revents & (POLLERR | POLLNVAL)) {
      std::lock_guard lock(mu_);
      notices_.push_back("pty master failed; serving stopped");
      break;
    }
  }
}

bool Server::idleLocked() const {
  int waiting = 0;
  return queue_.empty() && pendingOut_.empty() && !inFlight_ && hangUpAt_ < 0 &&
         (master_ < 0 || (::ioctl(master_, FIONREAD, &waiting) == 0 && waiting == 0));
}

bool Server::waitFor(std::size_t total, int settleMs, int timeoutMs) {
  using std::chrono::steady_clock;
  const auto deadline = steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::optional<steady_clock::time_point> idleSince;
  for (;;) {
    bool idle;
    {
      std::lock_guard lock(mu_);
      idle = line_ && (vanished_ || (idleLocked() && line_->receivedTotal() >= total));
    }
    const auto t = steady_clock::now();
    if (!idle) idleSince.reset();
    else if (!idleSince) idleSince = t;
    if (idle && t - *idleSince >= std::chrono::milliseconds(settleMs)) return true;
    if (t >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

bool Server::waitIdle(int timeoutMs) { return waitFor(0, 10, timeoutMs); }

bool Server::waitReceived(std::size_t total, int timeoutMs) { return waitFor(total, 0, timeoutMs); }

// --- faults, log and state ------------------------------------------------------------

void Server::setFault(Fault f, int axis, bool on) {
  std::lock_guard lock(mu_);
  if (line_) line_->setFault(f, axis, on);
  faultsBeforeStart_.emplace_back(f, axis, on);
}

std::string Server::received() const {
  std::lock_guard lock(mu_);
  return line().received();
}

std::vector<std::string> Server::commands(int axis) const {
  std::lock_guard lock(mu_);
  return line().commands(axis);
}

void Server::clearLog() {
  std::lock_guard lock(mu_);
  line().clearLog();
}

long Server::position(int axis) const {
  std::lock_guard lock(mu_);
  advanceLocked();
  return line().position(axis);
}

long Server::followingError(int axis) const {
  std::lock_guard lock(mu_);
  advanceLocked();
  return line().followingError(axis);
}

long Server::setting(int axis, std::string_view mnemonic) const {
  std::lock_guard lock(mu_);
  return line().setting(axis, mnemonic);
}

std::string Server::macro(int axis, int n) const {
  std::lock_guard lock(mu_);
  return line().macro(axis, n);
}

bool Server::echo(int axis) const {
  std::lock_guard lock(mu_);
  return line().echo(axis);
}

bool Server::motorOn(int axis) const {
  std::lock_guard lock(mu_);
  advanceLocked();
  return line().motorOn(axis);
}

bool Server::moving(int axis) const {
  std::lock_guard lock(mu_);
  advanceLocked();
  return line().moving(axis);
}

bool Server::stored(int axis) const {
  std::lock_guard lock(mu_);
  return line().stored(axis);
}

void Server::setMacro(int axis, int n, std::string text) {
  std::lock_guard lock(mu_);
  line().setMacro(axis, n, std::move(text));
}

std::vector<std::string> Server::takeNotices() {
  std::lock_guard lock(mu_);
  if (line_)
    for (std::string &n : line_->takeNotices()) notices_.push_back(std::move(n));
  return std::exchange(notices_, {});
}

}  // namespace sim
