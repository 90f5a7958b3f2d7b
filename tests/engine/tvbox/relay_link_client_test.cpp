/*
 * Drives a RelayLinkClient without sockets or a real clock. The fixture supplies time, name
 * resolution and random numbers, and a fake observer records the datagrams and events that come
 * out. A test reaches a state through the To... helpers, which build on one another, then feeds in
 * box datagrams with Deliver() and time with Tick(), and checks the state, the events and the
 * decoded datagrams. Time moves only when a test moves it, so limits can be checked to the tick or
 * even the nanosecond.
 */
#include "engine/tvbox/relay_link_client.h"

#include <functional>
#include <map>
#include <random>

#include <gtest/gtest.h>

#include "engine/base/duv_logging.h"
#include "tests/engine/tvbox/box_wire.h"
#include "tools/relay-sim/relay_sim.h"

namespace tvboxremote {
namespace {

using State = RelayLinkClient::State;
// The client's clock counts nanoseconds, so this is one millisecond.
constexpr std::int64_t kMs = 1000000;
const std::string kLinkSerial = "BOX-42";

struct Event {
  std::uint32_t event;
  std::int64_t error;
  std::uint64_t param;
  // Optional because the tests tell an empty text from no text: a successful find posts an empty
  // one with event 1000, a failed find posts none.
  std::optional<std::string> text;
  bool operator==(const Event&) const = default;
};

// Lets gtest print events when a comparison of two event lists fails.
std::ostream& operator<<(std::ostream& os, const Event& e) {
  return os << "{" << e.event << ", " << e.error << ", " << e.param << ", " << e.text.value_or("<none>") << "}";
}

// Stands where the engine would be. It copies what the client hands over, so tests can inspect
// datagrams long after the call that sent them.
class FakeObserver : public RelayLinkClient::Observer {
 public:
  int SendPacket(const sockaddr_storage& address, const std::uint8_t* data, std::size_t length) override {
    sent.push_back({address, Bytes(data, data + length)});
    return 0;
  }
  void PostEvent(std::uint32_t event, std::int64_t error, std::uint64_t param,
                 std::optional<std::string> text) override {
    events.push_back({event, error, param, std::move(text)});
  }
  struct Sent {
    sockaddr_storage to;
    Bytes bytes;
  };
  std::vector<Sent> sent;
  std::vector<Event> events;
};

// Port 80 is what the client uses for a relay listed without a port. The check is an EXPECT
// because gtest's ASSERT macros need a function returning void.
sockaddr_storage Address(const std::string& ip, std::uint16_t port = 80) {
  sockaddr_storage a{};
  EXPECT_TRUE(MakeIPv4Address(ip, port, &a));
  return a;
}

// The members are public so that the transition table can build fixtures of its own and work on
// them from plain lambdas.
class RelayLinkClientTest : public ::testing::Test {
 public:
  void SetUp() override { Restart(); }
  // gtest declares this pure virtual; the empty body makes the fixture a concrete class that the
  // table can create directly. TEST_F classes override it again.
  void TestBody() override {}

  // Starts over with a new client, clean records and tick 0. The clock, dns_ and next_random_ are
  // kept, so a test can fill dns_ before it calls this.
  void Restart(const std::string& relays = "10.0.0.1;10.0.0.2") {
    observer_ = FakeObserver();
    tick_ = 0;
    RelayLinkEnvironment env;
    // These callbacks hold the fixture's address, so the fixture must stay in place and alive
    // while the client uses them.
    env.now_ns = [this] { return now_; };
    env.resolve_ipv4 = [this](const std::string& host) {
      ++resolutions_;
      const auto it = dns_.find(host);
      // A name missing from dns_ fails to resolve. Literal IPv4 relays work without an entry.
      return it == dns_.end() ? std::nullopt : it->second;
    };
    env.random32 = [this] { return next_random_; };
    client_ = std::make_unique<RelayLinkClient>(&observer_, env);
    client_->SetSessionReady(true);
    client_->SetRelayServers(relays);
  }

  // Refers to the current client's own string, so it must not be kept across Restart().
  const std::string& L() const { return client_->local_id(); }
  sockaddr_storage Relay(int i) const { return Address("10.0.0." + std::to_string(i + 1)); }

  // Each tick adds 100 ms before the timer call, and numbers start at 0 after Restart(). The
  // client sends on even numbers, so two ticks in a row always hold exactly one sending tick,
  // whichever number comes first.
  void Tick(int n = 1) {
    for (int i = 0; i < n; ++i) {
      now_ += 100 * kMs;
      client_->OnUnrecvTimer(tick_++);
    }
  }
  void Deliver(const Bytes& bytes, const sockaddr_storage& from) { client_->OnReceive(bytes.data(), bytes.size(), from); }
  // Without an address the datagram comes from the first relay, which is also the one that
  // ToFound() binds by default.
  void Deliver(const Bytes& bytes) { Deliver(bytes, Relay(0)); }

  void ToFinding() { ASSERT_EQ(client_->FindTVBox(kLinkSerial), 0); }
  // The single tick is number 0, so a find has gone out before the answer arrives from the chosen
  // relay.
  void ToFound(int relay = 0) {
    ToFinding();
    Tick();
    Deliver(boxwire::FindAnswer(0, L(), kLinkSerial), Relay(relay));
    ASSERT_EQ(client_->state(), State::kFoundTVBoxState);
  }
  void ToConnecting() {
    ToFound();
    ASSERT_EQ(client_->ConnectTVBox(kLinkSerial), 0);
  }
  // box_seq becomes the last number taken from the box, so the box's next datagram must carry
  // box_seq + 1. Ticks 1 and 2 run first, and tick 2 sends the connect. The records are cleared so
  // that tests count from the working state onwards.
  void ToWorking(std::uint32_t box_seq = 500) {
    ToConnecting();
    Tick(2);
    Deliver(boxwire::ConnectAnswer(kLinkSerial, L(), 0, box_seq));
    ASSERT_EQ(client_->state(), State::kWorkingState);
    observer_.sent.clear();
    observer_.events.clear();
  }
  // Starts a reconnection from the working state through 20 s of silence.
  void ToReconnecting() {
    ToWorking();
    // The limit is 20.001 s: after 200 ticks only 20.0 s have passed, and tick 201 makes it 20.1
    // s.
    Tick(201);
    ASSERT_TRUE(client_->reconnecting());
    observer_.events.clear();
  }

  // Decodes the datagrams afresh on each call. A malformed one throws, which fails the test.
  std::vector<boxwire::PhoneDatagram> Sent() const {
    std::vector<boxwire::PhoneDatagram> out;
    for (const auto& s : observer_.sent) out.push_back(boxwire::Decode(s.bytes));
    return out;
  }
  std::size_t CountInner(std::uint32_t inner) const {
    std::size_t n = 0;
    for (const auto& d : Sent()) n += d.type == 116 && d.inner == inner;
    return n;
  }

  std::int64_t now_ = 1000000 * kMs;
  std::uint32_t tick_ = 0;
  int resolutions_ = 0;
  // Handed out unchanged on every request until a test sets another value, which makes the
  // connect's sequence number predictable.
  std::uint32_t next_random_ = 0x10000000;
  std::map<std::string, std::optional<std::string>> dns_;
  FakeObserver observer_;
  std::unique_ptr<RelayLinkClient> client_;
};

// One row: reach brings a fresh client into the starting state, act does the one thing under test,
// and the rest is what must hold afterwards. Events posted during reach do not count.
struct TransitionRow {
  const char* name;
  std::function<void(RelayLinkClientTest&)> reach;
  std::function<void(RelayLinkClientTest&)> act;
  State to;
  std::vector<Event> events;
  bool reconnecting;
};

// A plain TEST, because each row makes its own fixture and so inherits nothing from the row before
// it.
TEST(RelayLinkClientTransitions, EveryRowOfTheTransitionTable) {
  using T = RelayLinkClientTest;
  auto idle = [](T&) {};
  auto finding = [](T& t) { t.ToFinding(); };
  auto found = [](T& t) { t.ToFound(); };
  auto connecting = [](T& t) { t.ToConnecting(); };
  auto working = [](T& t) { t.ToWorking(); };
  auto reconnecting = [](T& t) { t.ToReconnecting(); };
  auto ticks = [](int n) { return [n](T& t) { t.Tick(n); }; };
  // Takes a function and not a finished datagram, since the local id is known only once the row's
  // client exists.
  auto box = [](std::function<Bytes(const std::string& local)> make) {
    return [make](T& t) {
      auto& x = t;
      x.Deliver(make(x.L()));
    };
  };
  const std::vector<TransitionRow> rows = {
      {"find with relays", idle, [](T& t) { t.client_->FindTVBox(kLinkSerial); },
       State::kFindTVBoxState, {}, false},
      {"find answered", finding, box([](const std::string& l) { return boxwire::FindAnswer(0, l, kLinkSerial); }),
       State::kFoundTVBoxState, {{1000, 0, 0, ""}, {1100, 0, 0, std::nullopt}}, false},
      {"box already used", finding, box([](const std::string& l) { return boxwire::FindAnswer(-6, l, kLinkSerial); }),
       State::kIdleState, {{1000, -6, 0, std::nullopt}}, false},
      {"relay says retry, then 5 s pass", finding,
       [](T& t) {
         // A -7 answer while finding does not end the search. The 1 + 50 ticks make 5.1 s, and the
         // find then ends with -2 exactly as if no relay had answered.
         auto& x = t;
         x.Tick();
         x.Deliver(boxwire::FindAnswer(-7, x.L(), kLinkSerial));
         x.Tick(50);
       },
       State::kIdleState, {{1000, -2, 0, std::nullopt}}, false},
      {"find time-out", finding, ticks(51), State::kIdleState, {{1000, -2, 0, std::nullopt}}, false},
      {"no session during find", finding,
       [](T& t) {
         // Without a session the search still runs for its full time, but it ends with -10 instead
         // of -2.
         t.client_->SetSessionReady(false);
         t.Tick(51);
       },
       State::kIdleState, {{1000, -10, 0, std::nullopt}}, false},
      {"connect requested", found, [](T& t) { t.client_->ConnectTVBox(kLinkSerial); },
       State::kConnectingState, {}, false},
      {"connect accepted", connecting,
       box([](const std::string& l) { return boxwire::ConnectAnswer(kLinkSerial, l, 0, 9); }), State::kWorkingState,
       {{1001, 0, 0, std::nullopt}}, false},
      {"connect refused", connecting,
       box([](const std::string& l) { return boxwire::ConnectAnswer(kLinkSerial, l, 17, 9); }), State::kIdleState,
       {{1001, 17, 0, std::nullopt}}, false},
      {"connect time-out", connecting, ticks(52), State::kIdleState, {{1001, -2, 0, std::nullopt}}, false},
      {"silence of 20 s", working, ticks(201), State::kIdleState, {{1002, -2, 1, std::nullopt}}, true},
      {"relay drops link (-7)", working,
       box([](const std::string& l) { return boxwire::RelayAnswer(-7, l, kLinkSerial); }), State::kIdleState,
       {{1002, -7, 1, std::nullopt}}, true},
      {"relay drops link (-8)", working,
       box([](const std::string& l) { return boxwire::RelayAnswer(-8, l, kLinkSerial); }), State::kIdleState,
       {{1002, -8, 1, std::nullopt}}, true},
      {"other relay answer ignored", working,
       box([](const std::string& l) { return boxwire::RelayAnswer(-3, l, kLinkSerial); }), State::kWorkingState, {},
       false},
      {"box disconnects", working, box([](const std::string& l) { return boxwire::Pair(103, kLinkSerial, l); }),
       State::kIdleState, {{1002, -4, 0, std::nullopt}}, false},
      {"kicked out", working, box([](const std::string& l) { return boxwire::Pair(110, kLinkSerial, l); }),
       State::kIdleState, {{1002, -5, 0, std::nullopt}}, false},
      {"session error while idle", idle, [](T& t) { t.client_->OnSessionError(); },
       State::kIdleState, {{1002, -10, 0, std::nullopt}}, false},
      {"session error while working", working,
       [](T& t) { t.client_->OnSessionError(); }, State::kIdleState,
       {{1002, -10, 0, std::nullopt}}, false},
      {"disconnect while working", working,
       [](T& t) { t.client_->DisconnectTVBox(); }, State::kIdleState, {}, false},
      {"reconnection moves to finding", reconnecting, ticks(1), State::kFindTVBoxState, {}, true},
      {"reconnection answer goes straight to connecting", reconnecting,
       [](T& t) {
         // One tick takes the client from idle to finding. The answer then leads straight to
         // connecting, where a first-time find would stop at found and wait for ConnectTVBox().
         auto& x = t;
         x.Tick();
         x.Deliver(boxwire::FindAnswer(0, x.L(), kLinkSerial));
       },
       State::kConnectingState, {{1000, 0, 0, ""}, {1100, 0, 0, std::nullopt}}, true},
      {"reconnection past 10.001 s", reconnecting, ticks(101), State::kIdleState,
       {{1002, -11, 0, std::nullopt}}, false},
  };
  for (const auto& row : rows) {
    RelayLinkClientTest t;
    // gtest does not run SetUp() on a fixture made by hand, so the client is created here.
    t.Restart();
    row.reach(t);
    t.observer_.events.clear();
    row.act(t);
    EXPECT_EQ(t.client_->state(), row.to) << row.name;
    EXPECT_EQ(t.client_->reconnecting(), row.reconnecting) << row.name;
    auto events = t.observer_.events;
    for (auto& e : events) {
      // The text of event 1100 holds the local id, which the table cannot know. It is checked here
      // and then removed, so that the comparison below covers the remaining fields.
      if (e.event == 1100) {
        EXPECT_EQ(e.text, t.L() + ";" + kLinkSerial) << row.name;
        e.text.reset();
      }
    }
    EXPECT_EQ(events, row.events) << row.name;
  }
}

// Refusals must leave the state and the events alone, so both are checked after the refused calls.
TEST_F(RelayLinkClientTest, RefusedOperationsChangeNothing) {
  EXPECT_EQ(client_->ConnectTVBox(kLinkSerial), -1);
  EXPECT_EQ(client_->ToTVBoxCommand("{}"), -1);
  EXPECT_EQ(client_->ToPanTiltCommand("81"), -1);
  EXPECT_EQ(client_->FindTVBox(""), -1);  // no serial: nothing could ever answer
  EXPECT_EQ(client_->state(), State::kIdleState);
  ToFinding();
  EXPECT_EQ(client_->ConnectTVBox(kLinkSerial), -1);
  // A second find during a search returns 0 but is not taken up: the serial searched for stays the
  // first one.
  EXPECT_EQ(client_->FindTVBox("OTHER"), 0);
  EXPECT_EQ(client_->box_sn(), kLinkSerial);
  Tick();
  Deliver(boxwire::FindAnswer(0, L(), kLinkSerial));
  EXPECT_EQ(client_->ConnectTVBox(""), -1);
  EXPECT_EQ(client_->state(), State::kFoundTVBoxState);
  // Both come from the successful find, events 1000 and 1100; the refused calls have posted
  // nothing.
  EXPECT_TRUE(observer_.events.size() == 2);

  // With an empty relay list there is nobody to ask, so the find is refused at once.
  Restart("");
  EXPECT_EQ(client_->FindTVBox(kLinkSerial), -1);
  EXPECT_EQ(client_->state(), State::kIdleState);
}

TEST_F(RelayLinkClientTest, FindsGoToEveryResolvedRelayEveryEvenTick) {
  dns_["relay.example"] = "10.0.0.9";
  // The list mixes a literal address, an empty entry, a name that resolves, one that does not and
  // an address with its own port. Three usable relays remain, in list order.
  Restart("10.0.0.1;;relay.example;unresolved.example;10.0.0.3:4000");
  ToFinding();
  // Ticks 0 to 3 hold two even ones, so three relays get two finds each.
  Tick(4);
  ASSERT_EQ(observer_.sent.size(), 6u);  // two finding ticks, three resolved relays
  const std::vector<sockaddr_storage> expected = {Address("10.0.0.1"), Address("10.0.0.9"),
                                                   Address("10.0.0.3", 4000)};
  for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(SameAddress(observer_.sent[i].to, expected[i])) << i;
  const auto d = boxwire::Decode(observer_.sent[0].bytes);
  EXPECT_EQ(d.type, 100u);
  EXPECT_EQ(d.local, L());
  EXPECT_EQ(d.box, kLinkSerial);
}

TEST_F(RelayLinkClientTest, UnresolvedRelayIsResolvedAgainAtTheNextFind) {
  Restart("late.example");
  // The client idles for 6 s first, to show that the lookup comes back with a new find and not
  // merely with time.
  Tick(60);
  ToFinding();
  Tick(2);
  EXPECT_TRUE(observer_.sent.empty());
  // With the two ticks before, this makes 52, past the find limit of 5 s, so the search has ended
  // before the name becomes resolvable.
  Tick(50);
  EXPECT_EQ(client_->state(), State::kIdleState);
  dns_["late.example"] = "10.0.0.7";
  ToFinding();
  Tick(2);
  ASSERT_EQ(observer_.sent.size(), 1u);
  EXPECT_TRUE(SameAddress(observer_.sent[0].to, Address("10.0.0.7")));
}

TEST_F(RelayLinkClientTest, FindAnswerFromTheSecondRelayBecomesTheTarget) {
  ToFound(1);
  ASSERT_EQ(client_->ConnectTVBox(kLinkSerial), 0);
  observer_.sent.clear();
  Tick(2);
  ASSERT_EQ(observer_.sent.size(), 1u);
  EXPECT_TRUE(SameAddress(observer_.sent[0].to, Relay(1)));
}

// Each answer gets one part of the pair wrong, and the last has the two ids swapped. A -6 would
// end the search if it named our pair, so it also has to be ignored here.
TEST_F(RelayLinkClientTest, FindAnswersForAnotherPairAreIgnored) {
  ToFinding();
  Tick();
  Deliver(boxwire::FindAnswer(0, "someone-else", kLinkSerial));
  Deliver(boxwire::FindAnswer(0, L(), "OTHER"));
  Deliver(boxwire::FindAnswer(-6, L(), "OTHER"));
  Deliver(boxwire::FindAnswer(0, kLinkSerial, L()), Address("10.9.9.9"));
  EXPECT_EQ(client_->state(), State::kFindTVBoxState);
  EXPECT_TRUE(observer_.events.empty());
}

TEST_F(RelayLinkClientTest, FindAnswerForOurPairFromAnUnlistedAddressBindsThatAddress) {
  ToFinding();
  Tick();
  // Neither the address nor the port is in the relay list; the matching pair alone is enough to
  // bind it.
  Deliver(boxwire::FindAnswer(0, L(), kLinkSerial), Address("10.9.9.9", 81));
  ASSERT_EQ(client_->state(), State::kFoundTVBoxState);
  ASSERT_EQ(client_->ConnectTVBox(kLinkSerial), 0);
  observer_.sent.clear();
  Tick(2);
  ASSERT_EQ(observer_.sent.size(), 1u);
  EXPECT_TRUE(SameAddress(observer_.sent[0].to, Address("10.9.9.9", 81)));
  // The connect answer must come from that address too.
  Deliver(boxwire::ConnectAnswer(kLinkSerial, L(), 0, 7));
  EXPECT_EQ(client_->state(), State::kConnectingState);
  Deliver(boxwire::ConnectAnswer(kLinkSerial, L(), 0, 7), Address("10.9.9.9", 81));
  EXPECT_EQ(client_->state(), State::kWorkingState);
}

TEST_F(RelayLinkClientTest, ConnectCarriesARandomNumberAndIdentitiesAreCheckedBeforeItsAnswerIsTaken) {
  ToConnecting();
  // Changed after ConnectTVBox() has returned, yet the datagrams carry the new value: the number
  // is drawn when the ticks run, not when the connect is requested.
  next_random_ = 0xFFFFFFFF;
  observer_.sent.clear();
  // These are ticks 1 to 4, and the connect goes out on 2 and 4.
  Tick(4);
  ASSERT_EQ(CountInner(102), 2u);
  for (const auto& d : Sent()) EXPECT_EQ(d.seq, 0xFFFFFFFFu);  // repeated connects keep their number
  // The first answer names a wrong local id and the second comes from a relay that is not bound.
  // Neither may change the state or leave its number behind.
  Deliver(boxwire::ConnectAnswer(kLinkSerial, "intruder", 0, 1234));
  Deliver(boxwire::ConnectAnswer(kLinkSerial, L(), 0, 1234), Address("10.0.0.2"));
  EXPECT_EQ(client_->state(), State::kConnectingState);
  EXPECT_EQ(client_->recv_seq(), 0u);
  Deliver(boxwire::ConnectAnswer(kLinkSerial, L(), 0, 1234));
  // The accepted answer sets the number from which the box's datagrams are counted.
  EXPECT_EQ(client_->recv_seq(), 1234u);
  observer_.sent.clear();
  ASSERT_EQ(client_->ToTVBoxCommand("{}"), 0);
  ASSERT_EQ(observer_.sent.size(), 1u);
  EXPECT_EQ(Sent()[0].seq, 0u);  // the number after the connect's, wrapped
}

TEST_F(RelayLinkClientTest, ResendsOldestUnacknowledgedFragmentEvery200ms) {
  ToWorking();
  // send_seq() is the last number used, so the next datagram carries one more.
  const std::uint32_t first = client_->send_seq() + 1;
  ASSERT_EQ(client_->ToTVBoxCommand("{\"CommandID\": \"4\"}"), 0);
  ASSERT_EQ(observer_.sent.size(), 1u);
  Tick(10);  // five even ticks
  // One sending at once from ToTVBoxCommand() and five repeats, since ticks 3 to 12 hold the even
  // numbers 4, 6, 8, 10 and 12.
  EXPECT_EQ(observer_.sent.size(), 6u);
  for (const auto& d : Sent()) EXPECT_EQ(d.seq, first);
  Deliver(boxwire::Ack(kLinkSerial, L(), first));
  EXPECT_EQ(client_->pending_count(), 0u);
  // One second stays well below the 4 s after which a keep-alive would be due, so the count must
  // stand still.
  Tick(10);
  EXPECT_EQ(observer_.sent.size(), 6u);
}

// A pan-tilt text goes whole in one datagram: one that a datagram cannot carry (and whose
// length its header could not even state) is refused, and the next one still goes.
TEST_F(RelayLinkClientTest, PanTiltTextTooLongForADatagramIsRefused) {
  ToWorking();
  const std::uint32_t before = client_->send_seq();
  // 66000 does not fit the header's 16-bit body length, whose largest value is 65535. The next
  // text is as long as a whole datagram, which leaves no room for the header and the ids.
  EXPECT_EQ(client_->ToPanTiltCommand(std::string(66000, 'p')), -1);
  EXPECT_EQ(client_->ToPanTiltCommand(std::string(tvboxremote::kMaxDatagramSize, 'p')), -1);
  EXPECT_EQ(client_->pending_count(), 0u);
  EXPECT_TRUE(observer_.sent.empty());
  // A refused text must not use up a number. A gap would make the next datagram arrive out of
  // sequence.
  EXPECT_EQ(client_->send_seq(), before);
  // The 200 bytes left free hold the header, both pairs and the numbers.
  const std::string longest(tvboxremote::kMaxDatagramSize - 200, 'p');
  ASSERT_EQ(client_->ToPanTiltCommand(longest), 0);
  ASSERT_EQ(observer_.sent.size(), 1u);
  EXPECT_LE(observer_.sent[0].bytes.size(), tvboxremote::kMaxDatagramSize);
  // The body length leaves out the eight header bytes: type, length and checksum.
  EXPECT_EQ(Sent()[0].body_length, observer_.sent[0].bytes.size() - 8);
  EXPECT_EQ(Sent()[0].text, longest);
  EXPECT_EQ(Sent()[0].seq, before + 1);
}

TEST_F(RelayLinkClientTest, OneDatagramInFlightAcrossCommandsAndPanTilt) {
  ToWorking();
  std::string big(2000, '\0');
  std::mt19937 rng(5);
  // A random letter out of 26 carries about 4.7 bits, so 2000 of them need some 1175 bytes even
  // when compressed, which is more than two chunks of 512. The fixed seed makes each run alike.
  for (auto& c : big) c = static_cast<char>('a' + rng() % 26);  // letters compress only so far
  ASSERT_EQ(client_->ToTVBoxCommand(big), 0);
  const std::size_t fragments = client_->pending_count();
  ASSERT_GE(fragments, 2u);
  ASSERT_EQ(client_->ToPanTiltCommand("8101060103"), 0);
  ASSERT_EQ(client_->ToTVBoxCommand("{}"), 0);
  // Three texts are queued, but only the first fragment has gone out; the rest wait for its
  // acknowledgement.
  ASSERT_EQ(observer_.sent.size(), 1u);

  // Acknowledging anything but the oldest changes nothing.
  const std::uint32_t oldest = Sent()[0].seq;
  // A number that is queued but not the oldest, then the right number with another box's serial.
  Deliver(boxwire::Ack(kLinkSerial, L(), oldest + 1));
  Deliver(boxwire::Ack("OTHER", L(), oldest));
  EXPECT_EQ(client_->pending_count(), fragments + 2);

  std::vector<std::uint32_t> order;
  while (client_->pending_count() > 0) {
    observer_.sent.clear();
    // Two ticks hold exactly one even tick, so exactly one datagram goes out, whichever is now the
    // oldest.
    Tick(2);
    ASSERT_EQ(observer_.sent.size(), 1u);
    const auto d = Sent()[0];
    order.push_back(d.seq);
    Deliver(boxwire::Ack(kLinkSerial, L(), d.seq));
  }
  ASSERT_EQ(order.size(), fragments + 2);
  // Fragments, pan-tilt texts and commands share one sequence, and their numbers follow on in the
  // order of the calls.
  for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], oldest + i);
}

TEST_F(RelayLinkClientTest, AcknowledgesBoxFragmentsAndDeliversEachCommandOnce) {
  ToWorking(100);
  std::uint32_t seq = 100;
  std::mt19937 rng(3);
  std::string text(2000, 'x');
  for (auto& c : text) c = static_cast<char>('a' + rng() % 26);  // several compressed fragments
  ASSERT_TRUE(EncodeCommand(text).compressed);
  std::vector<Bytes> incoming;
  // The client's own builder makes the fragments in the phone's format. They are taken apart and
  // wrapped again as the box would send them, so the ids passed here do not matter. seq ends on
  // the last number used.
  for (const auto& f : BuildCommandFragments("unused", "unused", text, &seq)) {
    const auto d = boxwire::Decode(f);
    incoming.push_back(boxwire::Fragment(kLinkSerial, L(), d.flags, d.seq, d.total, d.payload, d.chunk));
  }
  // Rounds up to whole chunks of 512 bytes: 1024 bytes give 1 + 1023 / 512 = 2, and 1025 give 3.
  ASSERT_EQ(incoming.size(), 1u + (EncodeCommand(text).payload.size() - 1) / 512);
  ASSERT_GE(incoming.size(), 2u);
  Deliver(incoming[0]);
  Deliver(incoming[0]);  // repeated: acknowledged again, not gathered twice
  for (std::size_t i = 1; i < incoming.size(); ++i) Deliver(incoming[i]);
  // Repeats the fragment that completed the command, which must not deliver the text a second
  // time.
  Deliver(incoming.back());
  EXPECT_EQ(observer_.events, (std::vector<Event>{{1003, 0, 0, text}}));
  // One acknowledgement for each fragment and one for each of the two repeats. A box whose
  // acknowledgement was lost would otherwise go on repeating.
  EXPECT_EQ(CountInner(109), incoming.size() + 2);
  EXPECT_EQ(client_->recv_seq(), seq);

  // A gap is acknowledged and dropped.
  Deliver(boxwire::PanTilt(kLinkSerial, L(), seq + 2, "late"));
  // seq + 2 leaves out a number, so its text must not reach the application, though it is
  // acknowledged.
  EXPECT_EQ(observer_.events.size(), 1u);
  Deliver(boxwire::PanTilt(kLinkSerial, L(), seq + 1, "next"));
  EXPECT_EQ(observer_.events.back(), (Event{1004, 0, 0, "next"}));
  // Two more than before, for the early datagram and the one in sequence.
  EXPECT_EQ(CountInner(109), incoming.size() + 4);
}

TEST_F(RelayLinkClientTest, BoxDatagramsForAnotherPairOrFromElsewhereAreDroppedUnacknowledged) {
  ToWorking(100);
  const Bytes chunk = {2, 'h', 'i'};
  // 101 is the number the client expects next, so a wrong serial, local id or sender address is
  // the only thing that can get these three dropped.
  Deliver(boxwire::Fragment("OTHER", L(), 5, 101, 3, 3, chunk));
  Deliver(boxwire::Fragment(kLinkSerial, "intruder", 5, 101, 3, 3, chunk));
  Deliver(boxwire::Fragment(kLinkSerial, L(), 5, 101, 3, 3, chunk), Address("10.0.0.2"));
  Deliver(boxwire::Pair(103, kLinkSerial, "intruder"));
  Deliver(boxwire::Pair(110, kLinkSerial, L()), Address("10.0.0.2"));
  EXPECT_TRUE(observer_.sent.empty());
  EXPECT_TRUE(observer_.events.empty());
  EXPECT_EQ(client_->state(), State::kWorkingState);
}

TEST_F(RelayLinkClientTest, KeepAliveEvery4SecondsOfQuiet) {
  ToWorking();
  // 39 ticks are 3.9 s, just short of the limit; the next tick reaches 4 s.
  Tick(39);
  EXPECT_EQ(CountInner(105), 0u);
  Tick(1);
  EXPECT_EQ(CountInner(105), 1u);
  Tick(40);
  EXPECT_EQ(CountInner(105), 2u);
  // A command sent meanwhile postpones the next keep-alive.
  Tick(20);
  ASSERT_EQ(client_->ToPanTiltCommand("81"), 0);
  // Acknowledged so that it is not resent on the even ticks, since each resend would postpone the
  // keep-alive as well.
  Deliver(boxwire::Ack(kLinkSerial, L(), client_->send_seq()));
  Tick(39);
  EXPECT_EQ(CountInner(105), 2u);
  Tick(1);
  EXPECT_EQ(CountInner(105), 3u);
}

TEST_F(RelayLinkClientTest, AnyKeepAliveFromThePeerHoldsAnIdleLink) {
  using relaysim::KeepAliveBody;
  for (KeepAliveBody body : {KeepAliveBody::kEmpty, KeepAliveBody::kPair, KeepAliveBody::kPairSwapped,
                             KeepAliveBody::kJunk}) {
    Restart();
    ToWorking();
    const Bytes keep_alive = relaysim::BoxKeepAlive(body, kLinkSerial, L());
    for (int second = 0; second < 60; ++second) {
      Tick(10);
      // Sent after seconds 4, 8 and so on up to 60. The silence thus stays at about 4 s while the
      // whole run is three times the 20 s limit.
      if (second % 4 == 3) Deliver(keep_alive);
    }
    EXPECT_TRUE(observer_.events.empty()) << relaysim::KeepAliveBodyName(body);
    EXPECT_EQ(client_->state(), State::kWorkingState) << relaysim::KeepAliveBodyName(body);
  }
}

TEST_F(RelayLinkClientTest, OtherAddressesAndForeignPairsDoNotHoldTheLink) {
  ToWorking();
  // The link drops on tick 201. The 99 ticks left of the 300 make 9.9 s, short of the 10.001 s at
  // which the reconnection would give up, so exactly one event is expected.
  for (int second = 0; second < 30; ++second) {
    Tick(10);
    // One sender has the wrong address, the next the wrong port, the acknowledgement names a
    // foreign local id, and the last datagram holds nothing but its type.
    Deliver(relaysim::BoxKeepAlive(relaysim::KeepAliveBody::kPair, kLinkSerial, L()), Address("10.0.0.2"));
    Deliver(relaysim::BoxKeepAlive(relaysim::KeepAliveBody::kEmpty, kLinkSerial, L()), Address("10.0.0.1", 81));
    Deliver(boxwire::Ack(kLinkSerial, "intruder", 1));
    Deliver(boxwire::Writer().u32(104).bytes);
  }
  EXPECT_EQ(observer_.events, (std::vector<Event>{{1002, -2, 1, std::nullopt}}));
}

// Checks each limit from both sides: after the given number of ticks nothing has ended, and one
// more tick ends it with exactly one event.
TEST_F(RelayLinkClientTest, FindConnectAndReconnectionLimitsEndOnTheirTick) {
  struct Case {
    const char* name;
    std::function<void()> reach;
    int ticks_still_running;
    State running;
    Event ends_with;
  };
  // The connect gets one tick more than the find, 51 against 50; the reconnection lasts 100 ticks,
  // or 10 s.
  const std::vector<Case> cases = {
      {"find", [this] { ToFinding(); }, 50, State::kFindTVBoxState, {1000, -2, 0, std::nullopt}},
      {"connect", [this] { ToConnecting(); }, 51, State::kConnectingState, {1001, -2, 0, std::nullopt}},
      {"reconnection", [this] { ToReconnecting(); }, 100, State::kFindTVBoxState, {1002, -11, 0, std::nullopt}},
  };
  for (const auto& c : cases) {
    Restart();
    c.reach();
    observer_.events.clear();
    Tick(c.ticks_still_running);
    EXPECT_EQ(client_->state(), c.running) << c.name;
    EXPECT_TRUE(observer_.events.empty()) << c.name;
    Tick();
    EXPECT_EQ(client_->state(), State::kIdleState) << c.name;
    EXPECT_EQ(observer_.events, std::vector<Event>{c.ends_with}) << c.name;
  }
}

TEST_F(RelayLinkClientTest, SilenceLimitIsTwentySecondsAndOneMillisecond) {
  ToWorking();
  // With the 100 ms that Tick() adds, this stops one nanosecond short of 20.001 s of silence.
  now_ += 20001 * kMs - 100 * kMs - 1;
  Tick();
  EXPECT_EQ(client_->state(), State::kWorkingState);
  now_ += 1;
  // Called directly because Tick() would add another 100 ms. The time now stands exactly on the
  // limit, and that is enough to drop the link.
  client_->OnUnrecvTimer(1);
  EXPECT_EQ(client_->state(), State::kIdleState);
  EXPECT_EQ(client_->pending_count(), 0u);
}

TEST_F(RelayLinkClientTest, ResetDropsQueuedCommandsAndAHalfGatheredOne) {
  ToWorking(100);
  ASSERT_EQ(client_->ToTVBoxCommand("{}"), 0);
  // The fragment announces 600 bytes and brings 512, so the command stays 88 bytes short and the
  // client keeps waiting for the rest.
  Deliver(boxwire::Fragment(kLinkSerial, L(), 1, 101, 600, 600, Bytes(512, 'a')));
  EXPECT_TRUE(client_->gathering_command());
  // A dropped link must forget both directions, or the next connection would start with an old
  // command and half of another.
  Deliver(boxwire::RelayAnswer(-7, L(), kLinkSerial));
  EXPECT_EQ(client_->pending_count(), 0u);
  EXPECT_FALSE(client_->gathering_command());
}

TEST_F(RelayLinkClientTest, DisconnectSaysGoodbyeOnlyWhenWorking) {
  ToWorking();
  EXPECT_EQ(client_->DisconnectTVBox(), 0);
  const auto sent = Sent();
  // With nothing queued the goodbye goes out within the call: three disconnects for the box inside
  // routed datagrams, then three leaves for the relay.
  ASSERT_EQ(sent.size(), 6u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(sent[i].inner, 103u);
  for (int i = 3; i < 6; ++i) EXPECT_EQ(sent[i].type, 117u);
  for (const auto& s : observer_.sent) EXPECT_TRUE(SameAddress(s.to, Relay(0)));
  EXPECT_EQ(client_->state(), State::kIdleState);
  observer_.sent.clear();
  Tick(20);
  EXPECT_TRUE(observer_.sent.empty());

  // While finding or connecting there is no link to the box yet, so the client goes idle without a
  // word.
  for (const auto& reach : std::vector<std::function<void()>>{[this] { ToFinding(); }, [this] { ToConnecting(); }}) {
    Restart();
    reach();
    observer_.sent.clear();
    EXPECT_EQ(client_->DisconnectTVBox(), 0);
    EXPECT_TRUE(observer_.sent.empty());
    EXPECT_EQ(client_->state(), State::kIdleState);
  }
}

// A command still unacknowledged at the disconnect (the leave command) goes on being resent
// on the even ticks after the disconnect has returned; the goodbye follows its
// acknowledgement, or the farewell's limit when none comes.
TEST_F(RelayLinkClientTest, DisconnectLeavesTheQueuedCommandResentUntilAcknowledgedOrTheLimit) {
  struct Case {
    const char* name;
    int ack_after_ticks;  // -1: the box never acknowledges
    int resends;          // of the command after the disconnect
    int goodbye_tick;     // ticks after the disconnect that bring the goodbye
  };
  for (const Case c : {Case{"acknowledged at once", 0, 0, 0}, Case{"acknowledged after two resends", 4, 2, 4},
                       Case{"never acknowledged", -1, 7, 15}}) {
    SCOPED_TRACE(c.name);
    Restart();
    ToWorking();
    // Noted now so that resends can later be told from other datagrams.
    const std::uint32_t leave = client_->send_seq() + 1;
    ASSERT_EQ(client_->ToTVBoxCommand("{\"CommandID\": \"4\"}"), 0);
    // Drops the record of the first sending, so that the count below holds resends only.
    observer_.sent.clear();
    ASSERT_EQ(client_->DisconnectTVBox(), 0);
    EXPECT_EQ(client_->state(), State::kIdleState) << "the disconnect takes effect at once";
    // The command no longer counts as pending; from here on it belongs to the farewell, which
    // farewell_count() reports.
    EXPECT_EQ(client_->pending_count(), 0u);
    EXPECT_TRUE(observer_.sent.empty()) << "no goodbye before the box has the command";

    int ticks = 0;
    int goodbye_at = -1;
    // Ticks go on from number 3. Four of them hold 4 and 6, hence two resends; in the
    // unacknowledged case fifteen reach 17 and hold the seven even numbers from 4 to 16. Running
    // on to 40 shows that the goodbye is not repeated.
    while (ticks < 40) {
      // Delivered before the check on the next line, so a goodbye set off by the acknowledgement
      // is booked on the same count of ticks.
      if (ticks == c.ack_after_ticks) Deliver(boxwire::Ack(kLinkSerial, L(), leave));
      if (goodbye_at < 0 && CountInner(103) > 0) goodbye_at = ticks;
      Tick();
      ++ticks;
    }
    EXPECT_EQ(goodbye_at, c.goodbye_tick);
    int resends = 0, disconnects = 0, leaves = 0;
    for (const auto& d : Sent()) {
      resends += d.type == 116 && d.inner == 106 && d.seq == leave;
      disconnects += d.type == 116 && d.inner == 103;
      leaves += d.type == 117;
    }
    EXPECT_EQ(resends, c.resends);
    EXPECT_EQ(disconnects, 3);
    EXPECT_EQ(leaves, 3);
    EXPECT_EQ(client_->farewell_count(), 0u);
  }
}

TEST_F(RelayLinkClientTest, ANewFindEndsTheFarewellWithItsGoodbyeFirst) {
  ToWorking();
  ASSERT_EQ(client_->ToTVBoxCommand("{\"CommandID\": \"4\"}"), 0);
  ASSERT_EQ(client_->DisconnectTVBox(), 0);
  observer_.sent.clear();
  // The client can serve one link at a time, so the new find cuts short the wait for the
  // acknowledgement.
  ASSERT_EQ(client_->FindTVBox(kLinkSerial), 0);
  Tick(2);
  const auto sent = Sent();
  // Three disconnects, three leaves and one find for each of the two relays. A resend of the old
  // command would make it more than eight.
  ASSERT_EQ(sent.size(), 8u) << "goodbye, then a find to each relay";
  EXPECT_EQ(sent[0].inner, 103u);
  EXPECT_EQ(sent[5].type, 117u);
  EXPECT_EQ(sent[6].type, 100u);
  EXPECT_EQ(client_->farewell_count(), 0u);
  // A late acknowledgement of the dropped command changes nothing.
  observer_.sent.clear();
  Deliver(boxwire::Ack(kLinkSerial, L(), client_->send_seq()));
  EXPECT_TRUE(observer_.sent.empty());
}

// Returns 0, where the idle and finding states answer -1: the link asked for is already there.
TEST_F(RelayLinkClientTest, ConnectInWorkingStateSendsNothing) {
  ToWorking();
  EXPECT_EQ(client_->ConnectTVBox(kLinkSerial), 0);
  EXPECT_TRUE(observer_.sent.empty());
  EXPECT_EQ(client_->state(), State::kWorkingState);
}

TEST_F(RelayLinkClientTest, LogLinesNeverCarrySecrets) {
  std::vector<std::string> lines;
  duv::LogSeams seams;
  // The lambda writes to a local vector, so it must be taken out again before the function ends.
  seams.console = [&lines](std::string_view line) { lines.emplace_back(line); };
  duv::SetLogSeams(std::move(seams));
  const std::string command = "{\n  \"ConfCode\": \"778899\",\n  \"Pwd\": \"hunter2\"\n}";
  client_->ToTVBoxCommand(command);  // refused while idle: logged with the text
  ToWorking(100);
  std::uint32_t seq = 100;
  for (const auto& f : BuildCommandFragments("x", "y", command, &seq)) {
    const auto d = boxwire::Decode(f);
    Deliver(boxwire::Fragment(kLinkSerial, L(), d.flags, d.seq, d.total, d.payload, d.chunk));
  }
  // Taken back before the first ASSERT of this function, which could return early and leave the
  // global logger writing to a dead vector.
  duv::SetLogSeams({});
  ASSERT_EQ(observer_.events.size(), 1u);
  EXPECT_EQ(observer_.events[0].text, command);  // the application still gets the text itself
  bool logged_text = false;
  for (const auto& line : lines) {
    EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
    EXPECT_EQ(line.find("778899"), std::string::npos) << line;
    logged_text |= line.find("\"Pwd\": \"***\"") != std::string::npos;
  }
  // Shows that the command text really was logged, with its value masked. Without this check the
  // test would also pass if nothing had been logged at all.
  EXPECT_TRUE(logged_text);
}

TEST_F(RelayLinkClientTest, RandomDatagramsInEveryStateNeverBreakTheClient) {
  std::mt19937 rng(11);
  for (const auto& reach : std::vector<std::function<void()>>{
           [this] { ToFinding(); }, [this] { ToConnecting(); }, [this] { ToWorking(); }}) {
    Restart();
    reach();
    // Built after the state is reached, since they need the new client's local id. They are valid
    // for our pair, so that a small change gets past the first checks. 501 to 503 follow the box's
    // 500, and the chunks of 512 and 388 bytes make up the 900 announced.
    const std::vector<Bytes> seeds = {
        boxwire::FindAnswer(0, L(), kLinkSerial), boxwire::ConnectAnswer(kLinkSerial, L(), 0, 5),
        boxwire::Fragment(kLinkSerial, L(), 1, 501, 900, 900, Bytes(512, 'q')),
        boxwire::Fragment(kLinkSerial, L(), 4, 502, 900, 900, Bytes(388, 'q')), boxwire::Ack(kLinkSerial, L(), 1),
        boxwire::PanTilt(kLinkSerial, L(), 503, "81")};
    for (int i = 0; i < 3000; ++i) {
      Bytes bytes = seeds[rng() % seeds.size()];
      // One to three edits for each datagram: either one byte is overwritten or the length changes
      // to anything from 0 to one more than before, with an added byte being zero.
      for (int e = 1 + static_cast<int>(rng() % 3); e > 0; --e) {
        if (rng() % 2 && !bytes.empty()) {
          bytes[rng() % bytes.size()] = static_cast<std::uint8_t>(rng());
        } else {
          bytes.resize(rng() % (bytes.size() + 2));
        }
      }
      // A vector keeps its capacity when it shrinks, so the client gets a fresh copy whose
      // allocation follows the current length.
      std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[bytes.size() + 1]);
      std::copy(bytes.begin(), bytes.end(), exact.get());
      client_->OnReceive(exact.get(), bytes.size(), Relay(0));
      // 60 ticks for each starting state, or 6 s, so the 5 s limits can run out in between and
      // later datagrams may meet an idle client.
      if (i % 50 == 0) Tick();
    }
    // Getting here without a crash or an exception is the main result.
    EXPECT_LE(client_->state(), State::kWorkingState);
  }
}

}  // namespace
}  // namespace tvboxremote
