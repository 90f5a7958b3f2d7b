// A SOCKS5 proxy's replies to the client handshake (method choice, login, CONNECT, UDP
// ASSOCIATE or BIND), each piece what arrives after the current request, gathered as the
// proxy manager gathers them; once complete, datagrams from the UDP relay. The first
// byte chooses a login, a datagram session and a BIND.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include <netinet/in.h>

#include "engine/io/proxy/io_proxy_socks5.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/quiet_logs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace duv;
  if (size < 1) return 0;
  IoEProxySettings settings;
  settings.kind = 2;
  settings.host = "127.0.0.1";
  settings.port = 1080;
  if (data[0] & 1) {
    settings.user = "user";
    settings.password = "secret";
  }
  IoEProxySessionView session;
  session.peer = SocketAddress("127.0.0.1", 5000);
  // No destination name: a BIND.
  if (!(data[0] & 4)) session.peerName = "127.0.0.1";
  session.udp = (data[0] & 2) != 0;
  session.udpLocal = SocketAddress("127.0.0.1", 6000);
  IoESocks5Proxy proxy(settings);

  std::vector<std::uint8_t> gathered;
  bool needRequest = true;
  for (const auto& piece : fuzzinput::split(data + 1, size - 1, 32)) {
    if (proxy.state() == IoESocks5Proxy::kComplete) {
      Socks5UdpDatagram d;
      if (ParseSocks5UdpDatagram(piece.data(), static_cast<int>(piece.size), &d) &&
          (d.offset < 0 || static_cast<std::size_t>(d.offset) > piece.size)) {
        std::abort();
      }
      continue;
    }
    std::uint8_t request[600];
    int length = 0;
    if (needRequest && !proxy.BuildRequest(session, request, sizeof request, &length)) break;
    needRequest = false;
    gathered.insert(gathered.end(), piece.data(), piece.data() + piece.size);
    // An exactly sized copy of what was gathered so far.
    std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[gathered.empty() ? 1 : gathered.size()]);
    std::copy(gathered.begin(), gathered.end(), exact.get());
    int consumed = 0;
    switch (proxy.CheckResult(session, exact.get(), static_cast<int>(gathered.size()), &consumed)) {
      case IoEProxy::kCheckNeedMore:
        break;
      case IoEProxy::kCheckPassed:
        if (consumed < 0 || static_cast<std::size_t>(consumed) > gathered.size()) std::abort();
        // Bytes beyond the reply are the tunnel's; the next reply starts afresh.
        gathered.clear();
        needRequest = proxy.state() != IoESocks5Proxy::kBindFirstReply &&
                      proxy.state() != IoESocks5Proxy::kComplete;
        break;
      case IoEProxy::kCheckFailed:
        return 0;
    }
  }
  return 0;
}
