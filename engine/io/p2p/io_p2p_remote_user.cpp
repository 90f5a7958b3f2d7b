/*
 * Keeps the peer records in two indexes, by name and by id, and decides when the exchange of
 * network information is complete. The name map owns each record and the id map holds a plain
 * pointer to it, so both change together when a user is added or removed. Whichever half of the
 * exchange comes second asks the manager to start connecting.
 */
#include "engine/io/p2p/io_p2p_remote_user.h"

#include <atomic>

namespace duv {

namespace {
// Atomic because it belongs to the process, so no single manager's lock covers it.
std::atomic<int> g_datagramTransport{1};

void AppendAll(const std::vector<P2PAddress>& from, std::vector<SocketAddress>* to) {
  for (const P2PAddress& a : from) to->push_back(SocketAddress(a.ip, a.port));
}
}  // namespace

int GetP2PDatagramTransport() { return g_datagramTransport.load(); }
void SetP2PDatagramTransport(int transport) { g_datagramTransport.store(transport); }

bool IoEP2PUserRegistry::NewRemoteUser(const std::string& name, uint32_t connectTimeoutMs) {
  if (name.empty() || byName_.count(name)) return false;
  auto user = std::make_unique<IoEP2PRemoteUser>();
  user->name = name;
  // lastId_ starts at -1, so the first user gets 0 and -1 stays free to mean no user.
  user->id = ++lastId_;
  // 100 ms ticks, rounded up; 0 asks for the default 75 s.
  const uint64_t ticks = (static_cast<uint64_t>(connectTimeoutMs) + 99) / 100;
  // 250 ms gives (250 + 99) / 100 = 3 ticks, and 1 ms gives 1.
  user->connectTicks = connectTimeoutMs == 0 ? IoEP2PRemoteUser::kDefaultConnectTicks
                                             : static_cast<int32_t>(ticks);
  byId_[user->id] = user.get();
  byName_[name] = std::move(user);
  return true;
}

std::unique_ptr<IoEP2PRemoteUser> IoEP2PUserRegistry::RemoveRemoteUser(const std::string& name) {
  auto it = byName_.find(name);
  if (it == byName_.end()) return nullptr;
  // The record leaves the map before its entry is erased, so its id can still be read for the
  // second index and the caller receives it alive.
  std::unique_ptr<IoEP2PRemoteUser> user = std::move(it->second);
  byName_.erase(it);
  byId_.erase(user->id);
  return user;
}

IoEP2PRemoteUser* IoEP2PUserRegistry::Find(const std::string& name) {
  auto it = byName_.find(name);
  return it == byName_.end() ? nullptr : it->second.get();
}

IoEP2PRemoteUser* IoEP2PUserRegistry::FindById(int32_t id) {
  auto it = byId_.find(id);
  return it == byId_.end() ? nullptr : it->second;
}

bool IoEP2PUserRegistry::IsRemoteUserConnected(const std::string& name) {
  IoEP2PRemoteUser* u = Find(name);
  return u && u->state == kIoSS_ESTABLISHED;
}

IoEP2PUserRegistry::Step IoEP2PUserRegistry::OnLocalNetInfoReceived(const std::string& name) {
  IoEP2PRemoteUser* u = Find(name);
  if (!u) return Step::kRefused;
  u->localInfoDelivered = true;
  // A repeated call returns kStartConnect again; StartConnectLocked refuses it unless the user is
  // closed.
  return u->remoteInfoSet ? Step::kStartConnect : Step::kDone;
}

IoEP2PUserRegistry::Step IoEP2PUserRegistry::SetRemoteNetInfo(const std::string& name,
                                                              const P2PNetInfo& info) {
  IoEP2PRemoteUser* u = Find(name);
  if (!u) return Step::kRefused;
  P2PAddressLists lists;
  // A record longer than its 2048 bytes, or lists that run past its length, are refused.
  if (!ReadP2PNetInfo(info, &lists)) return Step::kRefused;
  AppendAll(lists.publicUdp, &u->publicUdp);
  AppendAll(lists.localUdp, &u->localUdp);
  AppendAll(lists.localTcp, &u->localTcp);
  u->remoteInfoSet = true;
  return u->localInfoDelivered ? Step::kStartConnect : Step::kDone;
}

bool IoEP2PUserRegistry::SetRemoteRelayServers(const std::string& name,
                                               const P2PRelayServer* servers, int count) {
  IoEP2PRemoteUser* u = Find(name);
  // A null list with a count of 0 is accepted and clears the user's relays.
  if (!u || count < 0 || (count > 0 && !servers)) return false;
  u->relays.assign(servers, servers + count);
  for (P2PRelayServer& r : u->relays) {
    // The texts travel as C strings: each is kept terminated.
    r.first[sizeof(r.first) - 1] = '\0';
    r.second[sizeof(r.second) - 1] = '\0';
  }
  return true;
}

bool IoEP2PUserRegistry::SetRemoteUserData(const std::string& name, uintptr_t value) {
  IoEP2PRemoteUser* u = Find(name);
  if (!u) return false;
  u->userValue = value;
  return true;
}

bool IoEP2PUserRegistry::GetRemoteUserData(const std::string& name, uintptr_t* value) {
  IoEP2PRemoteUser* u = Find(name);
  if (!u || !value) return false;
  *value = u->userValue;
  return true;
}

}  // namespace duv
