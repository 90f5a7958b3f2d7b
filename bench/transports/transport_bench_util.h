#pragma once

// What the transport benchmarks share: process CPU time, an engine core and session
// sink that do nothing, a wired interface for engines, a kernel TCP pair on loopback,
// bytes moved over kernel TCP connections on loopback, the completion queue drained
// without blocking, the byte and CPU counters of a run and the rates of other runs.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/io/faketcp/io_faketcp_socket.h"
#include "bench/common/null_core.h"
#include "engine/io/io_network_status.h"
#include "engine/io/io_shared_data.h"

namespace duv::benchutil {

inline double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The rate of the first run whose name starts with `prefix`, aggregates left out; 0
// when there is none.
inline double RateOf(const std::map<std::string, double>& rates, const std::string& prefix) {
  for (const auto& [name, rate] : rates) {
    if (name.rfind(prefix, 0) == 0 && name.find("_stddev") == std::string::npos &&
        name.find("_cv") == std::string::npos)
      return rate;
  }
  return 0;
}

// bytes_per_second over all iterations and the process CPU spent per MiB moved.
inline void ReportBytes(benchmark::State& state, size_t bytes, double cpu) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["cpu_ms_per_MB"] =
      cpu * 1000.0 / (static_cast<double>(state.iterations() * bytes) / (1 << 20));
}

// As ReportBytes, with `count` messages of `size` bytes per iteration as items.
inline void ReportMessages(benchmark::State& state, size_t count, size_t size, double cpu) {
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
  ReportBytes(state, count * size, cpu);
}

// One wired interface that is up, on 127.0.0.2, so an engine sees a reachable network.
class WiredInterface : public IoEInterfaceSource {
 public:
  std::vector<IoEInterfaceInfo> Read() override {
    IoEInterfaceInfo eth;
    eth.name = "eth0";
    eth.up = true;
    eth.ipv4 = {"127.0.0.2"};
    return {eth};
  }
};

class NullSink : public IoSessionSink {
 public:
  void Accept(int, IoSession*, const sockaddr_storage*, const sockaddr_storage*) override {}
  void P2PAccept(int, IoSession*, const char*, unsigned short) override {}
  void Connect(int, IoSession*) override {}
  void Receive(int, IoSession*, unsigned char, unsigned char, unsigned short, unsigned char*,
               int&, IOSESSIONCHANNEL) override {}
  void ReceiveFrom(int, IoSession*, unsigned char*, int, const sockaddr_storage*) override {}
  void Send(int, IoSession*, int) override {}
  void Error(int, IoSession*) override {}
  void UnrecvTimer(int, IoSession*) override {}
  void UnsendTimer(int, IoSession*) override {}
  void Timer(IoSession*, unsigned, uint64_t) override {}
};

// A connected kernel TCP pair over 127.0.0.1, both ends non-blocking; false (nothing
// left open) when the kernel refused a step.
inline bool LoopbackTcpPair(int* writer, int* reader) {
  *writer = *reader = -1;
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listener, 1) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    if (listener >= 0) close(listener);
    return false;
  }
  const int w = socket(AF_INET, SOCK_STREAM, 0);
  const int r =
      w >= 0 && connect(w, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0
          ? accept(listener, nullptr, nullptr)
          : -1;
  close(listener);
  if (r < 0) {
    if (w >= 0) close(w);
    return false;
  }
  fcntl(w, F_SETFL, O_NONBLOCK);
  fcntl(r, F_SETFL, O_NONBLOCK);
  *writer = w;
  *reader = r;
  return true;
}

// Moves `bytes` in all over `streams` kernel TCP connections on loopback, split evenly,
// in writes of up to `block` bytes, this thread polling every connection; `cpu` gets the
// process CPU seconds of the move. False (nothing left open) when a connection could not
// be opened.
inline bool MoveOverKernelTcp(int streams, size_t bytes, size_t block, double* cpu) {
  const auto n = static_cast<size_t>(streams);
  std::vector<int> writers(n, -1), readers(n, -1);
  auto closeAll = [&] {
    for (size_t i = 0; i < n; ++i) {
      if (writers[i] >= 0) close(writers[i]);
      if (readers[i] >= 0) close(readers[i]);
    }
  };
  for (size_t i = 0; i < n; ++i) {
    if (!LoopbackTcpPair(&writers[i], &readers[i])) {
      closeAll();
      return false;
    }
  }
  const std::vector<char> data(block, 'k');
  std::vector<char> buffer(block);
  std::vector<size_t> want(n, bytes / n), sent(n, 0);
  want[n - 1] = bytes - bytes / n * (n - 1);
  std::vector<pollfd> fds(2 * n);
  size_t received = 0;
  const double start = CpuSeconds();
  while (received < bytes) {
    for (size_t i = 0; i < n; ++i) {
      fds[2 * i] = {writers[i], static_cast<short>(sent[i] < want[i] ? POLLOUT : 0), 0};
      fds[2 * i + 1] = {readers[i], POLLIN, 0};
    }
    poll(fds.data(), fds.size(), 100);
    for (size_t i = 0; i < n; ++i) {
      if (fds[2 * i].revents & POLLOUT) {
        const ssize_t w = write(writers[i], data.data(), std::min(block, want[i] - sent[i]));
        if (w > 0) sent[i] += static_cast<size_t>(w);
      }
      if (fds[2 * i + 1].revents & POLLIN) {
        ssize_t r;
        while ((r = read(readers[i], buffer.data(), buffer.size())) > 0)
          received += static_cast<size_t>(r);
      }
    }
  }
  *cpu = CpuSeconds() - start;
  closeAll();
  return true;
}

// What the queue holds now, without blocking: a marker goes behind it.
inline std::vector<std::pair<uint32_t, std::unique_ptr<IoEMessage>>> DrainQueue(
    IoECompletionQueue* q) {
  constexpr uint32_t kMarker = 0xFFFFFFF0u;
  q->PostPosted(0, kMarker, nullptr);
  std::vector<std::pair<uint32_t, std::unique_ptr<IoEMessage>>> out;
  for (;;) {
    Message m;
    q->Take(&m);
    std::unique_ptr<IoEMessage> item(static_cast<IoEMessage*>(m.data));
    if (m.id == kIoECompletionPosted && (item->word & 0xFFFFFFFFu) == kMarker) break;
    out.emplace_back(m.id, std::move(item));
  }
  return out;
}

}  // namespace duv::benchutil
