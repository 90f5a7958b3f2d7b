/*
 * Checks the registry that holds remote users by name and by id, without sockets or threads. A
 * user starts closed, then receives the peer's network information and the local confirmation in
 * either order, and the call that supplies the second half tells the caller to start connecting.
 * Relay servers, user data and connection state hang on the same entry, and calls with unknown
 * names are refused.
 */
#include "engine/io/p2p/io_p2p_remote_user.h"

#include <gtest/gtest.h>

#include <cstring>

namespace duv {
namespace {

using Step = IoEP2PUserRegistry::Step;

TEST(P2PUserRegistry, ConnectTimeOutsBecomeTicksAndIdsAreNeverReused) {
  IoEP2PUserRegistry r;
  struct Case {
    const char* name;
    uint32_t ms;
    int32_t ticks;
    int32_t id;
  };
  // A tick covers 100 ms and time-outs round up: 100 gives 1 tick, 101 gives 2 and 250 gives 3. A
  // time-out of 0 selects the default of 750 ticks.
  for (const Case& c : {Case{"b0", 0, 750, 0}, Case{"b1", 1, 1, 1}, Case{"b2", 250, 3, 2},
                        Case{"b3", 100, 1, 3}, Case{"b4", 101, 2, 4}}) {
    ASSERT_TRUE(r.NewRemoteUser(c.name, c.ms)) << c.name;
    IoEP2PRemoteUser* u = r.Find(c.name);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->connectTicks, c.ticks) << c.name;
    EXPECT_EQ(u->id, c.id) << c.name;
    EXPECT_EQ(u->state, kIoSS_CLOSED);
    // User data that was never set reads as all one bits, so it differs from a stored 0.
    EXPECT_EQ(u->userValue, ~static_cast<uintptr_t>(0));
    EXPECT_EQ(r.FindById(c.id), u);
  }
  // A name twice, or an empty one, is refused and changes nothing.
  EXPECT_FALSE(r.NewRemoteUser("b1", 500));
  EXPECT_EQ(r.Find("b1")->connectTicks, 1);
  EXPECT_FALSE(r.NewRemoteUser("", 0));
  // Removing a user frees its name but not its id.
  ASSERT_NE(r.RemoveRemoteUser("b4"), nullptr);
  EXPECT_EQ(r.FindById(4), nullptr);
  EXPECT_EQ(r.RemoveRemoteUser("b4"), nullptr);
  ASSERT_TRUE(r.NewRemoteUser("b4", 0));
  // Ids 0 to 4 have been given out, so the returning name gets 5; the refused calls in between
  // used up no id.
  EXPECT_EQ(r.Find("b4")->id, 5);
}

TEST(P2PUserRegistry, ConnectingStartsOnlyWhenBothSidesHaveTheInformation) {
  P2PAddressLists lists;
  lists.publicUdp = {{"203.0.113.9", 40000}};
  lists.localUdp = {{"192.168.1.4", 5000}};
  lists.localTcp = {{"192.168.1.4", 6000}};
  P2PNetInfo info;
  ASSERT_TRUE(WriteP2PNetInfo(lists, &info));

  IoEP2PUserRegistry r;
  ASSERT_TRUE(r.NewRemoteUser("b1", 0));
  // Remote information first: connecting waits for the confirmation.
  EXPECT_EQ(r.SetRemoteNetInfo("b1", info), Step::kDone);
  EXPECT_EQ(r.OnLocalNetInfoReceived("b1"), Step::kStartConnect);
  IoEP2PRemoteUser* u = r.Find("b1");
  ASSERT_EQ(u->publicUdp.size(), 1u);
  EXPECT_EQ(u->publicUdp[0].port(), 40000);
  EXPECT_EQ(u->localTcp[0].port(), 6000);
  // The other order.
  ASSERT_TRUE(r.NewRemoteUser("c1", 0));
  EXPECT_EQ(r.OnLocalNetInfoReceived("c1"), Step::kDone);
  EXPECT_EQ(r.SetRemoteNetInfo("c1", info), Step::kStartConnect);
  // Unknown names and broken records are refused.
  EXPECT_EQ(r.OnLocalNetInfoReceived("zz"), Step::kRefused);
  P2PNetInfo broken = info;
  broken.length = P2PNetInfo::kCapacity + 1;
  EXPECT_EQ(r.SetRemoteNetInfo("c1", broken), Step::kRefused);
  // The refused record leaves the lists of the earlier good one in place.
  EXPECT_EQ(r.Find("c1")->localUdp.size(), 1u);
}

TEST(P2PUserRegistry, RelayServersUserDataAndConnectionState) {
  IoEP2PUserRegistry r;
  ASSERT_TRUE(r.NewRemoteUser("b1", 0));
  P2PRelayServer servers[2];
  servers[0].flags = P2PRelayServer::kRelaysUdp;
  // The whole array is filled without a terminator; the stored copy must be cut to 255 characters
  // and terminated.
  std::memset(servers[0].first, 'x', sizeof(servers[0].first));  // not terminated
  servers[1].flags = P2PRelayServer::kRelaysTcp;
  std::strcpy(servers[1].second, "zone");
  ASSERT_TRUE(r.SetRemoteRelayServers("b1", servers, 2));
  const IoEP2PRemoteUser* u = r.Find("b1");
  ASSERT_EQ(u->relays.size(), 2u);
  EXPECT_EQ(std::strlen(u->relays[0].first), 255u);
  EXPECT_STREQ(u->relays[1].second, "zone");
  EXPECT_FALSE(r.SetRemoteRelayServers("zz", servers, 1));
  EXPECT_FALSE(r.SetRemoteRelayServers("b1", nullptr, 1));

  uintptr_t v = 0;
  EXPECT_TRUE(r.SetRemoteUserData("b1", 42));
  EXPECT_TRUE(r.GetRemoteUserData("b1", &v));
  EXPECT_EQ(v, 42u);
  EXPECT_FALSE(r.GetRemoteUserData("zz", &v));

  EXPECT_FALSE(r.IsRemoteUserConnected("b1"));
  // Find returns the live entry, so a state written through it is what the next query sees.
  r.Find("b1")->state = kIoSS_ESTABLISHED;
  EXPECT_TRUE(r.IsRemoteUserConnected("b1"));
  EXPECT_FALSE(r.IsRemoteUserConnected("zz"));
}

TEST(P2PUserRegistry, DatagramTransportSwitchStartsAtRudp) {
  EXPECT_EQ(GetP2PDatagramTransport(), 1);
  SetP2PDatagramTransport(2);
  EXPECT_EQ(GetP2PDatagramTransport(), 2);
  // The setting is shared by the whole process, so it goes back to its starting value for later
  // tests.
  SetP2PDatagramTransport(1);
}

}  // namespace
}  // namespace duv
