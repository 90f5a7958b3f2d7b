/*
 * Checks how the list of local IPv4 addresses is built, first from hand-written interface tables,
 * then through an injected source, then from the host's own interfaces. The source and the
 * preferred name are set by free functions and outlast a test, so the test that changes them also
 * resets them.
 */
#include "engine/base/duv_network.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/engine/base/address_test_support.h"

namespace duv {
namespace {

using testing::Ip;

TEST(LocalIPListTest, PreferredInterfaceFirstLoopbackAndAliasesLeftOut) {
  struct Case {
    const char* name;
    std::vector<LocalInterface> interfaces;
    std::string preferred;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"preferred last in system order",
       {{"lo0", Ip("127.0.0.1")}, {"pdp_ip0", Ip("10.1.2.3")}, {"en0", Ip("192.168.1.5")}},
       "en0",
       {"192.168.1.5", "10.1.2.3"}},
      {"no preferred keeps system order",
       {{"eth0", Ip("192.0.2.2")}, {"wlan0", Ip("198.51.100.4")}},
       "",
       {"192.0.2.2", "198.51.100.4"}},
      {"interfaces that are down are skipped",
       {{"eth0", Ip("192.0.2.2"), false}, {"wlan0", Ip("198.51.100.4")}},
       "eth0",
       {"198.51.100.4"}},
      {"aliases of one interface count once",
       {{"eth0", Ip("192.0.2.2")}, {"eth0:1", Ip("192.0.2.3")}, {"eth1", Ip("203.0.113.1")}},
       "",
       {"192.0.2.2", "203.0.113.1"}},
      {"IPv6 and all of loopback ignored",
       {{"lo", Ip("127.0.0.2")}, {"eth0", Ip("2001:db8::1")}, {"eth1", Ip("203.0.113.1")}},
       "",
       {"203.0.113.1"}},
  };
  for (const auto& c : cases) {
    // The existing entry shows that addresses are added behind what the list already holds.
    std::vector<std::string> list = {"kept"};
    AppendLocalIPs(c.interfaces, c.preferred, &list);
    std::vector<std::string> expected = {"kept"};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(list, expected) << c.name;
  }
}

TEST(LocalIPListTest, UsesTheInjectedSourceAndKeepsTheListOnFailure) {
  SetPreferredInterface("wlan0");
  SetLocalInterfaceSource([](std::vector<LocalInterface>* out) {
    out->push_back({"eth0", Ip("192.0.2.2")});
    out->push_back({"wlan0", Ip("198.51.100.4")});
    return true;
  });
  std::vector<std::string> list;
  GetLocalIPList(&list);
  EXPECT_EQ(list, (std::vector<std::string>{"198.51.100.4", "192.0.2.2"}));

  // This source adds an address before it reports failure, so the check also proves that a partial
  // result does not reach the caller's list.
  SetLocalInterfaceSource([](std::vector<LocalInterface>* out) {
    out->push_back({"eth0", Ip("192.0.2.2")});
    return false;
  });
  list = {"previous"};
  GetLocalIPList(&list);
  EXPECT_EQ(list, std::vector<std::string>{"previous"});

  // The checks above are EXPECTs, which continue after a failure, so this reset is still reached.
  SetLocalInterfaceSource(nullptr);
  SetPreferredInterface("");
}

TEST(LocalIPListTest, SystemQueryNeverListsLoopback) {
  std::vector<LocalInterface> interfaces;
  ASSERT_TRUE(QuerySystemInterfaces(&interfaces));
  bool saw_loopback = false;
  for (const auto& i : interfaces) saw_loopback |= i.address == Ip("127.0.0.1");
  EXPECT_TRUE(saw_loopback) << "every host has a loopback interface";
  std::vector<std::string> list;
  GetLocalIPList(&list);
  for (const auto& text : list) EXPECT_NE(text.rfind("127.", 0), 0u) << text;
}

}  // namespace
}  // namespace duv
