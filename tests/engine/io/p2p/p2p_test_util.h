#pragma once

// Engines with the peer-to-peer facet on loopback: a node is one engine with its own
// user name and an observer that records what the engine reports, and the test carries
// the network information between two nodes as the engine user would.

#include <arpa/inet.h>
#include <netinet/in.h>

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/io/io_engine.h"
#include "engine/io/io_engine_impl.h"
#include "engine/io/p2p/io_p2p_model.h"
#include "tests/engine/io/io_engine_test_util.h"
#include "tests/engine/io/io_test_wait.h"

namespace duv::testing {

// Records the observer calls; thread-safe.
class RecordingP2PObserver : public IoEP2PModel::Observer {
 public:
  void OnLocalNetInfoChanged(int result, const sockaddr_storage* from) override {
    std::lock_guard<std::mutex> g(mu_);
    SocketAddress a;
    if (from) SocketAddressFromSockAddrStorage(*from, &a);
    changes_.push_back({result, a.port()});
  }
  void OnConnectResult(int result, const char* remoteName) override {
    std::lock_guard<std::mutex> g(mu_);
    results_.push_back({result, remoteName});
  }
  void OnDisconnected(int reason, const char* remoteName) override {
    std::lock_guard<std::mutex> g(mu_);
    disconnects_.push_back({reason, remoteName});
  }
  // (result, port of the sender).
  std::vector<std::pair<int, uint16_t>> changes() {
    std::lock_guard<std::mutex> g(mu_);
    return changes_;
  }
  std::vector<std::pair<int, std::string>> results() {
    std::lock_guard<std::mutex> g(mu_);
    return results_;
  }
  std::vector<std::pair<int, std::string>> disconnects() {
    std::lock_guard<std::mutex> g(mu_);
    return disconnects_;
  }

 private:
  std::mutex mu_;
  std::vector<std::pair<int, uint16_t>> changes_;
  std::vector<std::pair<int, std::string>> results_, disconnects_;
};

inline P2PRelayServer LoopbackRelay(uint8_t flags, uint16_t port) {
  P2PRelayServer r;
  r.flags = flags;
  SocketAddress("127.0.0.1", port).ToSockAddrStorage(&r.address);
  std::strcpy(r.first, "first");
  std::strcpy(r.second, "second");
  return r;
}

// One engine with the P2P facet, started on the wired test interface (127.0.0.2).
class P2PNode {
 public:
  explicit P2PNode(std::string userName) : name(std::move(userName)) {
    engine = IoEngine::Create();
    IoEngineImpl::From(engine)->SetInterfaceSource(std::make_unique<WiredInterfaceSource>(),
                                                   false);
    base = IoEBase::GetInterface(engine);
    EXPECT_TRUE(base->Init(false));
    model = IoEP2PModel::GetInterface(engine);
    manager = static_cast<IoEP2PSessionManager*>(
        IoEngineImpl::From(engine)->GetManager(IoEP2PSessionManager::kManagerType));
  }
  ~P2PNode() { Stop(); }
  // Stops and deletes the engine, as its user does at the end.
  void Stop() {
    if (!engine) return;
    model->Release();
    base->Terminate();
    base->Release();
    EXPECT_TRUE(IoEngine::Delete(engine));
    manager = nullptr;
  }
  P2PNode(const P2PNode&) = delete;
  P2PNode& operator=(const P2PNode&) = delete;

  bool Init(uint16_t addressServerPort, const std::vector<P2PRelayServer>& relays = {},
            bool manualTicks = false) {
    manager->SetManualTicks(manualTicks);
    return model->Init(&observer, name.c_str(), "127.0.0.1", addressServerPort,
                       relays.empty() ? nullptr : relays.data(), static_cast<int>(relays.size()));
  }
  P2PAddressLists Lists() {
    P2PNetInfo info;
    P2PAddressLists lists;
    EXPECT_TRUE(model->GetLocalNetInfo(&info));
    EXPECT_TRUE(ReadP2PNetInfo(info, &lists));
    return lists;
  }
  uint32_t State(const std::string& remote) {
    auto v = manager->ViewUser(remote);
    return v ? v->state : 0xFFFFFFFFu;
  }
  // Gives the remote user `lists` and confirms our delivery: the second call starts
  // connecting, and its answer is returned.
  bool StartWith(const std::string& remote, const P2PAddressLists& lists) {
    P2PNetInfo info;
    EXPECT_TRUE(WriteP2PNetInfo(lists, &info));
    return model->SetRemoteNetInfo(remote.c_str(), &info) &&
           model->OnLocalNetInfoReceived(remote.c_str());
  }
  void Ticks(int n) {
    for (int i = 0; i < n; ++i) manager->Tick();
  }

  std::string name;
  RecordingP2PObserver observer;
  IoEngine* engine = nullptr;
  IoEBase* base = nullptr;
  IoEP2PModel* model = nullptr;
  IoEP2PSessionManager* manager = nullptr;
};

// Lists holding one public UDP address on 127.0.0.1.
inline P2PAddressLists PublicUdpAt(uint16_t port) {
  P2PAddressLists l;
  l.publicUdp.push_back({"127.0.0.1", port});
  return l;
}

// The lists of `from` that the other side gets: UDP and TCP addresses kept or removed.
inline P2PNetInfo FilteredInfo(const P2PAddressLists& from, bool udp, bool tcp) {
  P2PAddressLists l = from;
  if (!udp) {
    l.publicUdp.clear();
    l.localUdp.clear();
  }
  if (!tcp) l.localTcp.clear();
  P2PNetInfo out;
  EXPECT_TRUE(WriteP2PNetInfo(l, &out));
  return out;
}

// Carries each side's information to the other and confirms its delivery, as the engine
// user does over a channel of its own.
inline void Exchange(P2PNode& a, P2PNode& b, bool udp, bool tcp) {
  const P2PNetInfo ai = FilteredInfo(a.Lists(), udp, tcp);
  const P2PNetInfo bi = FilteredInfo(b.Lists(), udp, tcp);
  b.model->SetRemoteNetInfo(a.name.c_str(), &ai);
  a.model->SetRemoteNetInfo(b.name.c_str(), &bi);
  a.model->OnLocalNetInfoReceived(b.name.c_str());
  b.model->OnLocalNetInfoReceived(a.name.c_str());
}

}  // namespace duv::testing
