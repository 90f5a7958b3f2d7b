// Cost of turning a box command text into relay datagrams and back, beside a
// plain zlib round trip of the same text (the part the field's library does).
#include <zlib.h>

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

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

void BM_ZlibRoundTripBaseline(benchmark::State& state) {
  const std::string text = AttendeeListText(static_cast<int>(state.range(0)));
  std::vector<Bytef> packed(compressBound(text.size()));
  std::vector<Bytef> unpacked(text.size());
  for (auto _ : state) {
    uLongf packed_len = packed.size();
    compress2(packed.data(), &packed_len, reinterpret_cast<const Bytef*>(text.data()), text.size(), 9);
    uLongf unpacked_len = unpacked.size();
    uncompress(unpacked.data(), &unpacked_len, packed.data(), packed_len);
    benchmark::DoNotOptimize(unpacked.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK(BM_CommandToFragments)->Arg(2)->Arg(50);
BENCHMARK(BM_FragmentsToCommand)->Arg(2)->Arg(50);
BENCHMARK(BM_ZlibRoundTripBaseline)->Arg(2)->Arg(50);

}  // namespace

BENCHMARK_MAIN();
