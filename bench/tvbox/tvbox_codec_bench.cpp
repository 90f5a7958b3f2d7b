// Cost of turning a box command text into relay datagrams and back, beside a plain
// codec doing the same work with zlib and memcpy: the text behind a length prefix,
// compressed at level 9 only when that form exceeds 512 bytes (and kept compressed
// only when smaller), cut into datagrams of at most 512 payload bytes, each with a
// header of the same fields (type, flags, sequence, the two identities, total,
// payload and chunk lengths); the way back checks each header against the bytes
// left, joins the chunks and inflates when the flag says so. At 2 attendees the text
// stays short and neither side compresses; at 50 both do.
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/common/bench_compare.h"
#include "engine/tvbox/relay_protocol.h"

namespace {

std::string AttendeeListText(int attendees) {
  std::string text = "{\n  \"CommandID\": \"1000\",\n  \"CommandData\": [\n";
  for (int i = 0; i < attendees; ++i) {
    text += "    {\n      \"Index\": \"" + std::to_string(i) + "\",\n      \"UserID\": \"" +
            std::to_string(100000 + i * 37) + "\",\n      \"UserName\": \"attendee " + std::to_string(i) +
            "\",\n      \"AudioStatus\": \"" + std::to_string(i % 7) + "\"\n    },\n";
  }
  return text + "  ]\n}";
}

std::vector<tvboxremote::Bytes> AsBoxFragments(const std::vector<tvboxremote::Bytes>& outgoing) {
  // The box's datagrams carry the same fields without header and routing pair.
  std::vector<tvboxremote::Bytes> incoming;
  for (const auto& d : outgoing) {
    // header 8 + pair "l","b" (2 + 2) + inner type 4
    const std::size_t inner = 8 + 4 + 4;
    tvboxremote::Bytes b = {106, 0, 0, 0};
    b.insert(b.end(), d.begin() + inner, d.end());
    incoming.push_back(std::move(b));
  }
  return incoming;
}

void BM_CommandToFragments(benchmark::State& state) {
  const std::string text = AttendeeListText(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::uint32_t seq = 0;
    benchmark::DoNotOptimize(tvboxremote::BuildCommandFragments("l", "b", text, &seq));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_FragmentsToCommand(benchmark::State& state) {
  const std::string text = AttendeeListText(static_cast<int>(state.range(0)));
  std::uint32_t seq = 0;
  const auto incoming = AsBoxFragments(tvboxremote::BuildCommandFragments("l", "b", text, &seq));
  tvboxremote::CommandReassembler reassembler;
  for (auto _ : state) {
    std::string out;
    for (const auto& d : incoming) {
      tvboxremote::IncomingPacket packet;
      tvboxremote::ParseIncoming(d.data(), d.size(), &packet);
      reassembler.Add(packet, &out);
    }
    if (out.size() != text.size()) state.SkipWithError("round trip lost the text");
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The plain codec.
constexpr std::size_t kChunk = 512;
constexpr std::uint32_t kFirst = 1, kLast = 2, kCompressed = 4;

struct PlainHeader {
  std::uint32_t type, flags, seq;
  char local[2], box[2];
  std::uint32_t total, payload, chunk;
};

std::vector<std::vector<std::uint8_t>> PlainEncode(const std::string& text, std::uint32_t* seq) {
  std::vector<std::uint8_t> encoded(4 + text.size());
  const auto length = static_cast<std::uint32_t>(text.size());
  std::memcpy(encoded.data(), &length, 4);
  std::memcpy(encoded.data() + 4, text.data(), text.size());
  const auto total = static_cast<std::uint32_t>(encoded.size());
  bool compressed = false;
  if (encoded.size() > kChunk) {
    std::vector<std::uint8_t> packed(compressBound(encoded.size()));
    uLongf packed_len = packed.size();
    if (compress2(packed.data(), &packed_len, encoded.data(), encoded.size(), 9) == Z_OK &&
        packed_len < encoded.size()) {
      packed.resize(packed_len);
      encoded = std::move(packed);
      compressed = true;
    }
  }
  std::vector<std::vector<std::uint8_t>> datagrams;
  for (std::size_t at = 0; at < encoded.size(); at += kChunk) {
    const std::size_t chunk = std::min(kChunk, encoded.size() - at);
    PlainHeader h{106, 0, ++*seq, {'l', 0}, {'b', 0}, total, static_cast<std::uint32_t>(encoded.size()),
                  static_cast<std::uint32_t>(chunk)};
    h.flags = (at == 0 ? kFirst : 0) | (at + chunk == encoded.size() ? kLast : 0) | (compressed ? kCompressed : 0);
    std::vector<std::uint8_t> d(sizeof h + chunk);
    std::memcpy(d.data(), &h, sizeof h);
    std::memcpy(d.data() + sizeof h, encoded.data() + at, chunk);
    datagrams.push_back(std::move(d));
  }
  return datagrams;
}

bool PlainDecode(const std::vector<std::vector<std::uint8_t>>& datagrams, std::string* out) {
  std::vector<std::uint8_t> joined;
  PlainHeader h{};
  for (const auto& d : datagrams) {
    if (d.size() < sizeof h) return false;
    std::memcpy(&h, d.data(), sizeof h);
    if (h.chunk != d.size() - sizeof h || h.payload > (1u << 20) || h.total > (1u << 20)) return false;
    if (h.flags & kFirst) joined.reserve(h.payload);
    joined.insert(joined.end(), d.begin() + sizeof h, d.end());
  }
  if (!(h.flags & kLast) || joined.size() != h.payload) return false;
  if (h.flags & kCompressed) {
    std::vector<std::uint8_t> inflated(h.total);
    uLongf inflated_len = inflated.size();
    if (uncompress(inflated.data(), &inflated_len, joined.data(), joined.size()) != Z_OK) return false;
    inflated.resize(inflated_len);
    joined = std::move(inflated);
  }
  std::uint32_t length = 0;
  if (joined.size() < 4) return false;
  std::memcpy(&length, joined.data(), 4);
  if (length != joined.size() - 4) return false;
  out->assign(reinterpret_cast<const char*>(joined.data()) + 4, length);
  return true;
}

void BM_PlainZlibToFragments(benchmark::State& state) {
  const std::string text = AttendeeListText(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::uint32_t seq = 0;
    benchmark::DoNotOptimize(PlainEncode(text, &seq));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_PlainZlibFragmentsToCommand(benchmark::State& state) {
  const std::string text = AttendeeListText(static_cast<int>(state.range(0)));
  std::uint32_t seq = 0;
  const auto datagrams = PlainEncode(text, &seq);
  for (auto _ : state) {
    std::string out;
    if (!PlainDecode(datagrams, &out) || out.size() != text.size()) state.SkipWithError("plain round trip lost the text");
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// A box's command fragment as the phone receives it (the identities of a real link, a
// 300-byte chunk), read whole, and the same datagram cut inside its identities, refused.
// A peer sending truncated datagrams must not cost more than one sending good ones.
tvboxremote::Bytes BoxFragmentDatagram() {
  const std::string local = "6f1c2a9e-0b4d-4e5f-8a7b-9c0d1e2f3a4b";
  const std::string box = "SIMBOX0001";
  const std::string text(300, 'x');
  std::uint32_t seq = 41;
  const auto outgoing = tvboxremote::BuildCommandFragments(box, local, text, &seq);
  // The routed header and pair before the inner message: 8 + (1 + 10) + (1 + 36).
  const std::size_t inner = 8 + 1 + box.size() + 1 + local.size();
  return tvboxremote::Bytes(outgoing.front().begin() + static_cast<std::ptrdiff_t>(inner), outgoing.front().end());
}

void RelayDatagramRead(benchmark::State& state, std::size_t cut, tvboxremote::ParseResult expected) {
  tvboxremote::Bytes datagram = BoxFragmentDatagram();
  if (cut > 0) datagram.resize(cut);
  for (auto _ : state) {
    tvboxremote::IncomingPacket packet;
    const auto result = tvboxremote::ParseIncoming(datagram.data(), datagram.size(), &packet);
    if (result != expected) state.SkipWithError("the datagram was not judged as expected");
    benchmark::DoNotOptimize(packet);
  }
}

void BM_RelayDatagramAccepted(benchmark::State& state) {
  RelayDatagramRead(state, 0, tvboxremote::ParseResult::kOk);
}

// Type, flags, sequence, then the box serial and 20 bytes of the identity's 37.
void BM_RelayDatagramTruncated(benchmark::State& state) {
  RelayDatagramRead(state, 4 + 4 + 4 + 11 + 20, tvboxremote::ParseResult::kMalformed);
}

BENCHMARK(BM_RelayDatagramAccepted);
BENCHMARK(BM_RelayDatagramTruncated);
DUV_BENCH_COMPARE("BM_RelayDatagramTruncated", "BM_RelayDatagramAccepted");

BENCHMARK(BM_CommandToFragments)->Arg(2)->Arg(50);
BENCHMARK(BM_FragmentsToCommand)->Arg(2)->Arg(50);
BENCHMARK(BM_PlainZlibToFragments)->Arg(2)->Arg(50);
BENCHMARK(BM_PlainZlibFragmentsToCommand)->Arg(2)->Arg(50);
DUV_BENCH_COMPARE("BM_CommandToFragments", "BM_PlainZlibToFragments");
DUV_BENCH_COMPARE("BM_FragmentsToCommand", "BM_PlainZlibFragmentsToCommand");

}  // namespace

DUV_BENCH_MAIN();
