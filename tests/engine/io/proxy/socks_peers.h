#pragma once

// Peers for the proxy tests, all on loopback: the packaged SOCKS5 servers started as
// child processes with a port and a configuration of their own, echo servers, and a
// scripted SOCKS5 server that answers what real servers never send.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/hang_deadline.h"

namespace duv::testing {

inline sockaddr_in Loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  return a;
}

inline uint16_t PortOf(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof(a);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

// A port that was free a moment ago, for a child process to listen on.
inline uint16_t FreeTcpPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = Loopback(0);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  const uint16_t port = PortOf(fd);
  close(fd);
  return port;
}

inline bool CanConnect(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = Loopback(port);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
  close(fd);
  return ok;
}

inline bool ProgramExists(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

// A child process in a process group of its own; the group is ended and reaped when
// the object goes. Its own children (servers that fork) come back to this process when
// their parent ends, so that they are reaped too.
class ChildProcess {
 public:
  explicit ChildProcess(const std::vector<std::string>& argv) {
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      const int devnull = open("/dev/null", O_WRONLY);
      if (devnull >= 0) {
        dup2(devnull, STDOUT_FILENO);
        dup2(devnull, STDERR_FILENO);
      }
      execv(args[0], args.data());
      _exit(127);
    }
  }
  ~ChildProcess() {
    if (pid_ <= 0) return;
    kill(-pid_, SIGTERM);
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < end) {
      const pid_t r = waitpid(-pid_, nullptr, WNOHANG);
      if (r > 0) continue;
      if (r < 0 && kill(-pid_, 0) != 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  bool running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

 private:
  pid_t pid_ = -1;
};

// Waits until something accepts on the port (a child process starting up).
inline bool WaitListening(uint16_t port, int ms = duvtest::kHangDeadlineMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (CanConnect(port)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

inline bool ReadExact(int fd, void* out, size_t n) {
  auto* p = static_cast<uint8_t*>(out);
  while (n > 0) {
    const ssize_t r = recv(fd, p, n, 0);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

inline std::string ReadBytes(int fd, size_t n) {
  std::string s(n, '\0');
  if (!ReadExact(fd, s.data(), n)) return {};
  return s;
}

inline bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t w = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (w <= 0) return false;
    done += static_cast<size_t>(w);
  }
  return true;
}

// A socket server on 127.0.0.1 whose thread runs `serve` on each accepted connection,
// one at a time, until the object goes.
class LoopbackTcpServer {
 public:
  explicit LoopbackTcpServer(std::function<void(int)> serve) : serve_(std::move(serve)) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in a = Loopback(0);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    listen(fd_, 8);
    port_ = PortOf(fd_);
    thread_ = std::thread([this] { Run(); });
  }
  ~LoopbackTcpServer() {
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    // Ends a connection still being served.
    const int c = current_.load();
    if (c >= 0) shutdown(c, SHUT_RDWR);
    thread_.join();
    close(fd_);
  }
  uint16_t port() const { return port_; }
  int accepted() const { return accepted_.load(); }

 private:
  void Run() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      const int c = accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      ++accepted_;
      current_ = c;
      if (!stop_) serve_(c);
      current_ = -1;
      close(c);
    }
  }

  std::function<void(int)> serve_;
  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::atomic<int> current_{-1};
  std::thread thread_;
};

// Echoes until the peer closes (or 30 s of silence).
inline void EchoConnection(int fd) {
  char buf[65536];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 30000) <= 0) return;
    const ssize_t n = recv(fd, buf, sizeof(buf), 0);
    if (n <= 0 || !WriteAll(fd, std::string(buf, static_cast<size_t>(n)))) return;
  }
}

// A datagram socket on 127.0.0.1 with a thread that answers each datagram with
// what `answer` makes of it (nothing when empty).
class LoopbackUdpPeer {
 public:
  using Answer = std::function<std::vector<std::string>(const std::string&, sockaddr_in*)>;
  explicit LoopbackUdpPeer(Answer answer) : answer_(std::move(answer)) {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = Loopback(0);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    port_ = PortOf(fd_);
    thread_ = std::thread([this] { Run(); });
  }
  ~LoopbackUdpPeer() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  uint16_t port() const { return port_; }
  std::vector<std::string> Received() {
    std::lock_guard<std::mutex> g(mu_);
    return received_;
  }

 private:
  void Run() {
    char buf[65536];
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      sockaddr_in from{};
      socklen_t len = sizeof(from);
      const ssize_t n = recvfrom(fd_, buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n < 0) continue;
      const std::string datagram(buf, static_cast<size_t>(n));
      {
        std::lock_guard<std::mutex> g(mu_);
        received_.push_back(datagram);
      }
      for (const std::string& reply : answer_(datagram, &from)) {
        sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
      }
    }
  }

  Answer answer_;
  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::vector<std::string> received_;
  std::thread thread_;
};

// "\x05\x00\x00\x01" + address + port: a SOCKS5 reply with an IPv4 bound address.
inline std::string Socks5Reply(uint8_t code, const char* ip, uint16_t port) {
  std::string r = {'\x05', static_cast<char>(code), '\0', '\x01'};
  in_addr a{};
  inet_pton(AF_INET, ip, &a);
  r.append(reinterpret_cast<const char*>(&a), 4);
  const uint16_t p = htons(port);
  r.append(reinterpret_cast<const char*>(&p), 2);
  return r;
}

}  // namespace duv::testing
