/*
 * Runs an address server, a UDP relay and a TCP relay on loopback sockets. One thread polls all
 * three: it answers or forwards each datagram itself, but gives every accepted TCP connection it
 * keeps a thread of its own. Both relays pair two users by looking up the reversed (sender,
 * receiver) names of a request that came earlier. The UDP pairing state belongs to the polling
 * thread alone, while the counters and the TCP state are shared under mu_. Destruction therefore
 * stops the polling thread first and the connection threads after it.
 */
#include "tools/p2p-sim/p2p_sim.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace p2psim {

namespace {

// Little-endian fields and compact-length texts, bounded by the datagram.
class In {
 public:
  In(const uint8_t* d, size_t n) : d_(d), n_(n) {}
  bool U8(uint8_t* v) {
    // p_ never passes n_, so this unsigned subtraction cannot wrap; the other readers rely on the
    // same rule.
    if (n_ - p_ < 1) return false;
    *v = d_[p_++];
    return true;
  }
  bool U16(uint16_t* v) {
    if (n_ - p_ < 2) return false;
    *v = static_cast<uint16_t>(d_[p_] | d_[p_ + 1] << 8);
    p_ += 2;
    return true;
  }
  bool U32(uint32_t* v) {
    if (n_ - p_ < 4) return false;
    *v = static_cast<uint32_t>(d_[p_]) | static_cast<uint32_t>(d_[p_ + 1]) << 8 |
         static_cast<uint32_t>(d_[p_ + 2]) << 16 | static_cast<uint32_t>(d_[p_ + 3]) << 24;
    p_ += 4;
    return true;
  }
  // The compact length: below 0x80 one byte; 10xxxxxx +1, 110xxxxx +2, 1110xxxx +3,
  // 0xF0 +4 bytes, big-endian after the first.
  bool Length(uint32_t* v) {
    uint8_t first = 0;
    if (!U8(&first)) return false;
    int extra = 0;
    uint32_t value = 0;
    if (first < 0x80) {
      *v = first;
      return true;
    } else if (first < 0xC0) {
      extra = 1, value = first & 0x3F;
    } else if (first < 0xE0) {
      extra = 2, value = first & 0x1F;
    } else if (first < 0xF0) {
      extra = 3, value = first & 0x0F;
    } else if (first == 0xF0) {
      extra = 4;
    } else {
      return false;
    }
    // For the bytes 0x81 0x05, extra is 1 and value starts at 1, so the result is 1 << 8 | 5 =
    // 261. With 0xF0 the first byte adds nothing and the next four hold the whole value.
    for (int i = 0; i < extra; ++i) {
      uint8_t b = 0;
      if (!U8(&b)) return false;
      value = value << 8 | b;
    }
    *v = value;
    return true;
  }
  bool Text(std::string* s) {
    uint32_t n = 0;
    // Compared with what is left, not added to p_, so a huge length cannot overflow. A failure
    // leaves p_ after the length, so the caller has to give up the whole parse.
    if (!Length(&n) || n_ - p_ < n) return false;
    s->assign(reinterpret_cast<const char*>(d_ + p_), n);
    p_ += n;
    return true;
  }

 private:
  const uint8_t* d_;
  size_t n_;
  size_t p_ = 0;
};

// Writes just three of the forms that Length reads: one, two or five bytes. A size of 300 (0x12C)
// becomes 0x81 0x2C; from 0x4000 on it is 0xF0 and four big-endian bytes.
void PutText(std::string* out, const std::string& s) {
  const auto n = static_cast<uint32_t>(s.size());
  if (n < 0x80) {
    out->push_back(static_cast<char>(n));
  } else if (n < 0x4000) {
    out->push_back(static_cast<char>(0x80 | n >> 8));
    out->push_back(static_cast<char>(n & 0xFF));
  } else {
    out->push_back(static_cast<char>(0xF0));
    for (int i = 3; i >= 0; --i) out->push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
  }
  out->append(s);
}
void Put16(std::string* out, uint16_t v) {
  out->push_back(static_cast<char>(v & 0xFF));
  out->push_back(static_cast<char>(v >> 8));
}
void Put32(std::string* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

int OpenUdp(uint16_t* port) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // The port stays 0, so bind picks a free one and getsockname is needed to learn it.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(a);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    close(fd);
    return -1;
  }
  *port = ntohs(a.sin_port);
  return fd;
}

// Compares field by field, which leaves the structure's padding out of it.
bool Same(const sockaddr_in& a, const sockaddr_in& b) {
  return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

int OpenTcpListener(uint16_t* port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(a);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || listen(fd, 16) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    close(fd);
    return -1;
  }
  *port = ntohs(a.sin_port);
  return fd;
}

// Reads exactly n bytes within 5 s.
bool ReadExact(int fd, uint8_t* out, size_t n) {
  size_t done = 0;
  while (done < n) {
    // The 5000 ms limit starts afresh for each wait, so it bounds a silence and not the whole
    // read. With n of 0 the loop is skipped and the read succeeds.
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) return false;
    const ssize_t r = recv(fd, out + done, n - done, 0);
    if (r <= 0) return false;
    done += static_cast<size_t>(r);
  }
  return true;
}

bool WriteAll(int fd, const uint8_t* data, size_t n) {
  size_t done = 0;
  while (done < n) {
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer into
    // an error return instead of a SIGPIPE that would end the process.
    const ssize_t w = send(fd, data + done, n - done, MSG_NOSIGNAL);
    if (w <= 0) return false;
    done += static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

P2PSim::P2PSim() {
  address_ = OpenUdp(&addressPort_);
  relay_ = OpenUdp(&relayPort_);
  tcpRelay_ = OpenTcpListener(&tcpRelayPort_);
  // Without the pipe the destructor skips its wake-up byte, and Run notices stop_ when its 100 ms
  // poll runs out.
  if (pipe(wake_) != 0) wake_[0] = wake_[1] = -1;
  // Started last, since Run reads the descriptors set above. It starts even if a socket failed to
  // open: poll ignores negative descriptors.
  thread_ = std::thread([this] { Run(); });
}

P2PSim::~P2PSim() {
  stop_ = true;
  if (wake_[1] >= 0) {
    const char c = 0;
    [[maybe_unused]] const ssize_t n = write(wake_[1], &c, 1);
  }
  thread_.join();
  // No new threads now: end every connection, wait for their threads, close what waits.
  std::vector<std::thread> threads;
  {
    // The lock must be released before the joins below, because the connection threads take mu_ in
    // CloseTcp. The shutdown makes their blocked reads and writes return.
    std::lock_guard<std::mutex> g(mu_);
    for (int fd : tcpOpen_) shutdown(fd, SHUT_RDWR);
    threads.swap(tcpThreads_);
  }
  for (std::thread& t : threads) t.join();
  // The threads have closed their own connections by now, so what remains are those waiting for a
  // partner.
  for (int fd : tcpOpen_) close(fd);
  for (int fd : {address_, relay_, tcpRelay_, wake_[0], wake_[1]})
    if (fd >= 0) close(fd);
}

Stats P2PSim::stats() {
  std::lock_guard<std::mutex> g(mu_);
  Stats s = stats_;
  s.tcpWaiting = tcpWaiting_.size();
  return s;
}

void P2PSim::SendTo(int socket, const std::string& bytes, const sockaddr_in& to) {
  sendto(socket, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
}

void P2PSim::Run() {
  std::vector<uint8_t> buf(65536);
  while (!stop_) {
    pollfd fds[4] = {{address_, POLLIN, 0}, {relay_, POLLIN, 0}, {wake_[0], POLLIN, 0},
                     {tcpRelay_, POLLIN, 0}};
    if (poll(fds, 4, 100) <= 0) continue;
    if (fds[3].revents & POLLIN) {
      const int c = accept4(tcpRelay_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c >= 0) {
        std::lock_guard<std::mutex> g(mu_);
        // Dropped as it is taken, so the next connection is the one dropped whenever its
        // thread would have run; counted before the peer can see the close.
        if (dropTcp_.load() > 0) {
          --dropTcp_;
          ++stats_.dropped;
          close(c);
        } else {
          // Listed before its thread starts, because CloseTcp closes only descriptors it finds in
          // this list.
          tcpOpen_.push_back(c);
          tcpThreads_.emplace_back([this, c] { OnTcpConnection(c); });
        }
      }
    }
    for (int i = 0; i < 2; ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      sockaddr_in from{};
      socklen_t len = sizeof(from);
      // One read per poll result: the socket blocks, so a second read on an empty queue would
      // stall all three servers.
      const ssize_t n = recvfrom(fds[i].fd, buf.data(), buf.size(), 0,
                                 reinterpret_cast<sockaddr*>(&from), &len);
      if (n <= 0) continue;
      if (i == 0) {
        OnAddressDatagram(buf.data(), static_cast<size_t>(n), from);
      } else {
        OnRelayDatagram(buf.data(), static_cast<size_t>(n), from);
      }
    }
  }
}

void P2PSim::OnAddressDatagram(const uint8_t* data, size_t length, const sockaddr_in& from) {
  In in(data, length);
  uint8_t type = 0;
  std::string ip;
  uint16_t port = 0;
  if (!in.U8(&type) || type != 0x01 || !in.Text(&ip) || !in.U16(&port)) {
    std::lock_guard<std::mutex> g(mu_);
    ++stats_.refused;
    return;
  }
  // The answer names where the request came from, whatever it said of itself.
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &from.sin_addr, text, sizeof(text));
  // The port goes from network order to little-endian: 5000 (0x1388) is written as 0x88 0x13.
  std::string answer(1, '\x02');
  PutText(&answer, text);
  Put16(&answer, ntohs(from.sin_port));
  SendTo(address_, answer, from);
  std::lock_guard<std::mutex> g(mu_);
  ++stats_.addressAnswers;
}

void P2PSim::OnRelayDatagram(const uint8_t* data, size_t length, const sockaddr_in& from) {
  In in(data, length);
  uint8_t type = 0, step = 0;
  uint32_t relayId = 0, time = 0;
  std::string sender, receiver, first, second;
  bool ok = in.U8(&type);
  if (ok && type == 0xD0) {
    ok = in.U8(&step);
    if (ok && step == 0) {
      // The time and the last two texts only have to parse; their values are not used.
      ok = in.U32(&time) && in.Text(&sender) && in.Text(&receiver) && in.Text(&first) &&
           in.Text(&second);
      if (ok) {
        // If A asked for B, the entry is under {A, B}. B's request has sender B and receiver A, so
        // the reversed key finds it.
        auto partner = waiting_.find({receiver, sender});
        if (partner == waiting_.end()) {
          // A repeated request overwrites its own entry, so the latest source address counts. The
          // sender gets no answer until the partner asks.
          waiting_[{sender, receiver}] = Endpoint{sender, from};
          return;
        }
        // Copies the partner's endpoint before the erase below invalidates the iterator.
        Pair pair{partner->second, Endpoint{sender, from}};
        waiting_.erase(partner);
        const uint32_t id = nextRelayId_++;
        pairs_[id] = pair;
        // Both ends get the same id, but the names are swapped so that each reads the other's name
        // first.
        for (const auto& [to, other] : {std::pair<Endpoint, Endpoint>{pair.a, pair.b},
                                        std::pair<Endpoint, Endpoint>{pair.b, pair.a}}) {
          std::string rsp = {'\xD0', '\x01'};
          Put32(&rsp, id);
          Put32(&rsp, 0);
          PutText(&rsp, other.name);
          PutText(&rsp, to.name);
          SendTo(relay_, rsp, to.address);
        }
        std::lock_guard<std::mutex> g(mu_);
        ++stats_.relayPairs;
        return;
      }
    } else if (ok && (step == 2 || step == 3)) {
      ok = in.U32(&relayId);
    } else {
      ok = false;
    }
  } else if (ok && (type == 0xD1 || type == 0xD2)) {
    ok = in.U32(&relayId);
  } else {
    ok = false;
  }
  // An unknown relay id ends up with the malformed datagrams and is counted as refused too.
  auto it = ok ? pairs_.find(relayId) : pairs_.end();
  if (it == pairs_.end()) {
    std::lock_guard<std::mutex> g(mu_);
    ++stats_.refused;
    return;
  }
  // Forwarded unchanged to the other end of the pair.
  const Pair& p = it->second;
  const sockaddr_in& to = Same(from, p.a.address) ? p.b.address : p.a.address;
  if (dropUdp_.load() > 0) {
    // Reached only for a datagram with a known pair, so pairing requests and refused datagrams do
    // not use up the drop count.
    --dropUdp_;
    std::lock_guard<std::mutex> g(mu_);
    ++stats_.dropped;
    return;
  }
  SendTo(relay_, std::string(reinterpret_cast<const char*>(data), length), to);
  std::lock_guard<std::mutex> g(mu_);
  ++stats_.forwarded;
}

// Removes and closes under one lock, so the destructor cannot shut down a number that the system
// has already given to another descriptor. The counter is a pointer to a Stats member, null when
// there is nothing to count.
void P2PSim::CloseTcp(int fd, uint64_t Stats::*counter) {
  std::lock_guard<std::mutex> g(mu_);
  // Counted before the close, which the peer may be waiting for.
  if (counter) ++(stats_.*counter);
  for (auto it = tcpOpen_.begin(); it != tcpOpen_.end(); ++it) {
    if (*it == fd) {
      tcpOpen_.erase(it);
      close(fd);
      return;
    }
  }
}

void P2PSim::OnTcpConnection(int fd) {
  // The first PDU: an 8-byte head (command, body length, flags, two head bytes; little
  // endian) and a plain body holding the two names.
  uint8_t head[8];
  std::string pdu;
  std::string sender, receiver;
  bool ok = ReadExact(fd, head, sizeof(head));
  if (ok) {
    const uint16_t command = static_cast<uint16_t>(head[0] | head[1] << 8);
    const uint16_t length = static_cast<uint16_t>(head[2] | head[3] << 8);
    const uint16_t flags = static_cast<uint16_t>(head[4] | head[5] << 8);
    std::vector<uint8_t> body(length);
    // The order matters: the body is read only once the command and the two low flag bits fit, so
    // a wrong head is refused without waiting for more bytes.
    ok = command == 16 && (flags & 0x3) == 0 && ReadExact(fd, body.data(), body.size());
    In in(body.data(), body.size());
    ok = ok && in.Text(&sender) && in.Text(&receiver);
    // Rebuilt byte for byte, including anything after the names, because the partner receives it
    // as it came.
    pdu.assign(reinterpret_cast<const char*>(head), sizeof(head));
    pdu.append(body.begin(), body.end());
  }
  if (!ok) {
    CloseTcp(fd, &Stats::refused);
    return;
  }
  int other = -1;
  std::string otherPdu;
  {
    // Held from the lookup to the insert or erase; otherwise two partners arriving together could
    // both miss each other and wait.
    std::lock_guard<std::mutex> g(mu_);
    auto partner = tcpWaiting_.find({receiver, sender});
    if (partner == tcpWaiting_.end()) {
      // A newer connection of the same pair replaces the waiting one, which is closed
      // (no thread holds a waiting connection).
      auto same = tcpWaiting_.find({sender, receiver});
      if (same != tcpWaiting_.end()) {
        const int old = same->second.first;
        tcpOpen_.erase(std::find(tcpOpen_.begin(), tcpOpen_.end(), old));
        close(old);
      }
      // This thread ends here while fd stays open in tcpOpen_; the partner's thread will later
      // serve both connections.
      tcpWaiting_[{sender, receiver}] = {fd, pdu};
      return;
    }
    other = partner->second.first;
    otherPdu = partner->second.second;
    tcpWaiting_.erase(partner);
    ++stats_.tcpPairs;
  }
  // Each side gets the other's request, then the bytes flow both ways.
  if (WriteAll(fd, reinterpret_cast<const uint8_t*>(otherPdu.data()), otherPdu.size()) &&
      WriteAll(other, reinterpret_cast<const uint8_t*>(pdu.data()), pdu.size())) {
    Splice(fd, other);
  }
  // Reached after a failed write as well as after Splice, so both connections are closed either
  // way.
  CloseTcp(fd);
  CloseTcp(other);
}

void P2PSim::Splice(int a, int b) {
  std::vector<uint8_t> buf(65536);
  // The 100 ms poll limit lets an idle pair notice stop_.
  while (!stop_) {
    pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    if (poll(fds, 2, 100) < 0) return;
    for (int i = 0; i < 2; ++i) {
      // Hang-ups and errors also lead to recv, whose result of 0 or less is what ends the loop.
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = recv(fds[i].fd, buf.data(), buf.size(), 0);
      // One end gone: the caller closes both, so the other learns it too.
      if (n <= 0 || !WriteAll(fds[1 - i].fd, buf.data(), static_cast<size_t>(n))) return;
    }
  }
}

}  // namespace p2psim
