// Writes the seeds of the fuzz targets whose inputs are built by code (wire formats, property
// lists, pictures, services' replies) from the same builders the tests use, so the seeds
// follow the formats when they change. Hand-written seeds (texts, and the inputs that once
// crashed a target) are kept in fuzz/corpus/ as they are and never written here.
//
//   fuzz_make_seeds <folder>          writes <folder>/<target>/<seed>
//   fuzz_make_seeds --check <folder>  lists the seeds that differ from what the builders
//                                     make now (exit 1 when any does)
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/io/io_pdu.h"
#include "engine/io/p2p/io_p2p_packet.h"
#include "engine/io/rudp/io_rudp_packet.h"
#include "engine/io/sgrudp/io_sgrudp_packet.h"
#include "engine/tvbox/relay_protocol.h"
#include "fuzz/sgrudp_script.h"
#include "fuzz/timer_script.h"
#include "platform/foundation/property_list.h"
#include "platform/media/image.h"
#include "platform/media/jpeg_codec.h"
#include "platform/media/png_codec.h"
#include "platform/media/qr_code.h"
#include "tests/engine/io/pseudotcp/pseudotcp_pair.h"
#include "tests/engine/tvbox/box_wire.h"
#include "tests/support/crafted_plists.h"
#include "tests/support/nested_json.h"

namespace {

using B = std::vector<std::uint8_t>;
// target -> seed name -> bytes
using Seeds = std::map<std::string, std::map<std::string, B>>;

// Pieces as the targets cut them apart: each after a little-endian length of `width` bytes.
template <class Piece>
B sequence(const std::vector<Piece>& pieces, int width = 2) {
  B out;
  for (const auto& p : pieces) {
    for (int i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(p.size() >> (8 * i)));
    out.insert(out.end(), p.begin(), p.end());
  }
  return out;
}

B prefixed(B head, const B& rest) {
  head.insert(head.end(), rest.begin(), rest.end());
  return head;
}

B text(const std::string& s) { return B(s.begin(), s.end()); }

// A command text as the box sends it: its fragments, addressed to the phone.
std::vector<B> boxFragments(const std::string& command) {
  std::uint32_t seq = 0;
  std::vector<B> out;
  for (const auto& f : tvboxremote::BuildCommandFragments("l", "b", command, &seq)) {
    const auto d = boxwire::Decode(f);
    out.push_back(boxwire::Fragment("B", "L", d.flags, d.seq, d.total, d.payload, d.chunk));
  }
  return out;
}

void relayDatagrams(Seeds& seeds) {
  using namespace boxwire;
  auto& s = seeds["relay_datagram"];
  s["find_answer"] = sequence(std::vector<B>{FindAnswer(0, "L", "B")});
  s["relay_answer"] = sequence(std::vector<B>{RelayAnswer(-7, "L", "B")});
  s["connect_answer"] = sequence(std::vector<B>{ConnectAnswer("B", "L", 0, 1)});
  s["pair_ack_pantilt"] = sequence(std::vector<B>{Pair(103, "B", "L"), Ack("B", "L", 1), PanTilt("B", "L", 2, "8101")});
  s["kickout_keepalive"] = sequence(std::vector<B>{Pair(110, "B", "L"), Writer().u32(105).bytes});
  s["short_command"] = sequence(boxFragments("{\n  \"CommandID\" : \"12\",\n  \"CommandData\" : \"1001\"\n}"));
  std::string longText = "{\"CommandID\":\"1000\",\"CommandData\":[";
  for (int i = 0; i < 60; ++i) {
    longText += "{\"UserID\":" + std::to_string(1000 + i) + ",\"UserName\":\"attendee\",\"Pwd\":\"x\"},";
  }
  longText += "{}]}";
  s["compressed_command"] = sequence(boxFragments(longText));
  std::string noise(1500, 'z');
  std::mt19937 rng(3);
  for (auto& c : noise) c = static_cast<char>(rng());
  s["uncompressible_command"] = sequence(boxFragments(noise));
}

duv::OutBufferRef message(const std::vector<unsigned char>& body, int channel) {
  duv::OutBufferRef b(duv::OutBuffer::Create(static_cast<int>(body.size()) + duv::IO_PDU_HEAD_SZIE));
  std::memset(b->GetData(), 0xAA, duv::IO_PDU_HEAD_SZIE);
  if (!body.empty()) std::memcpy(b->GetData() + duv::IO_PDU_HEAD_SZIE, body.data(), body.size());
  b->SetChannel(channel);
  b->SetCommand(0x1234);
  b->SetHeadBytes(7, 9);
  return b;
}

std::vector<B> framed(duv::OutBuffer* m) {
  std::vector<B> units;
  duv::IoFramePdu(m, [&](duv::OutBuffer* u) {
    units.emplace_back(u->GetData(), u->GetData() + u->GetSize());
    return true;
  });
  return units;
}

void framedUnits(Seeds& seeds) {
  auto& s = seeds["framed_units"];
  std::mt19937 rng(3);
  for (int i = 0; i < 1500; ++i) (void)rng();  // the noise goes on from the relay seeds' stream
  std::vector<unsigned char> shortText(300), big(150000), noise(70000);
  for (std::size_t i = 0; i < shortText.size(); ++i) shortText[i] = "framed units "[i % 13];
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = "framed units "[i % 13];
  for (auto& c : noise) c = static_cast<unsigned char>(rng());
  s["head_only"] = sequence(framed(message({}, 5).get()), 3);
  s["short_text"] = sequence(framed(message(shortText, 4).get()), 3);
  s["short_text_compressed"] = sequence(framed(message(shortText, 5).get()), 3);
  s["noise_fragmented"] = sequence(framed(message(noise, 4).get()), 3);
  s["text_compressed"] = sequence(framed(message(big, 5).get()), 3);
}

void propertyLists(Seeds& seeds) {
  platform::PlistValue::Dictionary d;
  d["restBaseURL"] = std::string("http://127.0.0.1:8080/");
  d["serverIndex"] = 2;
  d["ratio"] = 0.75;
  d["remember"] = true;
  d["restServerBaseURLs"] = platform::PlistValue::Array{std::string("http://a/"), std::string("http://b/")};
  d["avatar"] = platform::PlistValue::Data{1, 2, 3, 0, 255};
  platform::PlistValue::Dictionary theme;
  theme["NavigationBarColor"] = std::string("#1E90FF");
  theme["FontSize"] = 17;
  d["theme"] = theme;
  const platform::PlistValue v(d);
  seeds["property_list"]["settings_xml"] = text(platform::writePlist(v, platform::PlistFormat::Xml));
  seeds["property_list"]["settings_binary"] = text(platform::writePlist(v, platform::PlistFormat::Binary));
  // The shapes that once crashed or stalled the reader, small: lists nested past the depth
  // (one claiming the rest of the references at every level), lists naming one object from
  // many places, a NUL key inside another text.
  auto& p = seeds["property_list"];
  p["nested_binary_past_the_depth"] = text(duvtest::nestedBinaryLists(300));
  p["nested_xml_past_the_depth"] = text(duvtest::nestedXmlLists(300));
  p["lists_naming_the_next_level"] = text(duvtest::binaryListsNamingTheNextLevel());
  p["one_list_named_often"] = text(duvtest::binaryListNamingOneListOften(600));
  p["nul_key_inside_a_text"] = text(duvtest::binaryListWithANulKeyInsideAText());
  p["nested_lists_claiming_the_rest"] = text(duvtest::binaryListsEachClaimingTheRest(300, 2000));
  platform::PlistValue::Array shared(400, platform::PlistValue(std::string(40, 't')));
  shared.emplace_back(platform::PlistValue::Array(300, platform::PlistValue(std::int64_t{1} << 40)));
  p["shared_texts_binary"] = text(platform::writePlist(platform::PlistValue(shared), platform::PlistFormat::Binary));
  // Dates far from 2001, to the microsecond (the writer once wrote them 2^32 seconds off).
  using namespace std::chrono;
  const auto day = [](int y, unsigned m, unsigned d) {
    return platform::PlistValue::Date(sys_days(year{y} / month{m} / std::chrono::day{d}));
  };
  const platform::PlistValue dates(platform::PlistValue::Array{
      day(1900, 1, 1), day(2100, 1, 1), day(2200, 1, 1) + microseconds(1), day(2250, 6, 30) + microseconds(456789),
      day(1969, 12, 31) + microseconds(86399500000)});
  p["dates_far_from_2001_xml"] = text(platform::writePlist(dates, platform::PlistFormat::Xml));
  p["dates_far_from_2001_binary"] = text(platform::writePlist(dates, platform::PlistFormat::Binary));
  // One text, or a dictionary keyed by it, named from so many places that the list would hand
  // on more than its size allows; dictionaries sharing a long key as the writer writes them.
  p["one_text_named_often"] = text(duvtest::binaryListNamingOneObjectOften(duvtest::NamedOften::Text, 2000, 1100));
  p["one_key_named_often"] =
      text(duvtest::binaryListNamingOneObjectOften(duvtest::NamedOften::DictionaryKeyedByTheText, 2000, 1100));
  duvtest::BinaryListWriter records(2, 4);
  const auto key = records.add(0x50, 200, std::string(200, 'k'));
  std::vector<std::uint32_t> record;
  for (std::uint32_t i = 0; i < 300; ++i) record.push_back(records.dictionary({{key, records.raw("\x11" + duvtest::bigEndian(i, 2))}}));
  p["records_sharing_a_long_key"] = text(records.finish(records.array(record)));
  duvtest::BinaryListWriter wide(1);
  p["integer_past_64_bits"] = text(wide.finish(wide.raw("\x14" + duvtest::bigEndian(1, 8) + duvtest::bigEndian(5, 8))));
  // A text of bytes that are not UTF-8, which hands on three times its bytes once written as
  // U+FFFD, named from 9,000 places (the writer once wrote such a list that its reader
  // refuses); keys that become one as the binary form holds them; integers past the signed
  // range and dates at the ends of what a time point holds, which once came back otherwise.
  p["bytes_not_utf8_named_often"] =
      text(duvtest::binaryListNamingOneObjectOften(duvtest::NamedOften::Text, 128, 9000, '\xFF'));
  duvtest::BinaryListWriter keys(1);
  const auto yes = keys.raw("\x09");
  p["keys_becoming_one"] = text(keys.finish(keys.dictionary(
      {{keys.raw("\x51\xFE"), yes}, {keys.raw("\x51\xFF"), yes}, {keys.raw("\x61\xFF\xFD"), yes}})));
  // The one key, not UTF-8, whose member the round trip once never compared.
  duvtest::BinaryListWriter alone(1);
  const auto notUtf8 = alone.raw("\x51\xFF");
  p["key_not_utf8_alone"] = text(alone.finish(alone.dictionary({{notUtf8, alone.raw("\x10\x05")}})));
  const platform::PlistValue ends(platform::PlistValue::Array{
      9223372036854775808ULL, 18446744073709551615ULL, day(1678, 1, 1), day(2261, 12, 31) + seconds(86399),
      platform::PlistValue::Date::max(), platform::PlistValue::Date::min()});
  p["values_at_the_ends_xml"] = text(platform::writePlist(ends, platform::PlistFormat::Xml));
  p["values_at_the_ends_binary"] = text(platform::writePlist(ends, platform::PlistFormat::Binary));
}

void reliableUdp(Seeds& seeds) {
  using namespace duv;
  auto& r = seeds["rudp_packet"];
  RudpHeader h;
  h.flags = kRudpAck;
  h.sender = 1;
  h.receiver = 2;
  h.sequence = 10;
  h.ack = 5;
  h.window = 60;
  RudpHeader syn = h;
  syn.flags = kRudpSyn;
  const std::uint8_t payload[] = {'d', 'a', 't', 'a', 0, 1, 2};
  r["probe_request"] = sequence(std::vector<B>{BuildRudpProbeRequest(1, 2)});
  r["probe_answer"] = sequence(std::vector<B>{BuildRudpProbeAnswer(1, 2, 3)});
  r["syn"] = sequence(std::vector<B>{BuildRudpSyn(syn, RudpSynPayload{1, 1, 528})});
  r["sack"] = sequence(std::vector<B>{BuildRudpSack(h, {{1, 2}, {3, 4}, {5, 6}})});
  r["data"] = sequence(std::vector<B>{BuildRudpData(h, payload, sizeof payload)});
  const std::string echo = std::string("\xA0\xEE") + "echotestspeed" + std::string(1, '\0') + "xyz";
  r["speed_echo"] = sequence(std::vector<B>{text(echo)});

  auto& g = seeds["sgrudp_packet"];
  RudpIds ids;
  ids.sender = 1;
  ids.receiver = 2;
  std::uint32_t seq = 500;
  const B body(700, 'p');
  const std::string connId = "0123456789abcdef0123456789ABCDEF";
  g["connect_accept"] =
      sequence(std::vector<B>{WriteRudpConnect(connId, 255, 1, 2, false), WriteRudpAccept(ids, 256, 2, 1, true)});
  const B datagram = WriteRudpDatagram(ids, 9, body.data(), 100);
  g["reset_datagram"] = sequence(std::vector<B>{WriteRudpReset(ids), datagram});
  g["message"] = sequence(WriteRudpMessage(ids, 3, body.data(), body.size(), &seq));
  RudpHead acked;
  ReadRudpHead(datagram.data(), datagram.size(), &acked);
  g["acks"] = sequence(std::vector<B>{WriteRudpAck(acked, ids, RudpReceiveState{298, {300, 302, 309}}),
                                      WriteRudpAck(acked, ids, RudpReceiveState{298, {300, 900, 1000}}),
                                      WriteRudpAck(acked, ids, RudpReceiveState{})});
  const B probe = WriteRudpProbeRequest(1, 2);
  g["probes"] = sequence(std::vector<B>{probe, WriteRudpProbeAnswer(probe.data(), 10, 3)});
}

// Scripts of two SG-RUDP connections: a clean exchange, a lossy one, the probe and the
// numbering wrap, time-outs, and the forged packets that once overflowed the ACK bitmap.
void sgrudpConnections(Seeds& seeds) {
  using namespace sgrudpscript;
  auto& s = seeds["sgrudp_connection"];
  ScriptWriter clean(0);
  clean.flush().send(0, 5, 1200).send(1, 0, 4).flush().clock(50).flush();
  clean.receive(1, 4096).receive(0, 64).datagram(0, 9, 100).datagram(1, 0, 948).flush();
  clean.receiveDatagram(1, 2000).receiveDatagram(0, 50).close(0).flush();
  s["clean_exchange"] = clean.bytes();

  ScriptWriter lossy(0);
  lossy.deliver(1).lose(0).clock(199).flush().deliver(0, 2);
  for (int i = 0; i < 6; ++i) lossy.send(0, static_cast<std::uint16_t>(3 + i), static_cast<std::uint16_t>(700 * i + 1));
  lossy.lose(1).deliver(1).swap(1).again(1).deliver(1, 3).lose(1).deliver(1, 4).lose(0).deliver(0, 2);
  for (int i = 0; i < 8; ++i) lossy.clock(150).deliver(1, 6).deliver(0, 3);
  lossy.receive(1, 20000).clock(240).flush().receive(1, 20000);
  s["lossy_exchange"] = lossy.bytes();

  // Nearly 64 KiB at once and one more message fill the window: the next waits for
  // acknowledgements.
  ScriptWriter full(0);
  full.flush().send(0, 0, 0xFFFF).send(0, 2, 100);
  for (int i = 0; i < 12; ++i) full.deliver(1, 20).lose(0).deliver(0, 20).clock(60).send(0, 2, 100);
  full.flush().receive(1, 0xFFFF).receive(1, 4096);
  s["window_full"] = full.bytes();

  ScriptWriter wrap(kProbing | kNearWrap | (6 << 3));
  wrap.clock(100).clock(100).probeAnswer().flush();
  for (int i = 0; i < 5; ++i) wrap.send(i & 1, 0, 1500).flush().clock(60).flush();
  wrap.receive(0, 8000).receive(1, 8000);
  s["probe_and_wrap"] = wrap.bytes();

  ScriptWriter timeouts(kOwnTimeout);
  timeouts.lose(1).clock(204).clock(204).clock(200).flush().reopen().flush().send(0, 1, 1100);
  timeouts.lose(1).deliver(1).clock(218).clock(203).flush();
  s["timeouts_and_reopen"] = timeouts.bytes();

  // The peer connects with an odd number, then repeats its handshake with numbers outside
  // 255 ... 0xFFFFFF00; or sends data numbered so.
  const std::uint8_t single = duv::kSGRudpReliable | duv::kSGRudpFirst | duv::kSGRudpLast | duv::kSGRudpAckNow;
  ScriptWriter repeat(0);
  repeat.forge(1, kConnectPacket, kAbsolute, 0xF83E0000u, single, 1, 0).clock(199);
  for (std::uint32_t sequence : {255u, 0u, 0xFFFFFFFFu})
    repeat.forge(1, sequence == 0 ? kConnectPacket : kAcceptPacket, kAbsolute, sequence, single, 1, 0).clock(199);
  s["forged_handshake_repeats"] = repeat.bytes();
  ScriptWriter data(0);
  data.forge(1, kConnectPacket, kAbsolute, 0xFFFFFEF6u, single, 1, 0).clock(199);
  for (std::uint32_t sequence : {0xFFFFFFF5u, 0xFFFFFFF6u, 260u})
    data.forge(1, kDataPacket, kAbsolute, sequence, single, 1, 0, {'b', 'a', 'd'}).clock(199);
  s["forged_data_outside_the_cycle"] = data.bytes();
}

// The index grown by runs until inner nodes split, and emptied; the wheel ticked at other
// sub-millisecond parts than its own, at the ends of level-0 turns and level boundaries.
void timerWheel(Seeds& seeds) {
  using namespace timerscript;
  auto& s = seeds["timer_wheel"];
  ScriptWriter mixed(kIndex);
  for (std::uint64_t v : {7u, 300u, 2u}) mixed.insert(kSmall, v).insert(kShort, v * 199).insert(kTop, v);
  mixed.insert(kEngine, 0x0102 << 8 | 2).insert(kWide, 0x8000000000000001).insert(kSmall, 7);
  mixed.find(kSmall, 7).find(kShort, 1).erase(kTop, 300).erase(kSmall, 9).walk().erase(kSmall, 7).walk();
  s["index_mixed_keys"] = mixed.bytes();
  ScriptWriter splits(kIndex);
  splits.insertRun(kShort, 0, 1, 2560).walk().eraseRun(kShort, 0, 2, 2560);
  splits.insertRun(kWide, 0x0000000100010000, 33, 2048);
  splits.eraseRun(kShort, 5, 7, 1024).walk().clear().insertRun(kTop, 9, 1, 200).walk();
  s["index_inner_splits"] = splits.bytes();

  // Ticks to absolute clock readings, as clock steps.
  struct Ticks {
    ScriptWriter& w;
    std::int64_t reading;
    void to(std::int64_t target) {
      std::int64_t delta = target - reading;
      reading = target;
      if (delta < 0) {
        w.tick(kBack, static_cast<std::uint32_t>(-delta / 16));
        return;
      }
      if (delta / 1000000 > 255) {
        w.tick(kManyMs, static_cast<std::uint32_t>(delta / 1000000));
        delta %= 1000000;
      }
      w.tick(kFewMs, static_cast<std::uint32_t>(delta / 1000000), static_cast<std::uint16_t>(delta % 1000000 / 16));
    }
  };
  constexpr std::int64_t kStartMs = 5000000;  // 64 ms past a level-0 turn
  constexpr std::int64_t kStart = kStartMs * 1000000 + 180000;

  // A 447 ms one-shot due in the last millisecond of a turn, a 256 ms periodic and their
  // neighbours; a tick every millisecond, alternately 0.048 and 0.6 ms past it.
  ScriptWriter turn(kWheel);
  turn.start(kStartMs, 180000, 1);
  turn.set(1, true, kByteMs, 191).set(2, true, kShortMs, 447).set(3, true, kBoundary, 2).set(4, false, kBoundary, 2);
  turn.set(5, false, kBoundary, 1).set(6, false, kBoundary, 3).set(7, true, kZero, 0);
  Ticks turnTicks{turn, kStart};
  for (std::int64_t ms = 1; ms <= 720; ++ms) turnTicks.to((kStartMs + ms) * 1000000 + (ms % 2 ? 600000 : 48000));
  turn.kill(4).kill(5).kill(6);
  s["wheel_turn_ends"] = turn.bytes();

  // Timers at every level boundary, 2 s before a level-3 boundary; the engine's 10 ms
  // tick, then ticks about a second apart and a stall to the end of the clock's span.
  ScriptWriter levels(kWheel);
  levels.start((5 << 20) - 2000, 180000, 10);
  for (std::uint8_t b = 0; b < std::size(kBoundaries); ++b) {
    levels.setRun(static_cast<std::uint8_t>(b * 8), 8, kBoundary, b, 1, true);
  }
  for (int i = 0; i < 300; ++i) levels.tick(kEngineTick, static_cast<std::uint8_t>(i * 37));
  for (int i = 0; i < 250; ++i) levels.tick(kManyMs, 997 + i % 5).tick(kFraction, static_cast<std::uint16_t>(i * 1511));
  levels.tick(kStall, 0xFFFF);
  s["wheel_level_boundaries"] = levels.bytes();

  // Enough timers for inner nodes in the wheel's index, kills of some, readings that go
  // back, a restart with timers armed.
  ScriptWriter many(kWheel);
  many.start(0x3FFFFF00, 999984, 10);
  many.setRun(0, 2560, kByteMs, 0, 1, true).setRun(std::uint64_t{0x7001} << 32, 512, kShortMs, 256, 3, false);
  many.killRun(0, 1024);
  Ticks manyTicks{many, std::int64_t{0x3FFFFF00} * 1000000 + 999984};
  for (int i = 1; i <= 400; ++i) {
    manyTicks.to(manyTicks.reading + 10 * 1000000 + (i % 3) * 333328);
    if (i % 5 == 0) manyTicks.to(manyTicks.reading - 160000);
  }
  many.killRun(std::uint64_t{0x7001} << 32, 256).restart();
  many.set(9, false, kByteMs, 1).set(9, true, kByteMs, 1).tick(kFewMs, 3, 100);
  s["wheel_many_timers_restart"] = many.bytes();

  // The engine's 10 ms tick coming late by up to ten periods, timers of every level and
  // periodic ones of about a quarter second set at points between the ticks.
  ScriptWriter late(kWheel);
  late.start(kStartMs, 180000, 10);
  for (std::uint32_t i = 0; i < 300; ++i) {
    const std::uint32_t gapMs = i % 4 == 3 ? 102 : i % 4 == 1 ? 37 : 10;
    if (i < 60) {
      late.wait(kFewMs, gapMs * 2 / 3, static_cast<std::uint16_t>(i * 977));
      late.setRun(std::uint64_t{i + 1} << 32, 12, kByteMs, 1, 431, true);
      late.set(std::uint64_t{i + 1} << 32 | 12, false, kShortMs, 250 + i % 16);
      late.tick(kFewMs, gapMs - gapMs * 2 / 3);
    } else {
      late.tick(kFewMs, gapMs, static_cast<std::uint16_t>(i * 977));
    }
  }
  s["wheel_late_ticks"] = late.bytes();
}

void peerToPeer(Seeds& seeds) {
  using namespace duv;
  auto& s = seeds["p2p_message"];
  const std::uint8_t p3[] = {1, 2, 3};
  const std::vector<std::pair<std::string, B>> udp = {
      {"address_request", WriteP2PAddressRequest("10.0.0.1", 1)},
      {"address_answer", WriteP2PAddressAnswer("1.2.3.4", 2)},
      {"peer_syn", WriteP2PPeerMessage(UDP_T_P2P_SYN, "a1", "b1")},
      {"data", WriteP2PData("a1", "b1", p3, 3)},
      {"relay_data", WriteP2PRelayData(1, "a1", "b1", p3, 3)},
      {"relay_keepalive", WriteP2PRelayKeepAlive(1, "a1", "b1")},
      {"relay_request", WriteP2PRelayRequest(1, "a1", "b1", "x", "y")},
      {"relay_connect_rsp", WriteP2PRelayConnectRsp(1, "a1", "b1")},
      {"relay_connect_syn", WriteP2PRelayConnectSyn(1, 2, "a1", "b1")},
      {"relay_connect_ack", WriteP2PRelayConnectAck(1, 2, "a1", "b1")}};
  for (const auto& [name, bytes] : udp) s["udp_" + name] = prefixed({0, 0, 0}, sequence(std::vector<B>{bytes}));
  for (std::uint16_t pdu = TCP_PDU_SYN_REQ; pdu <= TCP_PDU_DATA; ++pdu) {
    s["tcp_pdu_" + std::to_string(pdu)] = prefixed({1, static_cast<std::uint8_t>(pdu), 0},
                                                   sequence(std::vector<B>{WriteP2PTcpBody(pdu, "a1", "b1", p3, 3)}));
  }
}

// The proxy's replies: method choice, login, CONNECT (IPv4, name, IPv6), UDP ASSOCIATE with
// relayed datagrams, BIND's two replies. The first byte picks the request.
void socks5(Seeds& seeds) {
  auto& s = seeds["socks5_reply"];
  const B noAuth = {5, 0}, login = {5, 2}, loginOk = {1, 0};
  const B v4 = {5, 0, 0, 1, 127, 0, 0, 1, 0x1F, 0x90};
  const B name = {5, 0, 0, 3, 9, 'l', 'o', 'c', 'a', 'l', 'h', 'o', 's', 't', 0, 80};
  B v6 = {5, 0, 0, 4};
  v6.resize(4 + 16, 0);
  v6.back() = 1;
  v6.push_back(0);
  v6.push_back(80);
  const B refused = {5, 5, 0, 1, 0, 0, 0, 0, 0, 0};
  const B udpFrom = {0, 0, 0, 1, 10, 0, 0, 2, 0x13, 0x88, 'h', 'i'};
  const B udpName = {0, 0, 0, 3, 4, 'h', 'o', 's', 't', 0, 53, 'x'};
  s["connect_ipv4"] = prefixed({0}, sequence(std::vector<B>{noAuth, v4}));
  s["connect_name_split"] =
      prefixed({0}, sequence(std::vector<B>{noAuth, B(name.begin(), name.begin() + 6), B(name.begin() + 6, name.end())}));
  s["connect_ipv6_login"] = prefixed({1}, sequence(std::vector<B>{login, loginOk, v6}));
  s["connect_refused"] = prefixed({0}, sequence(std::vector<B>{noAuth, refused}));
  s["associate_datagrams"] = prefixed({2}, sequence(std::vector<B>{noAuth, v4, udpFrom, udpName}));
  s["bind_two_replies"] = prefixed({4}, sequence(std::vector<B>{noAuth, v4, v4}));
}

// What a connecting side sends a listener, captured from a whole exchange between two sides.
void pseudoTcp(Seeds& seeds) {
  using namespace duv::pseudotcp_test;
  std::uint32_t now = 1000;
  Side a(0x12345678, &now), b(0x0B0B0B0B, &now);
  Bytes data(5000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>("pseudo tcp "[i % 11]);
  a.source = &data;
  a.tcp.SetAdvisedMtu(1006);
  b.tcp.SetAdvisedMtu(1006);
  std::vector<B> toListener;
  auto exchange = [&](int rounds) {
    for (int round = 0; round < rounds; ++round) {
      while (auto p = a.Take()) {
        toListener.emplace_back(p->begin(), p->end());
        Hand(b, *p);
      }
      while (auto p = b.Take()) Hand(a, *p);
      now += 20;
      a.tcp.NotifyTimer(now);
      b.tcp.NotifyTimer(now);
    }
  };
  a.tcp.Connect();
  exchange(40);
  a.tcp.Close(false);
  exchange(5);
  seeds["pseudotcp_segment"]["connect_transfer_close"] = sequence(toListener);
  seeds["pseudotcp_segment"]["first_connect"] = sequence(std::vector<B>{toListener.front()});
}

// Pictures after the four scan-area bytes (the whole picture).
void pictures(Seeds& seeds) {
  auto& s = seeds["picture"];
  const B wholeArea = {42, 42, 170, 170};
  auto gradient = [](int w, int h, platform::PixelFormat format) {
    platform::Image image(w, h, format);
    for (std::size_t i = 0; i < image.data().size(); ++i) image.data()[i] = static_cast<std::uint8_t>(i * 7);
    return image;
  };
  s["png_gray"] = prefixed(wholeArea, platform::png::encode(gradient(9, 5, platform::PixelFormat::Gray8)));
  s["png_gray_alpha"] = prefixed(wholeArea, platform::png::encode(gradient(4, 4, platform::PixelFormat::GrayAlpha8)));
  s["png_rgb"] = prefixed(wholeArea, platform::png::encode(gradient(6, 3, platform::PixelFormat::RGB8)));
  s["jpeg_rgb"] = prefixed(wholeArea, platform::jpeg::encode(gradient(16, 16, platform::PixelFormat::RGB8), 0.8));
  if (auto qr = platform::QRCodeWriter::encode("SN:TB0123456789;KEY:abc", platform::QRCodeWriter::Level::M, 2, 120)) {
    s["png_qr_code"] = prefixed(wholeArea, platform::png::encode(*qr));
    // The code's upper half only: the reader must find nothing there, not fail.
    s["png_qr_code_top_area"] = prefixed({42, 42, 170, 85}, platform::png::encode(*qr));
  }
}

// A reply after the byte that picks the service's operation (its place in the target's list).
void restReplies(Seeds& seeds) {
  auto& s = seeds["rest_services"];
  auto reply = [](int op, const std::string& body) { return prefixed({static_cast<std::uint8_t>(op)}, text(body)); };
  const std::string user =
      R"({"userId":7,"selfName":"ann","userStatus":1,"password":"pw","pcode1":"111111","pcode2":"222222",)"
      R"("mobile":"13800000000","email":"ann@tvbox.cn","countryCode":"86"})";
  const std::string meeting =
      R"({"conferenceId":"555","conferenceTitle":"Weekly","startTime":"2026-12-14 10:00:00",)"
      R"("endTime":"2026-12-14 11:00:00","length":60,"hostName":"ann","creatorAccount":"ann@tvbox.cn",)"
      R"("pcode1":"111111","pcode2":"222222","attendeeList":[{"userId":1001,"userName":"bo"}]})";
  s["sign_in"] = reply(0, R"({"status":0,"result":)" + user + "}");
  s["sign_in_disabled"] = reply(0, R"({"status":50404})");
  s["sign_in_status_text"] = reply(1, R"({"status":"0","result":)" + user + "}");
  s["register_known"] = reply(2, R"({"status":52009})");
  s["sms_sign_in"] = reply(3, R"({"status":0,"result":)" + user + "}");
  s["reset_by_mail_unknown"] = reply(5, R"({"status":52006})");
  s["new_password_sign_in"] = reply(8, R"({"status":0,"result":)" + user + "}");
  s["name_changed"] = reply(10, R"({"status":0,"result":"ok"})");
  s["mobile_exists"] = reply(12, R"({"status":0,"result":{"result":"mobileExist"}})");
  s["code_confirmed"] = reply(13, R"({"status":0,"result":{"status":1}})");
  s["meeting_details"] = reply(16, R"({"status":0,"result":)" + meeting + "}");
  s["meeting_history"] = reply(17, R"({"status":0,"result":[)" + meeting + "]}");
  s["schedule_days"] = reply(18, R"({"status":0,"result":{"list":{"2026-12-14":[)" + meeting + "]}}}");
  s["directory_unit"] = reply(
      19, R"({"status":0,"result":{"nodes":{"nodes":[{"name":"R&D","node_id":"12","number":3}],)"
          R"("contacts":[{"name":"bo","mobile":"13800000001","email":"bo@tvbox.cn"}]}}})");
  s["directory_search"] = reply(20, R"({"status":"0","result":{"contacts":[{"name":"bo","user_id":"1001"}]}})");
  s["has_directory"] = reply(21, R"({"status":0,"result":{"nodes":{"nodes":[{"name":"R&D","node_id":"12"}]}}})");
  s["arranged"] = reply(22, R"({"status":0,"result":{"conferenceId":555}})");
  s["edit_conflict"] = reply(23, R"({"status":50807})");
  s["cancel_status_float"] = reply(24, R"({"status":50902.0})");
  s["conference_link"] = reply(25, R"({"status":0,"result":"https://meet.tvbox.cn/j/555"})");
  s["not_json"] = reply(0, "<html>502</html>");
}

// Replies and files nested 30,000 deep (60 KB), past the bound of JSON read from outside: a
// reply of this shape once exhausted the stack of what walked it after the parse.
void deepTexts(Seeds& seeds) {
  const std::string lists = duvtest::nestedJson(30000, duvtest::Nesting::Arrays);
  const std::string history = R"({"status":0,"result":)" + lists + "}";
  seeds["rest_reply"]["nested_30000"] = text(history);
  seeds["rest_services"]["meeting_history_nested_30000"] = prefixed({17}, text(history));
  const std::string header = "content-type: application/json\n";
  seeds["http_reply"]["json_nested_30000"] =
      prefixed({200, 0, static_cast<std::uint8_t>(header.size()), 0}, text(header + history));
  // The push service, user "7", then one reply of status 200 (index 0) holding the channel.
  const std::string channel = R"(cb({"sub_url":"https://m.example/sub","cname":"7","token":"t","x":)" + lists + "})";
  seeds["app_replies"]["push_nested_30000"] =
      prefixed({1}, sequence(std::vector<B>{text("7"), prefixed({0}, text(channel))}));
  seeds["address_book"]["nested_30000"] = text(R"({"people":[{"firstName":"a","x":)" + lists + "}]}");
}

Seeds allSeeds() {
  Seeds seeds;
  relayDatagrams(seeds);
  framedUnits(seeds);
  propertyLists(seeds);
  reliableUdp(seeds);
  sgrudpConnections(seeds);
  timerWheel(seeds);
  peerToPeer(seeds);
  socks5(seeds);
  pseudoTcp(seeds);
  pictures(seeds);
  restReplies(seeds);
  deepTexts(seeds);
  return seeds;
}

bool readFile(const std::filesystem::path& path, B* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const bool check = argc == 3 && std::string(argv[1]) == "--check";
  if (argc != 2 && !check) {
    std::fprintf(stderr, "usage: %s [--check] <corpus folder>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path root = argv[argc - 1];
  int stale = 0;
  for (const auto& [target, named] : allSeeds()) {
    for (const auto& [name, bytes] : named) {
      const auto path = root / target / name;
      if (check) {
        B kept;
        if (!readFile(path, &kept) || kept != bytes) {
          std::printf("stale: %s/%s\n", target.c_str(), name.c_str());
          ++stale;
        }
        continue;
      }
      std::filesystem::create_directories(path.parent_path());
      std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                  static_cast<std::streamsize>(bytes.size()));
    }
  }
  if (stale) {
    std::printf("%d seeds differ from what their builders make now; write them anew with %s %s\n", stale, argv[0],
                root.c_str());
    return 1;
  }
  return 0;
}
