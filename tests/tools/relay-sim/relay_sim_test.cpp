/*
 * Plays the phone against a relay simulator: a test client sends datagrams to the simulator's
 * relay addresses, and the tests compare the answers and the simulator's counters with the
 * expected ones. A fixture holds the running simulator and the phone; a test normally finds and
 * connects first, then exchanges fragments, commands going out under acknowledgement 109 and box
 * texts coming in as type 106. The tests carry the sequence numbers themselves: SendCommand
 * advances the phone's and ReceiveText the box's, so both variables must pass through every
 * exchange in order.
 */
#include "tools/relay-sim/relay_sim.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>
#include <random>
#include <sstream>
#include <thread>

#include "tests/support/hang_deadline.h"
#include "tests/support/nested_json.h"
#include "tests/tools/relay-sim/test_client.h"
#include "tools/relay-sim/sim_commands.h"

namespace {

using namespace std::chrono_literals;
using relaysim::Counters;
using relaysim::FindMode;
using relaysim::RelaySim;
using testclient::Bytes;
using testclient::Cursor;

constexpr std::chrono::milliseconds kWait = duvtest::kHangDeadline;  // for what must come: only a hang reaches it
constexpr auto kQuiet = 150ms;   // how long "no answer" is watched for
// Set through the options so that the connect answer can be checked exactly; the first box
// fragment after that connect carries 5001.
constexpr uint32_t kBoxStart = 5000;
const std::string kLocal = "11111111-2222-3333-4444-555555555555";

// Writes at most n bytes as two digits and a space each, so 0x2D becomes "2D " and an expected
// string must end with a space too. A shorter input just gives a shorter text.
std::string Hex(const Bytes& b, size_t n) {
  static const char* d = "0123456789ABCDEF";
  std::string s;
  for (size_t i = 0; i < n && i < b.size(); ++i) s += std::string{d[b[i] >> 4], d[b[i] & 15], ' '};
  return s;
}

// Encodes a command text as the phone does: text field, zlib above 512 bytes when shorter.
struct Encoded {
  // What is cut into fragments: the text field itself, or its zlib stream when compressed is set.
  Bytes payload;
  // Size of the text field before compression. It equals payload.size() when compressed is false,
  // and each fragment carries both sizes.
  uint32_t total = 0;
  bool compressed = false;
};

// The 512-byte limit is measured on the encoded field, length prefix included, not on the bare
// text. Passing false for allow_compression keeps a long text raw, which forces a raw command of
// several fragments.
Encoded EncodeCommand(const std::string& text, bool allow_compression = true) {
  Encoded e;
  testclient::PutText(e.payload, text);
  e.total = static_cast<uint32_t>(e.payload.size());
  if (allow_compression && e.total > 512) {
    // compressBound gives the worst-case size, so compress2 cannot fail for lack of room.
    uLongf n = compressBound(e.total);
    Bytes out(n);
    // n goes in as the buffer's capacity and comes out as the compressed size. If that is not
    // smaller than the input, the result is dropped and the payload stays raw.
    if (compress2(out.data(), &n, e.payload.data(), e.total, 9) == Z_OK && n < e.total) {
      out.resize(n);
      e.payload = out;
      e.compressed = true;
    }
  }
  return e;
}

// The phone outlives a simulator replaced through Start, so datagrams from the old one can still
// be waiting on it when the new one runs.
class RelaySimTest : public ::testing::Test {
 protected:
  // Resends every 50 ms fall well inside the 150 ms quiet watch. Notifications on entering are off
  // because ReceiveText would take one for the answer to the next command.
  void SetUp() override {
    relaysim::Options o;
    o.resendInterval = 50ms;
    o.keepAliveInterval = 0ms;
    o.boxStartSequence = kBoxStart;
    o.script.notifyOnEnter = false;
    Start(o);
  }

  // Replaces any running simulator: the assignment destroys the old one before Start is called on
  // the new one. A failed assertion leaves only this function, so a test that calls it directly
  // goes on to its next line.
  void Start(const relaysim::Options& o) {
    sim_ = std::make_unique<RelaySim>(o);
    std::string error;
    ASSERT_TRUE(sim_->Start(&error)) << error;
  }

  // Every test's phone is well-behaved: the simulator must see no header violation.
  void TearDown() override {
    if (!expect_clean_) return;
    // These are the counters of the current simulator only; those of one replaced during the test
    // went with it.
    const Counters c = sim_->counters();
    EXPECT_EQ(c.headerViolations, 0u);
    EXPECT_EQ(c.bodyViolations, 0u);
    EXPECT_EQ(c.payloadViolations, 0u);
  }

  const std::string& Box() const { return sim_->boxSerial(); }
  // The relays differ by address and share one port, so `relay` is an index into relayAddresses();
  // the tests use 0 and 1.
  void Send(size_t relay, const Bytes& d) const { phone_.SendTo(sim_->relayAddresses()[relay], sim_->port(), d); }

  // Find through the first relay and connect; returns the box's sequence number.
  uint32_t ConnectPhone(uint32_t seq) {
    // The answer to the find is taken off the socket before connecting, so that a later unfiltered
    // Receive does not meet it.
    Send(0, testclient::Find(kLocal, Box()));
    EXPECT_TRUE(phone_.ReceiveType(101, kWait));
    Send(0, testclient::Connect(kLocal, Box(), seq));
    auto answer = phone_.ReceiveType(102, kWait);
    EXPECT_TRUE(answer);
    // ASSERT macros cannot be used in a function that returns a value, so a missing answer is
    // recorded by the EXPECT above and reported to the caller as 0.
    if (!answer) return 0;
    // Received data starts with the type word. Then come the box's identity, the phone's, the
    // result and the box's sequence number; left() == 0 proves that nothing follows.
    Cursor c(answer->data);
    c.u32();
    EXPECT_EQ(c.text(), Box());
    EXPECT_EQ(c.text(), kLocal);
    EXPECT_EQ(c.i32(), 0);
    const uint32_t box_seq = c.u32();
    EXPECT_TRUE(c.ok() && c.left() == 0);
    return box_seq;
  }

  // Sends one command fragment by fragment, waiting for each acknowledgement; `seq`
  // is the phone's last used number. Returns the fragment count.
  size_t SendCommand(const std::string& text, uint32_t& seq, bool allow_compression = true) {
    const Encoded e = EncodeCommand(text, allow_compression);
    const size_t p = e.payload.size();
    size_t count = 0;
    // A payload of 1300 bytes goes out as 512, 512 and 276 bytes, giving a count of 3.
    for (size_t off = 0; off < p; off += 512, ++count) {
      const size_t n = std::min<size_t>(512, p - off);
      // Bit 1 marks the first fragment, 4 the last and 8 a compressed payload. A short raw command
      // is both first and last and so carries 5; a middle fragment carries 0, or 8 when
      // compressed.
      const uint32_t flags = (off == 0 ? 1 : 0) | (off + n == p ? 4 : 0) | (e.compressed ? 8 : 0);
      Bytes chunk(e.payload.begin() + off, e.payload.begin() + off + n);
      // The number is raised before use, so the caller's variable holds the last number sent when
      // this returns. Being unsigned, it goes from 0xFFFFFFFF to 0.
      Send(0, testclient::CommandFragment(kLocal, Box(), flags, ++seq, e.total, static_cast<uint32_t>(p), chunk));
      auto ack = phone_.ReceiveType(109, kWait);
      EXPECT_TRUE(ack) << "fragment " << count;
      // Leaving here skips the increment, so the count returned covers acknowledged fragments
      // only.
      if (!ack) break;
      Cursor c(ack->data);
      c.u32();
      EXPECT_EQ(c.text(), Box());
      EXPECT_EQ(c.text(), kLocal);
      EXPECT_EQ(c.u32(), seq);
    }
    return count;
  }

  // One type 106 datagram taken apart. `total` is the size of the whole text field before
  // compression, `payload` the size of the whole text as sent, and `chunk` this fragment's share
  // of it.
  struct BoxFragment {
    uint32_t flags = 0, seq = 0, total = 0, payload = 0;
    std::string box, local;
    Bytes chunk;
  };

  // The reads must keep this order, which is the order on the wire. The cursor's state is checked
  // once after all of them, so a datagram cut short anywhere gives nullopt, as does a chunk whose
  // size differs from its length field.
  static std::optional<BoxFragment> ParseFragment(const Bytes& d) {
    Cursor c(d);
    BoxFragment f;
    if (c.u32() != 106) return std::nullopt;
    f.flags = c.u32();
    f.seq = c.u32();
    f.box = c.text();
    f.local = c.text();
    f.total = c.u32();
    f.payload = c.u32();
    const uint32_t n = c.u32();
    f.chunk = c.rest();
    if (!c.ok() || n != f.chunk.size()) return std::nullopt;
    return f;
  }

  // Receives one box text, acknowledging each fragment; `seq` is the box's last number.
  std::optional<nlohmann::json> ReceiveText(uint32_t& seq) {
    // Collects chunks across fragments; decompression has to wait for the last one because the
    // zlib stream spans them all.
    Bytes gathered;
    for (;;) {
      auto r = phone_.ReceiveType(106, kWait);
      if (!r) return std::nullopt;
      auto f = ParseFragment(r->data);
      if (!f) return std::nullopt;
      if (f->seq == seq) {  // a resend that crossed our acknowledgement
        Send(0, testclient::Ack(kLocal, Box(), seq));
        continue;
      }
      // After the duplicate case above, only the next number may follow. A gap ends the read
      // before anything is acknowledged, so a lost or skipped fragment shows up as a missing text.
      if (f->seq != seq + 1) return std::nullopt;
      seq = f->seq;
      // The number moves on and the fragment is acknowledged even if decoding fails later, so the
      // caller's variable matches what the box has been told.
      Send(0, testclient::Ack(kLocal, Box(), seq));
      gathered.insert(gathered.end(), f->chunk.begin(), f->chunk.end());
      if (!(f->flags & 4)) continue;
      Bytes encoded = gathered;
      if (f->flags & 8) {
        // The buffer takes its size from the length before compression; uncompress returns an
        // error if the data does not fit.
        encoded.assign(f->total, 0);
        uLongf n = f->total;
        if (uncompress(encoded.data(), &n, gathered.data(), gathered.size()) != Z_OK) return std::nullopt;
      }
      Cursor c(encoded);
      const std::string text = c.text();
      if (!c.ok()) return std::nullopt;
      // With exceptions turned off, bad JSON comes back as a discarded value, which turns into
      // nullopt like the other failures.
      auto j = nlohmann::json::parse(text, nullptr, false);
      if (j.is_discarded()) return std::nullopt;
      return j;
    }
  }

  std::unique_ptr<RelaySim> sim_;
  testclient::Phone phone_;
  // A test that sends faulty datagrams on purpose clears this and checks the counters itself.
  bool expect_clean_ = true;
};

// Checks both sides against fixed bytes, because a mistake shared by the client and the simulator
// would go unnoticed in exchanges between the two.
TEST(RelaySimCodec, TestClientAndSimulatorAgreeOnTheGoldenBytes) {
  struct Case {
    const char* name;
    Bytes datagram;
    std::string head;  // leading bytes in hex
    size_t size;
  };
  // In the find, type 0x64 is 100 and the body length 0x2D is 45: a length byte and 36 characters,
  // a length byte and 6 characters, and one closing zero. With the 8 header bytes that makes 53.
  const std::vector<Case> cases = {
      {"find", testclient::Find("00000000-0000-0000-0000-000000000000", "ABC123"), "00 00 00 64 00 2D FF 6E 24 ", 53},
      {"routed body of 100", testclient::Headed(116, Bytes(100, 0)), "00 00 00 74 00 64 FF 27 00 ", 108},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Hex(c.datagram, 9), c.head);
    EXPECT_EQ(c.datagram.size(), c.size);
    uint32_t type = 0;
    EXPECT_EQ(relaysim::CheckPhoneHeader(c.datagram.data(), c.datagram.size(), type), relaysim::HeaderFault::kNone);
    // The four header words sum to 0xFFFF in one's complement.
    uint32_t sum = 0;
    // Adds the header as big-endian 16-bit words. For the find that is 0x0000 + 0x0064 + 0x002D +
    // 0xFF6E = 0xFFFF; the loop below folds any carry back in.
    for (int i = 0; i < 8; i += 2) sum += (c.datagram[i] << 8) | c.datagram[i + 1];
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    EXPECT_EQ(sum, 0xFFFFu);
  }
  // Index 45 is the 8 header bytes, one length byte and the 36 characters of the first identity.
  // The box's length byte therefore sits there and its characters at 46 to 51.
  const Bytes find = cases[0].datagram;
  EXPECT_EQ(find[45], 0x06);
  EXPECT_EQ(std::string(find.begin() + 46, find.begin() + 52), "ABC123");
  EXPECT_EQ(find.back(), 0x00);
}

TEST_F(RelaySimTest, FindIsAnsweredAsTheModeSays) {
  struct Case {
    FindMode mode;
    std::optional<int32_t> first, second;  // answer of each relay, none for silence
  };
  const std::vector<Case> cases = {
      {FindMode::kFromFirst, 0, std::nullopt}, {FindMode::kFromSecond, std::nullopt, 0},
      {FindMode::kFromAll, 0, 0},              {FindMode::kBoxInUse, -6, std::nullopt},
      {FindMode::kRetry, -7, std::nullopt},    {FindMode::kSilent, std::nullopt, std::nullopt},
  };
  // The counter runs on over all modes because one simulator serves every case, so the wait below
  // needs the running total.
  uint64_t finds = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(relaysim::FindModeName(c.mode));
    sim_->setFindMode(c.mode);
    Send(0, testclient::Find(kLocal, Box()));
    Send(1, testclient::Find(kLocal, Box()));
    finds += 2;
    std::map<std::string, int32_t> expected;
    if (c.first) expected[sim_->relayAddresses()[0]] = *c.first;
    if (c.second) expected[sim_->relayAddresses()[1]] = *c.second;

    std::map<std::string, int32_t> answers;
    size_t received = 0;
    const auto take = [&](const testclient::Received& r) {
      // Counted apart from the map, because a second answer from the same relay would overwrite
      // its entry and go unseen.
      ++received;
      Cursor cur(r.data);
      // A failed assertion returns from the lambda only; the answer is then missing from the map,
      // and the comparison below fails as well.
      ASSERT_EQ(cur.u32(), 101u);
      const int32_t result = cur.i32();
      EXPECT_EQ(cur.text(), kLocal);  // the relay's answers carry the phone first
      EXPECT_EQ(cur.text(), Box());
      EXPECT_TRUE(cur.ok() && cur.left() == 0);
      EXPECT_EQ(r.fromPort, sim_->port());
      answers[r.fromAddress] = result;
    };
    // The answers due, however late they come; then, with both finds handled (an answer
    // leaves in the turn that handles its find), any answer too many.
    while (received < expected.size()) {
      const auto r = phone_.Receive(kWait);
      if (!r) break;
      take(*r);
    }
    // Without this wait a quiet socket might only mean that the second find had not been handled
    // yet.
    ASSERT_TRUE(sim_->waitUntil([&](const Counters& k) { return k.findsReceived == finds; }, kWait));
    while (const auto r = phone_.Receive(kQuiet)) take(*r);
    EXPECT_EQ(answers, expected);
    EXPECT_EQ(received, expected.size());
  }
}

TEST_F(RelaySimTest, FindForAnotherBoxIsNotAnswered) {
  Send(0, testclient::Find(kLocal, "OTHERBOX"));
  // Handled first: an answer would leave in the same turn.
  ASSERT_TRUE(sim_->waitUntil([](const Counters& c) { return c.findsReceived == 1; }, kWait));
  EXPECT_FALSE(phone_.Receive(kQuiet));
  const Counters c = sim_->counters();
  // A find for another serial still counts as received, which is why the wait above can rely on
  // findsReceived; it is not a header violation either, so TearDown stays satisfied.
  EXPECT_EQ(c.identityMismatches, 1u);
  EXPECT_EQ(c.findsAnswered, 0u);
}

TEST_F(RelaySimTest, ConnectIsAnsweredAsTheBoxIsSet) {
  struct Case {
    int32_t result;
    bool connected;
  };
  // ConnectPhone expects result 0, so the exchange is spelled out here. The refusal comes second,
  // while the first link is still up, and must leave the simulator unconnected; both answers carry
  // the box's start number.
  for (const Case c : {Case{0, true}, Case{-3, false}}) {
    SCOPED_TRACE(c.result);
    sim_->setConnectResult(c.result);
    Send(0, testclient::Find(kLocal, Box()));
    ASSERT_TRUE(phone_.ReceiveType(101, kWait));
    Send(0, testclient::Connect(kLocal, Box(), 77));
    auto r = phone_.ReceiveType(102, kWait);
    ASSERT_TRUE(r);
    Cursor cur(r->data);
    cur.u32();
    EXPECT_EQ(cur.text(), Box());
    EXPECT_EQ(cur.text(), kLocal);
    EXPECT_EQ(cur.i32(), c.result);
    EXPECT_EQ(cur.u32(), kBoxStart);
    EXPECT_TRUE(cur.ok() && cur.left() == 0);
    EXPECT_EQ(sim_->connected(), c.connected);
  }
}

TEST_F(RelaySimTest, MultiFragmentCommandIsAcknowledgedAndDecoded) {
  // A fixed seed gives the same letters on every run. Random letters compress poorly, so 1300 of
  // them still need more than 512 bytes after zlib and the compressed case also takes at least two
  // fragments.
  std::mt19937 rng(7);
  std::string noise;
  for (int i = 0; i < 1300; ++i) noise += static_cast<char>('a' + rng() % 26);
  struct Case {
    std::string data;
    bool compressed;
  };
  const std::vector<Case> cases = {
      {noise, false},
      {std::string(4000, 'x') + noise, true},
  };
  // The connect uses 0xFFFFFFFE, so the first command's fragments are numbered 0xFFFFFFFF, 0 and
  // so on.
  uint32_t seq = 0xFFFFFFFE;  // the phone's numbers wrap inside the command
  ConnectPhone(seq);
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    const nlohmann::json envelope = {{"CommandID", "19"}, {"CommandData", c.data}};
    const std::string text = envelope.dump(2);
    const size_t fragments = SendCommand(text, seq, c.compressed);
    ASSERT_GE(fragments, 2u);
    // Both commands have id 19, so the index i picks the one just sent rather than the first
    // again.
    auto got = sim_->waitForCommand(19, kWait, i);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->text, text);
    EXPECT_EQ(got->fragments, fragments);
    EXPECT_EQ(got->compressed, c.compressed);
    EXPECT_EQ(got->json["CommandData"], c.data);
  }
  EXPECT_EQ(sim_->counters().commandsReceived, 2u);
}

TEST_F(RelaySimTest, RepeatedFragmentIsAcknowledgedAgainButDeliveredOnce) {
  uint32_t seq = 10;
  ConnectPhone(seq);
  const Encoded e = EncodeCommand(R"({"CommandID":"14","CommandData":""})");
  // Flags 5 mean first and last together, uncompressed. The total is passed for both sizes because
  // they are equal for a raw payload.
  const Bytes d = testclient::CommandFragment(kLocal, Box(), 5, seq + 1, e.total, e.total, e.payload);
  sim_->dropNextAcks(1);
  Send(0, d);
  // Makes sure the fragment was handled before the quiet watch begins, so that silence means a
  // dropped acknowledgement and not a slow simulator.
  ASSERT_TRUE(sim_->waitUntil([](const Counters& k) { return k.fragmentsReceived == 1; }, kWait));
  EXPECT_FALSE(phone_.ReceiveType(109, kQuiet));  // dropped: the phone resends
  Send(0, d);
  ASSERT_TRUE(phone_.ReceiveType(109, kWait));
  ASSERT_TRUE(sim_->waitForCommand(14, kWait));
  const Counters c = sim_->counters();
  EXPECT_EQ(c.acksDropped, 1u);
  EXPECT_EQ(c.duplicateFragments, 1u);
  EXPECT_EQ(c.commandsReceived, 1u);
}

TEST_F(RelaySimTest, DelayedAcknowledgementArrivesAfterTheDelay) {
  uint32_t seq = 10;
  ConnectPhone(seq);
  sim_->setAckDelay(250ms);
  const Encoded e = EncodeCommand(R"({"CommandID":"15","CommandData":""})");
  // Taken before sending, so the measured time can only be longer than the simulator's delay,
  // never shorter.
  const auto sent = std::chrono::steady_clock::now();
  Send(0, testclient::CommandFragment(kLocal, Box(), 5, seq + 1, e.total, e.total, e.payload));
  ASSERT_TRUE(phone_.ReceiveType(109, kWait));
  EXPECT_GE(std::chrono::steady_clock::now() - sent, 250ms);
  EXPECT_TRUE(sim_->waitForCommand(15, kWait));
}

TEST_F(RelaySimTest, ScriptedCommandsAreAnsweredWithTheirResultEnvelope) {
  struct Case {
    nlohmann::json command;
    int answer;
    const char* key;  // a member of the answer's data, or nullptr for none
    nlohmann::json value;
  };
  // In each case the answer's id is the command's plus one. The phone writes numbers as strings
  // and the box answers with real numbers: "1002" in command 7 comes back as 1002.
  const std::vector<Case> cases = {
      {{{"CommandID", "2"}, {"CommandData", {{"EnterType", "1"}, {"LeaveConfReason", "0"}}}}, 3, "UserID", 1003},
      {{{"CommandID", "5"}, {"CommandData", ""}}, 6, "Layout", 1},
      {{{"CommandID", "7"},
        {"CommandData", {{"Layout", "0"}, {"PreviewList", {{{"UserID", "1002"}, {"PreviewType", "2"}}}}}}},
       8, "PreviewList", nlohmann::json::array({{{"UserID", 1002}, {"PreviewType", 2}}})},
      {{{"CommandID", "9"},
        {"CommandData", {{"UserID", "1003"}, {"AudioType", "1"}, {"AudioStatus", "0"}, {"Param", "555"}}}},
       10, "AudioStatus", 4},
      {{{"CommandID", "20"}, {"CommandData", ""}}, 21, "AppVersion", "3.2.0.17"},
      {{{"CommandID", "23"}, {"CommandData", ""}}, 24, nullptr, nullptr},
      {{{"CommandID", "28"}, {"CommandData", ""}}, 29, nullptr, nullptr},
  };
  uint32_t seq = 100;
  uint32_t box_seq = ConnectPhone(seq);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    SendCommand(c.command.dump(4), seq);
    auto answer = ReceiveText(box_seq);
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)["CommandID"], c.answer);
    EXPECT_EQ((*answer)["Rlt"], 0);
    if (c.key) {
      EXPECT_EQ((*answer)["CommandData"][c.key], c.value);
    } else {
      // Asked with contains, since operator[] on a non-const object would insert a null member
      // instead of showing that it is absent.
      EXPECT_FALSE(answer->contains("CommandData"));
    }
  }
}

TEST_F(RelaySimTest, NotificationIsResentUntilAcknowledged) {
  uint32_t box_seq = ConnectPhone(1);
  ASSERT_TRUE(sim_->pushNotification(1004));
  // Read with ReceiveType because ReceiveText would acknowledge the fragment and so end the
  // resends this test waits for.
  auto first = phone_.ReceiveType(106, kWait);
  ASSERT_TRUE(first);
  auto again = phone_.ReceiveType(106, kWait);  // not acknowledged: the same datagram again
  ASSERT_TRUE(again);
  EXPECT_EQ(again->data, first->data);
  EXPECT_GE(sim_->counters().resends, 1u);

  auto f = ParseFragment(first->data);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->seq, box_seq + 1);
  EXPECT_EQ(f->flags, 5u);
  // Flags 5 mean that this single raw chunk is the whole text field, so it can be read without
  // gathering or decompressing.
  Cursor text(f->chunk);
  EXPECT_EQ(nlohmann::json::parse(text.text()),
            (nlohmann::json{{"CommandID", 1004}, {"CommandData", sim_->script().volume}}));

  Send(0, testclient::Ack(kLocal, Box(), f->seq));
  EXPECT_TRUE(sim_->waitUntil([](const Counters& c) { return c.notificationsAcknowledged == 1; }, kWait));
  EXPECT_EQ(sim_->pendingToPhone(), 0u);
}

TEST_F(RelaySimTest, LongNotificationTravelsInSeveralFragmentsCompressedOrNot) {
  uint32_t box_seq = ConnectPhone(1);
  std::mt19937 rng(11);
  nlohmann::json many = nlohmann::json::array();
  // Sixty names of 20 random letters hold about 700 bytes of information even after perfect
  // compression, so the compressed form also needs more than one 512-byte fragment.
  for (int i = 0; i < 60; ++i) {
    std::string name;
    for (int k = 0; k < 20; ++k) name += static_cast<char>('a' + rng() % 26);
    many.push_back({{"UserID", 2000 + i}, {"UserName", name}, {"UserRole", 1}});
  }
  for (const bool compress : {true, false}) {
    SCOPED_TRACE(compress);
    sim_->setCompressLongTexts(compress);
    ASSERT_TRUE(sim_->pushNotification(1010, many));
    auto first = phone_.ReceiveType(106, kWait);
    ASSERT_TRUE(first);
    auto f = ParseFragment(first->data);
    ASSERT_TRUE(f);
    // 9 is first (1) plus compressed (8). Bit 4 would mean that the text had fitted into one
    // fragment.
    EXPECT_EQ(f->flags, compress ? 9u : 1u);  // first, compressed or not, never also last
    // ReceiveText starts over from the first fragment, which is resent until acknowledged.
    auto text = ReceiveText(box_seq);
    ASSERT_TRUE(text);
    EXPECT_EQ((*text)["CommandData"], many);
  }
}

TEST_F(RelaySimTest, HeaderViolationsAreCountedAndDropped) {
  expect_clean_ = false;
  const Bytes good = testclient::Find(kLocal, Box());
  struct Case {
    const char* name;
    Bytes datagram;
    uint64_t Counters::*counter;
  };
  Bytes bad_sum = good;
  // Byte 7 is the low byte of the checksum, the header's last word, so flipping one bit breaks the
  // sum and leaves type and length as they were.
  bad_sum[7] ^= 0x01;
  Bytes bad_length = good;
  // The length field still gives the old body size, so the extra byte makes the two disagree while
  // the header sum stays right.
  bad_length.push_back(0);
  // Each datagram breaks one rule only. The type case gets a fresh valid header around the same
  // body, with 101, a type the phone receives and does not send; the short one has 7 bytes, one
  // fewer than the header.
  const std::vector<Case> cases = {
      {"checksum", bad_sum, &Counters::checksumViolations},
      {"type", testclient::Headed(101, Bytes(good.begin() + 8, good.end())), &Counters::typeViolations},
      {"length", bad_length, &Counters::lengthViolations},
      {"short", Bytes(good.begin(), good.begin() + 7), &Counters::shortDatagrams},
  };
  uint64_t total = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Send(0, c.datagram);
    ++total;
    // Both conditions together show that the fault went to its own counter and added exactly one
    // to the total, so none is counted under two headings.
    EXPECT_TRUE(sim_->waitUntil([&](const Counters& k) { return k.*(c.counter) == 1 && k.headerViolations == total; }, kWait));
    EXPECT_FALSE(phone_.Receive(kQuiet));
  }
  EXPECT_EQ(sim_->counters().findsReceived, 0u);
}

TEST_F(RelaySimTest, BoxEndsTheLinkOnRequest) {
  struct Case {
    const char* name;
    std::function<bool(RelaySim&)> act;
    uint32_t type;
    bool relayOrder;  // identities phone first (relay) rather than box first
  };
  const std::vector<Case> cases = {
      {"disconnect", [](RelaySim& s) { return s.disconnectPhone(); }, 103, false},
      {"kick-out", [](RelaySim& s) { return s.kickOut(); }, 110, false},
      {"relay answer", [](RelaySim& s) { return s.sendRelayAnswer(-8); }, 116, true},
  };
  uint32_t seq = 40;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case connects with a new number (50, 60, 70), because a connect repeating the last
    // number is taken as the same attempt and not as a new link.
    ConnectPhone(seq += 10);
    ASSERT_TRUE(c.act(*sim_));
    auto r = phone_.ReceiveType(c.type, kWait);
    ASSERT_TRUE(r);
    Cursor cur(r->data);
    cur.u32();
    if (c.relayOrder) {
      // The relay's answer puts the result before the identities, unlike the connect answer, where
      // it follows them.
      EXPECT_EQ(cur.i32(), -8);
      EXPECT_EQ(cur.text(), kLocal);
      EXPECT_EQ(cur.text(), Box());
    } else {
      EXPECT_EQ(cur.text(), Box());
      EXPECT_EQ(cur.text(), kLocal);
    }
    EXPECT_TRUE(cur.ok() && cur.left() == 0);
    EXPECT_FALSE(sim_->connected());
  }
}

TEST_F(RelaySimTest, FaultsAlterOnlyTheNextBoxDatagram) {
  struct Case {
    relaysim::Fault fault;
    // With a box number of 5000, a skipped sequence shows 5002 first and the true 5001 next, so
    // the offset is 2; the other faults keep 5001 in both.
    uint32_t firstSeqOffset;  // of the faulty datagram, relative to the box's next number
    bool wrongLocal;
    bool wrongBox;
  };
  const std::vector<Case> cases = {
      {relaysim::Fault::kDuplicateSequence, 1, false, false},
      {relaysim::Fault::kSkipSequence, 2, false, false},
      {relaysim::Fault::kWrongLocalId, 1, true, false},
      {relaysim::Fault::kWrongBoxSerial, 1, false, true},
  };
  uint32_t seq = 300;
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.fault));
    const uint32_t box_seq = ConnectPhone(seq += 10);
    sim_->injectFault(c.fault);
    ASSERT_TRUE(sim_->pushNotification(1005));
    auto faulty = phone_.ReceiveType(106, kWait);
    auto next = phone_.ReceiveType(106, kWait);  // the duplicate, or the resend with the true fields
    ASSERT_TRUE(faulty && next);
    auto f = ParseFragment(faulty->data);
    auto g = ParseFragment(next->data);
    ASSERT_TRUE(f && g);
    EXPECT_EQ(f->seq, box_seq + c.firstSeqOffset);
    EXPECT_EQ(f->local != kLocal, c.wrongLocal);
    EXPECT_EQ(f->box != Box(), c.wrongBox);
    EXPECT_EQ(g->seq, box_seq + 1);
    EXPECT_EQ(g->local, kLocal);
    EXPECT_EQ(g->box, Box());
    // Acknowledges the true number, not the faulty one.
    Send(0, testclient::Ack(kLocal, Box(), g->seq));
    sim_->disconnectPhone();
    // Empties the socket of resends and of the disconnect, which the next case would otherwise
    // read as its own datagrams.
    while (phone_.Receive(kQuiet)) {
    }
  }
}

TEST_F(RelaySimTest, KeepAliveFollowsQuietAndASilentPhoneLosesTheLink) {
  // Fresh options, because SetUp's set the keep-alive interval to zero. The silence limit is four
  // intervals, leaving time for a keep-alive before the link goes.
  relaysim::Options o;
  o.keepAliveInterval = 100ms;
  o.phoneSilenceLimit = 400ms;
  Start(o);
  ConnectPhone(1);
  auto r = phone_.ReceiveType(105, kWait);
  ASSERT_TRUE(r);
  Cursor cur(r->data);
  cur.u32();
  EXPECT_EQ(cur.text(), Box());
  EXPECT_EQ(cur.text(), kLocal);
  EXPECT_GE(sim_->counters().keepAlivesSent, 1u);
  // The phone sends nothing more, so the link has to end by itself; the deadline keeps the polling
  // loop finite if it does not.
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  while (sim_->connected() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(sim_->connected());
}

TEST_F(RelaySimTest, KeepAliveCarriesTheBodyItIsSetTo) {
  struct Case {
    relaysim::KeepAliveBody body;
    relaysim::Bytes after_type;
  };
  // Read from default options because the expected bodies are built before the simulators they are
  // compared with; none of the cases changes the serial.
  const std::string box = relaysim::Options().boxSerial;
  relaysim::Bytes pair, swapped;
  testclient::PutText(pair, box);
  testclient::PutText(pair, kLocal);
  testclient::PutText(swapped, kLocal);
  testclient::PutText(swapped, box);
  const std::vector<Case> cases = {
      {relaysim::KeepAliveBody::kPair, pair},
      {relaysim::KeepAliveBody::kPairSwapped, swapped},
      {relaysim::KeepAliveBody::kEmpty, {}},
      {relaysim::KeepAliveBody::kJunk, {0xFF, 0xFF, 0xFF, 0xFF, 0xA5}},
  };
  for (const auto& c : cases) {
    relaysim::Options o;
    o.keepAliveInterval = 100ms;
    o.keepAliveBody = c.body;
    Start(o);  // the previous simulator is gone: drop what it sent before it went
    while (phone_.Receive(1ms)) {
    }
    ConnectPhone(1);
    auto r = phone_.ReceiveType(105, kWait);
    ASSERT_TRUE(r) << relaysim::KeepAliveBodyName(c.body);
    // Skips the 4 bytes of the type word, so an empty body compares equal to an empty list.
    EXPECT_EQ(relaysim::Bytes(r->data.begin() + 4, r->data.end()), c.after_type) << relaysim::KeepAliveBodyName(c.body);
  }
}

TEST_F(RelaySimTest, WithheldCommandIsRecordedButNotAnsweredUntilReleased) {
  uint32_t seq = 100;
  uint32_t box_seq = ConnectPhone(seq);
  const std::string enter = nlohmann::json{{"CommandID", "2"}, {"CommandData", {{"EnterType", "0"}}}}.dump(4);
  sim_->withholdAnswer(2);
  SendCommand(enter, seq);
  ASSERT_TRUE(sim_->waitForCommand(2, duvtest::kHangDeadline));
  // 500 ms is ten resend intervals, so an answer would have been sent several times by then.
  EXPECT_FALSE(phone_.ReceiveType(106, 500ms));
  // Other commands are still answered.
  SendCommand(nlohmann::json{{"CommandID", "5"}, {"CommandData", ""}}.dump(4), seq);
  auto layout = ReceiveText(box_seq);
  ASSERT_TRUE(layout);
  EXPECT_EQ((*layout)["CommandID"], 6);
  // The second argument lifts the hold; the release is then tried with a newly sent command 2.
  sim_->withholdAnswer(2, false);
  SendCommand(enter, seq);
  auto answer = ReceiveText(box_seq);
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["CommandID"], 3);
}

TEST_F(RelaySimTest, NextResultsComeBeforeTheStandingOneAndARepeatedConnectIsOneBind) {
  uint32_t seq = 300;
  uint32_t box_seq = ConnectPhone(seq);
  Send(0, testclient::Connect(kLocal, Box(), seq));  // the same attempt again
  ASSERT_TRUE(phone_.ReceiveType(102, kWait));
  // Refused in turn: a repeat count of zero, a count that is not a number, and one argument too
  // many.
  for (const char* bad : {"result 2 5 0", "result 2 5 x", "result 2 5 1 1"}) {
    std::ostringstream out;
    EXPECT_FALSE(relaysim::runCommand(*sim_, bad, out).ok) << bad;
  }
  std::ostringstream out;
  // Command 2 gets result 5 for its next two answers. The result 1 set below queues behind them
  // instead of replacing them.
  ASSERT_TRUE(relaysim::runCommand(*sim_, "result 2 5 2", out).ok) << out.str();
  sim_->setNextCommandResult(2, 1);
  const std::string enter = nlohmann::json{{"CommandID", "2"}, {"CommandData", {{"EnterType", "0"}}}}.dump(4);
  // Two fives and the one are used up in order, then the standing result 0 returns and stays.
  for (const int expected : {5, 5, 1, 0, 0}) {
    SendCommand(enter, seq);
    const auto answer = ReceiveText(box_seq);
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)["Rlt"], expected);
  }
  // The second connect was answered but had the same sequence number, so it did not count as
  // another bind.
  EXPECT_EQ(sim_->counters().binds, 1u);
}

TEST_F(RelaySimTest, ReceivedCommandPassesOnlyForACommandWhoseDataHoldsTheText) {
  uint32_t seq = 200;
  ConnectPhone(seq);
  SendCommand(nlohmann::json{{"CommandID", "16"}, {"CommandData", "5"}}.dump(4), seq);
  SendCommand(nlohmann::json{{"CommandID", "9"}, {"CommandData", {{"AudioType", "0"}, {"Param", ""}}}}.dump(4), seq);
  struct Case {
    const char* line;
    bool ok;
  };
  // The commands were sent with dump(4), which puts a space after each colon, yet the pattern
  // without one must match; the search is therefore not on the text as it was sent. A line with no
  // id, or with one that is not a number, fails.
  for (const Case c : {Case{"received 16", true}, Case{"received 16 5", true}, Case{"received 9 \"AudioType\":\"0\"", true},
                       Case{"received 9 \"AudioType\":\"1\"", false}, Case{"received", false},
                       Case{"received x 5", false}}) {
    std::ostringstream out;
    EXPECT_EQ(relaysim::runCommand(*sim_, c.line, out).ok, c.ok) << c.line << ": " << out.str();
  }
  // The text shown for a match is the command's, through the caller's masking.
  std::ostringstream out;
  ASSERT_TRUE(relaysim::runCommand(*sim_, "received 16 5", out, [](const std::string&) { return std::string("(text)"); }).ok);
  EXPECT_EQ(out.str(), "16: (text)\n");
}

// A command text nested deeper than the application reads JSON is kept as its text alone (no
// envelope, no id) and answered with nothing, and the box goes on with the next command; a
// notification typed so deep is refused in words.
TEST_F(RelaySimTest, ACommandNestedPastTheBoundIsKeptAsItsTextAlone) {
  uint32_t seq = 400;
  uint32_t box_seq = ConnectPhone(seq);
  // The second text has a readable CommandID at its outer level, but the depth of its data makes
  // the whole text unreadable, so that id must not be used.
  const std::vector<std::string> texts = {
      duvtest::nestedJson(100000, duvtest::Nesting::Arrays),
      R"({"CommandID":"2","CommandData":)" + duvtest::nestedJson(100000, duvtest::Nesting::Objects) + "}",
  };
  for (size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(i);
    SendCommand(texts[i], seq);
    // Such texts are filed under id -1, and i picks the first or the second of them.
    const auto kept = sim_->waitForCommand(-1, kWait, i);
    ASSERT_TRUE(kept);
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both texts, each over 100,000
    // characters, on a failure.
    EXPECT_TRUE(kept->text == texts[i]);
    EXPECT_TRUE(kept->json.is_null());
  }
  EXPECT_EQ(sim_->commands().size(), texts.size());
  SendCommand(nlohmann::json{{"CommandID", "5"}, {"CommandData", ""}}.dump(4), seq);
  // ReceiveText accepts only the next box number and the first text to come, so receiving answer 6
  // here also shows that the deep commands were not answered.
  const auto layout = ReceiveText(box_seq);
  ASSERT_TRUE(layout) << "the box answers the next command";
  EXPECT_EQ((*layout)["CommandID"], 6);

  std::ostringstream out;
  EXPECT_FALSE(relaysim::runCommand(*sim_, "notify 1001 " + duvtest::nestedJson(100000, duvtest::Nesting::Objects), out).ok);
  EXPECT_EQ(out.str(), "JSON nested deeper than 64 levels\n");
}

// "help" says what each notification number sends and what "host" does, so a person driving
// the box by hand needs no other page.
TEST_F(RelaySimTest, HelpNamesEveryNotificationAndTheHostCommand) {
  std::ostringstream out;
  ASSERT_TRUE(relaysim::runCommand(*sim_, "help", out).ok);
  const std::string help = out.str();
  // Each phrase may stand anywhere in the help text, so its wording is fixed but the order is not.
  for (const char* line :
       {"1000 attendee list", "1001 attendee update", "1002 attendee left", "1003 conference ended",
        "1004 loudspeaker volume (0-10)", "1005 room mute", "1006 camera zoom", "1007 device event",
        "1008 box configuration", "1009 television layout", "1010 attendees joined",
        "host [USER]: the box's own user (or USER) becomes host", "\"UserRole\":1 (1 common, 2 speaker, 4 host)",
        "6 microphone test ended", "microphone test: command 26 starts a recording, 27 stops it"}) {
    EXPECT_NE(help.find(line), std::string::npos) << line << "\n" << help;
  }
}

// The box answers the microphone test's commands (26 start recording, 27 stop) with device
// event 6 when it has played the recording back, and ends a recording nobody stops itself.
TEST_F(RelaySimTest, MicrophoneTestEndsWithDeviceEventSix) {
  relaysim::Options o;
  o.resendInterval = 50ms;
  o.keepAliveInterval = 0ms;
  o.boxStartSequence = kBoxStart;
  // Short enough to let a recording run out during the test; the times checked below follow from
  // it.
  o.micRecordLimit = 500ms;
  Start(o);
  uint32_t seq = 400;
  uint32_t box_seq = ConnectPhone(seq);
  const std::string start = nlohmann::json{{"CommandID", "26"}, {"CommandData", ""}}.dump();
  const std::string stop = nlohmann::json{{"CommandID", "27"}, {"CommandData", ""}}.dump();
  const nlohmann::json ended{{"CommandID", 1007},
                             {"CommandData", {{"SMEvent", 6}, {"Param", sim_->script().config.audioInput}}}};

  // Pressed and released: the end follows the stop.
  SendCommand(start, seq);
  // Commands 26 and 27 bring no result envelope of their own, so the next text from the box has to
  // be the device event.
  SendCommand(stop, seq);
  auto end = ReceiveText(box_seq);
  ASSERT_TRUE(end);
  EXPECT_EQ(*end, ended);

  // Held past the box's limit, no stop: the box ends the recording, plays it as long, then
  // reports; the end cannot come sooner than twice the limit after the box had the start.
  SendCommand(start, seq);
  // SendCommand has just had its acknowledgement, so the last recorded command should be the new
  // start; the id check makes sure before its time is used.
  const auto commands = sim_->commands();
  ASSERT_FALSE(commands.empty());
  ASSERT_EQ(commands.back().commandId, 26);
  const relaysim::Clock::time_point started = commands.back().receivedAt;
  end = ReceiveText(box_seq);
  ASSERT_TRUE(end);
  EXPECT_EQ(*end, ended);
  // Measured from the box's own receive time, so the way there does not count. 500 ms of recording
  // and 500 ms of playback make at least one second.
  EXPECT_GE(relaysim::Clock::now() - started, 2 * o.micRecordLimit) << "reported before the recording and its playback were over";

  // A box told not to react leaves the test to the one driving it.
  auto script = sim_->script();
  script.reactToCommands = false;
  sim_->setScript(script);
  SendCommand(start, seq);
  SendCommand(stop, seq);
  // 1500 ms is longer than a full recording and its playback together (1000 ms), so even a late
  // report would be caught.
  EXPECT_FALSE(phone_.ReceiveType(106, 1500ms));
}

TEST_F(RelaySimTest, HostCommandMakesTheBoxsOwnUserHost) {
  uint32_t seq = 300;
  uint32_t box_seq = ConnectPhone(seq);
  struct Case {
    const char* line;
    bool ok;
  };
  // Both lines must be refused without sending anything, since the updates read below have to be
  // the first texts after the connect.
  for (const Case c : {Case{"host x", false}, Case{"host 4242", false}}) {
    std::ostringstream out;
    EXPECT_EQ(relaysim::runCommand(*sim_, c.line, out).ok, c.ok) << c.line << ": " << out.str();
  }
  std::ostringstream out;
  ASSERT_TRUE(relaysim::runCommand(*sim_, "host", out).ok) << out.str();
  // Alice gives up the role, then the box's own user takes it.
  std::vector<std::pair<int64_t, int64_t>> roles;
  for (int i = 0; i < 2; ++i) {
    auto update = ReceiveText(box_seq);
    ASSERT_TRUE(update);
    EXPECT_EQ((*update)["CommandID"], 1001);
    roles.emplace_back((*update)["CommandData"]["UserID"].get<int64_t>(), (*update)["CommandData"]["UserRole"].get<int64_t>());
  }
  // Roles are bits: 1001 drops to 1 (common), while 1003 gets 5, which is common (1) plus host
  // (4). The order matters, as the old host gives up the role first.
  EXPECT_EQ(roles, (std::vector<std::pair<int64_t, int64_t>>{{1001, 1}, {1003, 5}}));
  // Tests the host bit alone, so other role bits of the user do not affect the check.
  EXPECT_EQ(sim_->script().find(1003)->role & 4, 4);
}

}  // namespace
