// Cost of turning a box command text into relay datagrams and back, beside a plain
// codec doing the same work by hand with memcpy and zlib: the text behind a compact
// length, compressed at level 9 only when that form exceeds 512 bytes (and kept
// compressed only when smaller), cut into datagrams of at most 512 payload bytes, each
// the same bytes on both sides (header with checksum, routing pair, inner type, flags,
// sequence, the two identities, total, payload and chunk lengths; the plain side's
// datagrams are checked equal to ours before it is timed). The way back reads the box's
// datagrams: each field checked against the bytes left, the identities copied out,
// the chunks joined and inflated when the flag says so. At 2 attendees the text stays
// short and neither side compresses; at 50 both do. A command of several datagrams that
// does not compress (bytes no deflate can shorten) is read back by both sides with no
// zlib in it: the fields, the checks and the joining alone.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string_view>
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

// A text that travels uncompressed in `datagrams` datagrams: random bytes, the same every
// run, which deflate makes longer, not shorter.
std::string IncompressibleText(std::int64_t datagrams) {
  std::mt19937 random(11);
  std::string text(static_cast<std::size_t>(datagrams) * tvboxremote::kMaxChunkSize - 300, '\0');
  for (char& c : text) c = static_cast<char>(random());
  return text;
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

void ReadOurs(benchmark::State& state, const std::string& text) {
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

void BM_FragmentsToCommand(benchmark::State& state) {
  ReadOurs(state, AttendeeListText(static_cast<int>(state.range(0))));
}

void BM_IncompressibleFragmentsToCommand(benchmark::State& state) {
  ReadOurs(state, IncompressibleText(state.range(0)));
}

// The plain codec: the same bytes on the wire, written and read by hand with memcpy
// and zlib, each compact length in its 1- to 5-byte form.
constexpr std::size_t kChunk = 512;
constexpr std::uint32_t kFirst = 1, kLast = 4, kCompressed = 8;
constexpr std::uint32_t kRouted = 116, kCommand = 106;
constexpr std::uint32_t kMaxText = 1u << 20;

std::uint8_t* PutLength(std::uint8_t* p, std::uint32_t v) {
  if (v < 0x80) {
    *p++ = static_cast<std::uint8_t>(v);
  } else if (v < 0x4000) {
    *p++ = static_cast<std::uint8_t>(0x80 | (v >> 8));
    *p++ = static_cast<std::uint8_t>(v);
  } else if (v < 0x200000) {
    *p++ = static_cast<std::uint8_t>(0xC0 | (v >> 16));
    *p++ = static_cast<std::uint8_t>(v >> 8);
    *p++ = static_cast<std::uint8_t>(v);
  } else if (v < 0x10000000) {
    *p++ = static_cast<std::uint8_t>(0xE0 | (v >> 24));
    *p++ = static_cast<std::uint8_t>(v >> 16);
    *p++ = static_cast<std::uint8_t>(v >> 8);
    *p++ = static_cast<std::uint8_t>(v);
  } else {
    *p++ = 0xF0;
    for (int shift = 24; shift >= 0; shift -= 8) *p++ = static_cast<std::uint8_t>(v >> shift);
  }
  return p;
}
std::uint8_t* PutU32(std::uint8_t* p, std::uint32_t v) {
  std::memcpy(p, &v, 4);
  return p + 4;
}
std::uint8_t* PutText(std::uint8_t* p, std::string_view text) {
  p = PutLength(p, static_cast<std::uint32_t>(text.size()));
  std::memcpy(p, text.data(), text.size());
  return p + text.size();
}

// Reads over [p, end): false when a field runs past the end.
struct Reader {
  const std::uint8_t* p;
  const std::uint8_t* end;
  bool U32(std::uint32_t* v) {
    if (end - p < 4) return false;
    std::memcpy(v, p, 4);
    p += 4;
    return true;
  }
  bool Length(std::uint32_t* v) {
    if (p == end || *p > 0xF0) return false;
    const std::uint8_t first = *p++;
    const int extra = first < 0x80 ? 0 : first < 0xC0 ? 1 : first < 0xE0 ? 2 : first < 0xF0 ? 3 : 4;
    if (end - p < extra) return false;
    std::uint32_t value = extra == 4 ? 0 : first & (0x7Fu >> extra);
    for (int i = 0; i < extra; ++i) value = (value << 8) | *p++;
    *v = value;
    return true;
  }
  bool Text(std::string* text) {
    std::uint32_t n = 0;
    if (!Length(&n) || static_cast<std::uint32_t>(end - p) < n) return false;
    text->assign(reinterpret_cast<const char*>(p), n);
    p += n;
    return true;
  }
};

std::vector<std::vector<std::uint8_t>> PlainEncode(const std::string& text, std::uint32_t* seq) {
  std::vector<std::uint8_t> encoded(5 + text.size());
  encoded.resize(static_cast<std::size_t>(PutText(encoded.data(), text) - encoded.data()));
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
  const std::string_view local = "l", box = "b";
  std::vector<std::vector<std::uint8_t>> datagrams;
  for (std::size_t at = 0; at < encoded.size(); at += kChunk) {
    const std::size_t chunk = std::min(kChunk, encoded.size() - at);
    const std::uint32_t flags = (at == 0 ? kFirst : 0) | (at + chunk == encoded.size() ? kLast : 0) |
                                (compressed ? kCompressed : 0);
    std::vector<std::uint8_t> d(8 + 2 * (5 + local.size() + box.size()) + 28 + chunk);
    std::uint8_t* p = d.data() + 8;
    p = PutText(PutText(p, local), box);
    p = PutU32(PutU32(PutU32(p, kCommand), flags), ++*seq);
    p = PutText(PutText(p, local), box);
    p = PutU32(PutU32(PutU32(p, total), static_cast<std::uint32_t>(encoded.size())),
               static_cast<std::uint32_t>(chunk));
    std::memcpy(p, encoded.data() + at, chunk);
    d.resize(static_cast<std::size_t>(p - d.data()) + chunk);
    // The header: type and body length big-endian, then the ones' complement sum.
    const std::size_t body = d.size() - 8;
    const std::uint8_t head[6] = {0, 0, 0, kRouted, static_cast<std::uint8_t>(body >> 8),
                                  static_cast<std::uint8_t>(body)};
    std::memcpy(d.data(), head, 6);
    std::uint32_t sum = 0;
    for (int i = 0; i < 6; i += 2) sum += head[i] | (std::uint32_t{head[i + 1]} << 8);
    sum = (sum & 0xFFFF) + (sum >> 16);
    sum += sum >> 16;
    const auto checksum = static_cast<std::uint16_t>(~sum);
    d[6] = static_cast<std::uint8_t>(checksum);
    d[7] = static_cast<std::uint8_t>(checksum >> 8);
    datagrams.push_back(std::move(d));
  }
  return datagrams;
}

// The box's datagrams: type, flags, sequence, both identities, the three lengths and
// the chunk; each checked against the bytes left, the identities kept as ours keeps them.
bool PlainDecode(const std::vector<std::vector<std::uint8_t>>& datagrams, std::string* out) {
  std::vector<std::uint8_t> joined;
  std::uint32_t flags = 0, total = 0, payload = 0;
  std::string box, local;
  for (const auto& d : datagrams) {
    Reader r{d.data(), d.data() + d.size()};
    std::uint32_t type = 0, seq = 0, chunk = 0;
    if (!r.U32(&type) || type != kCommand || !r.U32(&flags) || !r.U32(&seq) || !r.Text(&box) ||
        !r.Text(&local) || !r.U32(&total) || !r.U32(&payload) || !r.U32(&chunk))
      return false;
    if (chunk == 0 || chunk != static_cast<std::uint32_t>(r.end - r.p) || total == 0 || total > kMaxText ||
        payload == 0 || payload > kMaxText || chunk > payload)
      return false;
    if (flags & kFirst) joined.reserve(payload);
    if (chunk > payload - joined.size()) return false;
    joined.insert(joined.end(), r.p, r.end);
  }
  if (!(flags & kLast) || joined.size() != payload) return false;
  if (flags & kCompressed) {
    std::vector<std::uint8_t> inflated(total);
    uLongf inflated_len = inflated.size();
    if (uncompress(inflated.data(), &inflated_len, joined.data(), joined.size()) != Z_OK ||
        inflated_len != total)
      return false;
    joined = std::move(inflated);
  }
  Reader r{joined.data(), joined.data() + joined.size()};
  return r.Text(out);
}

// Whether both codecs cut `text` into the same datagrams.
bool SameDatagrams(const std::string& text) {
  std::uint32_t ours_seq = 0, plain_seq = 0;
  const auto ours = tvboxremote::BuildCommandFragments("l", "b", text, &ours_seq);
  const auto plain = PlainEncode(text, &plain_seq);
  return ours.size() == plain.size() &&
         std::equal(ours.begin(), ours.end(), plain.begin(),
                    [](const auto& a, const auto& b) { return std::equal(a.begin(), a.end(), b.begin(), b.end()); });
}

void BM_PlainZlibToFragments(benchmark::State& state) {
  const std::string text = AttendeeListText(static_cast<int>(state.range(0)));
  if (!SameDatagrams(text)) return state.SkipWithError("the plain codec's datagrams differ from ours");
  for (auto _ : state) {
    std::uint32_t seq = 0;
    benchmark::DoNotOptimize(PlainEncode(text, &seq));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void ReadPlain(benchmark::State& state, const std::string& text) {
  if (!SameDatagrams(text)) return state.SkipWithError("the plain codec's datagrams differ from ours");
  std::uint32_t seq = 0;
  const auto datagrams = AsBoxFragments(PlainEncode(text, &seq));
  for (auto _ : state) {
    std::string out;
    if (!PlainDecode(datagrams, &out) || out.size() != text.size()) state.SkipWithError("plain round trip lost the text");
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_PlainZlibFragmentsToCommand(benchmark::State& state) {
  ReadPlain(state, AttendeeListText(static_cast<int>(state.range(0))));
}

// Also checks that the text does travel uncompressed in the datagrams the row names.
void BM_PlainIncompressibleFragmentsToCommand(benchmark::State& state) {
  const std::string text = IncompressibleText(state.range(0));
  std::uint32_t seq = 0;
  const auto datagrams = PlainEncode(text, &seq);
  const bool compressed = std::any_of(datagrams.begin(), datagrams.end(), [](const auto& d) {
    std::uint32_t flags = 0;
    std::memcpy(&flags, d.data() + 8 + 4 + 4, sizeof flags);  // header, pair "l" "b", inner type
    return (flags & kCompressed) != 0;
  });
  if (compressed || static_cast<std::int64_t>(datagrams.size()) != state.range(0)) {
    return state.SkipWithError("the text did not travel uncompressed in the datagrams named");
  }
  ReadPlain(state, text);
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
DUV_BENCH_COMPARE("BM_RelayDatagramTruncated", "BM_RelayDatagramAccepted",
                  {"ParseIncoming refusing a relay datagram cut inside the identity",
                   "ParseIncoming reading the whole datagram"});

BENCHMARK(BM_CommandToFragments)->Arg(2)->Arg(50);
BENCHMARK(BM_FragmentsToCommand)->Arg(2)->Arg(50);
BENCHMARK(BM_PlainZlibToFragments)->Arg(2)->Arg(50);
BENCHMARK(BM_PlainZlibFragmentsToCommand)->Arg(2)->Arg(50);
DUV_BENCH_COMPARE("BM_CommandToFragments", "BM_PlainZlibToFragments",
                  {"the command text to relay datagrams through ByteStream (zlib at 50 attendees)",
                   "the same datagram bytes written by hand with memcpy (zlib at 50 attendees)"});
DUV_BENCH_COMPARE("BM_FragmentsToCommand", "BM_PlainZlibFragmentsToCommand",
                  {"the box's datagrams parsed through ByteStream, checked, joined, inflated at 50",
                   "the same datagrams read by hand, checked the same way, joined, inflated at 50"});

BENCHMARK(BM_IncompressibleFragmentsToCommand)->Arg(3)->Arg(8);
BENCHMARK(BM_PlainIncompressibleFragmentsToCommand)->Arg(3)->Arg(8);
DUV_BENCH_COMPARE("BM_IncompressibleFragmentsToCommand", "BM_PlainIncompressibleFragmentsToCommand",
                  {"a command of 3 / 8 datagrams that does not compress, parsed through ByteStream, "
                   "checked, joined",
                   "the same datagrams read by hand, checked the same way, joined"});

}  // namespace

DUV_BENCH_MAIN();
