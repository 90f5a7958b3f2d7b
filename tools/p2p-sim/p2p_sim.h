#pragma once

// The peer-to-peer servers for tests, on 127.0.0.1 with ephemeral ports: the address
// server, which answers an address request with the request's source address; the UDP
// relay, which pairs the relay requests of two users naming each other, answers each
// with a relay id, and forwards the connect steps, data and keep-alives between them;
// and the TCP relay, which pairs two connections by the names of their first PDU (a
// TCP_PDU_SYN_REQ), hands each the other's, and then carries the bytes both ways.
// Written from the message formats with a codec of its own, so a fault in the engine's
// codec cannot hide itself. One thread owns both sockets; the destructor joins it.

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace p2psim {

struct Stats {
  uint64_t addressAnswers = 0;
  uint64_t relayPairs = 0;
  uint64_t forwarded = 0;
  uint64_t dropped = 0;
  uint64_t refused = 0;  // datagrams that did not parse
  uint64_t tcpPairs = 0;
  uint64_t tcpWaiting = 0;  // TCP connections now waiting for their partner
};

class P2PSim {
 public:
  P2PSim();
  ~P2PSim();
  P2PSim(const P2PSim&) = delete;
  P2PSim& operator=(const P2PSim&) = delete;

  bool ok() const { return address_ >= 0 && relay_ >= 0 && tcpRelay_ >= 0; }
  uint16_t address_port() const { return addressPort_; }
  uint16_t udp_relay_port() const { return relayPort_; }
  uint16_t tcp_relay_port() const { return tcpRelayPort_; }
  // Drops the next `n` datagrams the relay would forward.
  void DropUdp(int n) { dropUdp_.store(n); }
  // Closes the next `n` TCP connections instead of pairing them.
  void DropTcp(int n) { dropTcp_.store(n); }
  Stats stats();

 private:
  struct Endpoint {
    std::string name;
    sockaddr_in address{};
  };
  struct Pair {
    Endpoint a, b;
  };

  void Run();
  void OnAddressDatagram(const uint8_t* data, size_t length, const sockaddr_in& from);
  void OnRelayDatagram(const uint8_t* data, size_t length, const sockaddr_in& from);
  void SendTo(int socket, const std::string& bytes, const sockaddr_in& to);
  // Runs on a thread of its own per connection: reads its first PDU, pairs it, and for
  // the second of a pair carries the bytes both ways until one end closes.
  void OnTcpConnection(int fd);
  void Splice(int a, int b);
  void CloseTcp(int fd, uint64_t Stats::*counter = nullptr);

  int address_ = -1;
  int relay_ = -1;
  int wake_[2] = {-1, -1};
  uint16_t addressPort_ = 0;
  uint16_t relayPort_ = 0;
  int tcpRelay_ = -1;
  uint16_t tcpRelayPort_ = 0;
  std::atomic<int> dropUdp_{0};
  std::atomic<int> dropTcp_{0};
  std::atomic<bool> stop_{false};
  std::mutex mu_;  // guards stats_ and the TCP relay's state (the UDP relay's is the thread's own)
  Stats stats_;
  // Requests waiting for their partner, by (sender, receiver).
  std::map<std::pair<std::string, std::string>, Endpoint> waiting_;
  std::map<uint32_t, Pair> pairs_;
  uint32_t nextRelayId_ = 1000;
  // Guarded by mu_: TCP connections waiting for their partner, by (sender, receiver):
  // fd and first PDU; every open TCP connection (shut down on destruction); the threads.
  std::map<std::pair<std::string, std::string>, std::pair<int, std::string>> tcpWaiting_;
  std::vector<int> tcpOpen_;
  std::vector<std::thread> tcpThreads_;
  std::thread thread_;
};

}  // namespace p2psim
