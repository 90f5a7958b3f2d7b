/*
 * Carries datagrams between a client and one loopback port through two simulated links, one per
 * direction. A single thread reads both sockets, hands arrivals to the matching link, and lets
 * each link send what has come due. Stop ends that thread, which copies out the totals as its last
 * step.
 */
#include "tools/lossy-link/lossy_udp_relay.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace lossylink {

namespace {

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int BindLoopback(uint16_t* port) {
  const int s = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(a);
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    close(s);
    return -1;
  }
  // Room for bursts: the relay holds datagrams itself, the kernel only briefly.
  const int size = 4 << 20;
  setsockopt(s, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
  setsockopt(s, SOL_SOCKET, SO_SNDBUF, &size, sizeof(size));
  *port = ntohs(a.sin_port);
  return s;
}

}  // namespace

LossyUdpRelay::LossyUdpRelay(LinkModel model, uint64_t seed, uint16_t targetPort) {
  front_ = BindLoopback(&front_port_);
  back_ = BindLoopback(&back_port_);
  wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  target_.sin_family = AF_INET;
  target_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  target_.sin_port = htons(targetPort);
  if (ok() && wake_ >= 0) thread_ = std::thread([this, model, seed] { Run(model, seed); });
}

LossyUdpRelay::~LossyUdpRelay() {
  Stop();
  for (int fd : {front_, back_, wake_}) {
    if (fd >= 0) close(fd);
  }
}

void LossyUdpRelay::Stop() {
  // Nothing to join if the thread never started or an earlier call joined it, so the destructor
  // may call Stop again.
  if (!thread_.joinable()) return;
  // Set before the write, so the loop sees it when the eventfd wakes a poll that may have no
  // timeout.
  stop_.store(true);
  const uint64_t one = 1;
  (void)!write(wake_, &one, sizeof(one));
  thread_.join();
}

void LossyUdpRelay::Run(LinkModel model, uint64_t seed) {
  sockaddr_in client{};
  bool haveClient = false;
  LossyLink forward(model, seed, [this](const uint8_t* d, size_t n) {
    sendto(back_, d, n, 0, reinterpret_cast<const sockaddr*>(&target_), sizeof(target_));
  });
  LossyLink back(model, seed + 1, [&](const uint8_t* d, size_t n) {
    if (haveClient)
      sendto(front_, d, n, 0, reinterpret_cast<const sockaddr*>(&client), sizeof(client));
  });
  uint8_t buffer[65536];
  while (!stop_.load()) {
    int64_t now = NowMs();
    forward.DeliverDue(now);
    back.DeliverDue(now);
    // Wait for the earlier link: with now 100 and due times 130 and 112 the waits are 30 and 12,
    // so timeout becomes 12. An overdue time gives 0; with nothing due it stays -1 and poll blocks
    // until a socket or the eventfd is readable.
    int timeout = -1;
    for (auto due : {forward.NextDueMs(), back.NextDueMs()}) {
      if (!due) continue;
      const int wait = static_cast<int>(*due > now ? *due - now : 0);
      timeout = timeout < 0 || wait < timeout ? wait : timeout;
    }
    pollfd fds[3] = {{front_, POLLIN, 0}, {back_, POLLIN, 0}, {wake_, POLLIN, 0}};
    if (poll(fds, 3, timeout) <= 0) continue;
    // poll may have slept, and the old value would date the arrivals too early.
    now = NowMs();
    for (int i = 0; i < 2; ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      for (;;) {
        sockaddr_in from{};
        socklen_t len = sizeof(from);
        const ssize_t n = recvfrom(fds[i].fd, buffer, sizeof(buffer), 0,
                                   reinterpret_cast<sockaddr*>(&from), &len);
        // The sockets are non-blocking, so an empty queue ends the drain here; a datagram of
        // length 0 is still passed on.
        if (n < 0) break;
        if (i == 0) {
          client = from;
          haveClient = true;
          forward.Send(buffer, static_cast<size_t>(n), now);
        } else if (from.sin_port == target_.sin_port) {
          back.Send(buffer, static_cast<size_t>(n), now);
        }
      }
    }
  }
  forward_stats_ = forward.stats();
  return_stats_ = back.stats();
}

}  // namespace lossylink
