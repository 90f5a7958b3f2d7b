/*
 * Exercises IP and socket addresses through the ways they are made and used: parsed from text,
 * printed, compared, and converted to and from the system's sockaddr records. Most tests walk a
 * table of cases, and several prove a conversion by going there and back. An address that has only
 * a host name carries no IP and counts as unresolved, a state that the parsing, ordering and
 * storage tests each cover.
 */
#include "engine/base/duv_socketaddress.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "tests/engine/base/address_test_support.h"

namespace duv {
namespace {

TEST(IPAddressTest, ParsesLiteralsAndPrintsThemBack) {
  struct Case {
    std::string text;
    int family;
    std::string printed;
  };
  const std::vector<Case> cases = {
      {"10.0.0.1", AF_INET, "10.0.0.1"},
      {"::1", AF_INET6, "::1"},
      {"FE80:0:0::0001", AF_INET6, "fe80::1"},
      {"relay.example", AF_UNSPEC, ""},
      {"10.0.0.256", AF_UNSPEC, ""},
      {"", AF_UNSPEC, ""},
      {std::string("10.0.0.1\0x", 10), AF_UNSPEC, ""},
  };
  for (const auto& c : cases) {
    // Starts out holding an address, so the failing rows show that a failed parse clears it.
    IPAddress ip(0x01020304u);
    EXPECT_EQ(IPFromString(c.text, &ip), c.family != AF_UNSPEC) << c.text;
    EXPECT_EQ(ip.family(), c.family) << c.text;
    EXPECT_EQ(ip.ToString(), c.printed) << c.text;
  }
}

TEST(IPAddressTest, RandomTextEitherFailsCleanlyOrRoundTrips) {
  const std::string alphabet = "0123456789abcdefABCDEF.:%x ";
  std::mt19937 random(5);
  int parsed = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text(random() % 24, ' ');
    for (auto& ch : text) ch = alphabet[random() % alphabet.size()];
    if (round % 3 == 0) text = "10." + std::to_string(random() % 300) + ".0.1";
    IPAddress ip;
    if (!IPFromString(text, &ip)) {
      ASSERT_TRUE(ip.IsNone()) << text;
      ASSERT_EQ(ip.ToString(), "") << text;
      continue;
    }
    ++parsed;
    IPAddress again;
    // Addresses are compared, not texts, because one address has several spellings: FE80:0:0::0001
    // prints as fe80::1.
    ASSERT_TRUE(IPFromString(ip.ToString(), &again)) << text;
    ASSERT_EQ(again, ip) << text;
  }
  EXPECT_GT(parsed, 0);
}

using testing::Ip;

SocketAddress Unresolved(const std::string& host, int port) { return SocketAddress(host, port); }

TEST(SocketAddressTest, SetIPTellsLiteralsFromHostNames) {
  SocketAddress a;
  EXPECT_TRUE(a.SetIP("10.0.0.1"));
  EXPECT_EQ(a.ipaddr(), Ip("10.0.0.1"));
  EXPECT_FALSE(a.IsUnresolvedIP());

  EXPECT_TRUE(a.SetIP("::1"));
  EXPECT_EQ(a.ipaddr().family(), AF_INET6);

  // Set to a nonzero value so that the reset to 0 by the host name below can be seen.
  a.SetScopeID(4);
  EXPECT_FALSE(a.SetIP("relay.example"));
  EXPECT_TRUE(a.ipaddr().IsNone());
  EXPECT_TRUE(a.IsUnresolvedIP());
  EXPECT_EQ(a.scope_id(), 0);
  EXPECT_EQ(a.hostname(), "relay.example");

  // Resolving fills in the IP but keeps the name, so the address is no longer unresolved and still
  // not a literal.
  a.SetResolvedIP(Ip("192.0.2.7"));
  EXPECT_FALSE(a.IsUnresolvedIP());
  EXPECT_EQ(a.hostname(), "relay.example");
  EXPECT_FALSE(a.IsLiteral());
}

TEST(SocketAddressTest, EqualityAndOrderingFollowAddressThenPortThenName) {
  struct Case {
    const char* name;
    SocketAddress a;
    SocketAddress b;
    bool equal;
    bool less;  // a < b
  };
  const std::vector<Case> cases = {
      {"same host and port", Unresolved("relay", 80), Unresolved("relay", 80), true, false},
      {"unresolved names differ", Unresolved("alpha", 80), Unresolved("beta", 80), false, true},
      {"name prefix sorts first", Unresolved("relay", 80), Unresolved("relay2", 1), false, true},
      {"same name, port decides", Unresolved("relay", 80), Unresolved("relay", 81), false, true},
      {"none before IPv4", Unresolved("zzz", 9), SocketAddress("1.1.1.1", 1), false, true},
      {"IPv4 as a number", SocketAddress("9.255.255.255", 1), SocketAddress("10.0.0.0", 1), false,
       true},
      {"IPv4 before IPv6", SocketAddress("255.255.255.255", 1), SocketAddress("::1", 1), false,
       true},
      {"concrete address ignores name", SocketAddress(Ip("10.0.0.1"), 5),
       SocketAddress("10.0.0.1", 5), true, false},
      {"concrete address, port decides", SocketAddress("10.0.0.1", 6),
       SocketAddress("10.0.0.1", 5), false, false},
      {"any addresses compare names", SocketAddress("0.0.0.0", 5),
       SocketAddress(Ip("0.0.0.0"), 5), false, false},
      {"IPv6 byte-wise", SocketAddress("::1", 1), SocketAddress("::2", 1), false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal) << c.name;
    EXPECT_EQ(c.b == c.a, c.equal) << c.name;
    EXPECT_EQ(c.a < c.b, c.less) << c.name;
    // Strict weak order: at most one direction, and equal values are not ordered.
    EXPECT_FALSE(c.a < c.b && c.b < c.a) << c.name;
    // Unequal values must be ordered one way or the other, so that sorted containers and == agree
    // on what is the same address.
    EXPECT_EQ(c.a < c.b || c.b < c.a, !c.equal) << c.name;
  }
}

TEST(SocketAddressTest, StorageRecordsCarryFamilyPortAndScope) {
  struct Case {
    SocketAddress address;
    int scope;
    size_t length;
  };
  const std::vector<Case> cases = {
      {SocketAddress("192.0.2.1", 8080), 0, 16},
      {SocketAddress("fe80::1", 8080), 3, 28},
      {SocketAddress(), 0, 0},
      {Unresolved("relay", 80), 0, 0},
  };
  for (const auto& c : cases) {
    SocketAddress in = c.address;
    in.SetScopeID(c.scope);
    sockaddr_storage storage;
    // A nonzero fill makes any byte the conversion fails to write stand out.
    std::memset(&storage, 0xAB, sizeof storage);
    ASSERT_EQ(in.ToSockAddrStorage(&storage), c.length) << in.ToString();
    if (c.length == 0) {
      EXPECT_EQ(storage.ss_family, 0);
      SocketAddress out;
      EXPECT_FALSE(SocketAddressFromSockAddrStorage(storage, &out));
      continue;
    }
    SocketAddress out;
    ASSERT_TRUE(SocketAddressFromSockAddrStorage(storage, &out));
    EXPECT_EQ(out, in);
    // Both rows that yield a record use port 8080; a row with another port needs this line
    // changed.
    EXPECT_EQ(out.port(), 8080);
    EXPECT_EQ(out.scope_id(), c.scope);
    // Everything past the record stays zeroed.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&storage);
    for (size_t i = c.length; i < sizeof storage; ++i) ASSERT_EQ(bytes[i], 0) << i;
  }
}

TEST(SocketAddressTest, IPv4RecordsRoundTripAndOtherFamiliesAreLeftZero) {
  sockaddr_in record;
  SocketAddress("192.0.2.9", 443).ToSockAddr(&record);
  EXPECT_EQ(record.sin_family, AF_INET);
  EXPECT_EQ(ntohs(record.sin_port), 443);
  EXPECT_EQ(ntohl(record.sin_addr.s_addr), 0xC0000209u);

  // Begins with a name, to show that reading a record drops it.
  SocketAddress back("old-name", 1);
  ASSERT_TRUE(back.FromSockAddr(record));
  EXPECT_EQ(back, SocketAddress("192.0.2.9", 443));
  EXPECT_TRUE(back.hostname().empty());

  // The record still holds the IPv4 values from above, so the zeros prove that it was cleared.
  SocketAddress("::1", 443).ToSockAddr(&record);
  EXPECT_EQ(record.sin_family, 0);
  EXPECT_EQ(record.sin_port, 0);
  EXPECT_FALSE(back.FromSockAddr(record));
}

TEST(SocketAddressTest, ResolvesLiteralsAndRefusesIPv6Requests) {
  SocketAddress literal("127.0.0.1", 80);
  ASSERT_TRUE(ResolveSocketAddress(AF_INET, &literal));
  EXPECT_EQ(literal.ipaddr(), Ip("127.0.0.1"));

  // The same IPv4 literal as above; only the requested family differs, and that alone makes the
  // call fail.
  SocketAddress six("127.0.0.1", 80);
  EXPECT_FALSE(ResolveSocketAddress(AF_INET6, &six));
  SocketAddress empty;
  EXPECT_FALSE(ResolveSocketAddress(AF_INET, &empty));
  EXPECT_FALSE(ResolveSocketAddress(AF_INET, nullptr));
}

}  // namespace
}  // namespace duv
