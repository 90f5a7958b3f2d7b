// Compact lengths (4,096 values, mostly 1 byte, some 2 to 5) written and read,
// ours beside protocol buffers' varints of the same values:
// - into a flat buffer: our ByteStream checks the room left before each value, as
//   protocol buffers' CodedOutputStream over an ArrayOutputStream does; their
//   unchecked WriteVarint32ToArray is printed beside both;
// - into a growing buffer: our MemoryStream beside CodedOutputStream over a
//   StringOutputStream;
// - out of a flat buffer: ByteStream beside CodedInputStream, both checking each value.
#include <benchmark/benchmark.h>

#include "bench/common/bench_compare.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/base/duv_bytestream.h"
#include "engine/base/duv_memorystream.h"

#ifdef DUV_BENCH_WITH_PROTOBUF
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#endif

namespace {

constexpr size_t kCount = 4096;

// Mostly 1-byte lengths (field lengths of datagrams), some 2 and 3 bytes, a few larger.
const std::vector<std::uint32_t>& Values() {
  static const std::vector<std::uint32_t> values = [] {
    std::mt19937 random(42);
    std::vector<std::uint32_t> v(kCount);
    for (auto& x : v) {
      const unsigned pick = random() % 100;
      if (pick < 70) {
        x = random() % 0x80;
      } else if (pick < 90) {
        x = 0x80 + random() % (0x4000 - 0x80);
      } else if (pick < 98) {
        x = 0x4000 + random() % (0x200000 - 0x4000);
      } else {
        x = static_cast<std::uint32_t>(random());
      }
    }
    return v;
  }();
  return values;
}

std::vector<std::uint8_t> Encoded() {
  std::vector<std::uint8_t> buffer(kCount * 5);
  duv::ByteStream writer(buffer.data(), buffer.size(), false);
  writer.SetPosition(0);
  for (auto v : Values()) writer.WriteLength(v);
  buffer.resize(writer.Tell());
  return buffer;
}

void BM_ByteStreamWriteLength(benchmark::State& state) {
  std::vector<std::uint8_t> buffer(kCount * 5);
  size_t bytes = 0;
  for (auto _ : state) {
    duv::ByteStream writer(buffer.data(), buffer.size(), false);
    writer.SetPosition(0);
    for (auto v : Values()) writer.WriteLength(v);
    bytes += writer.Tell();
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetItemsProcessed(state.iterations() * kCount);
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_ByteStreamWriteLength);

void BM_MemoryStreamWriteLength(benchmark::State& state) {
  size_t bytes = 0;
  for (auto _ : state) {
    duv::MemoryStream writer;
    for (auto v : Values()) writer.WriteLength(v);
    bytes += writer.Size();
    benchmark::DoNotOptimize(writer.GetBuffer());
  }
  state.SetItemsProcessed(state.iterations() * kCount);
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_MemoryStreamWriteLength);

void BM_ByteStreamReadLength(benchmark::State& state) {
  const std::vector<std::uint8_t> encoded = Encoded();
  for (auto _ : state) {
    duv::ByteStream reader(encoded.data(), encoded.size());
    std::uint32_t sum = 0;
    for (size_t i = 0; i < kCount; ++i) sum += reader.ReadLength();
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kCount);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * encoded.size()));
}
BENCHMARK(BM_ByteStreamReadLength);

#ifdef DUV_BENCH_WITH_PROTOBUF
void BM_ProtobufWriteVarint32(benchmark::State& state) {
  std::vector<std::uint8_t> buffer(kCount * 5);
  size_t bytes = 0;
  for (auto _ : state) {
    std::uint8_t* out = buffer.data();
    for (auto v : Values()) {
      out = google::protobuf::io::CodedOutputStream::WriteVarint32ToArray(v, out);
    }
    bytes += static_cast<size_t>(out - buffer.data());
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetItemsProcessed(state.iterations() * kCount);
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_ProtobufWriteVarint32);

// The checked writer: CodedOutputStream over the same flat buffer, which checks the
// room left before each value as our ByteStream does.
void BM_ProtobufCodedWriteVarint32(benchmark::State& state) {
  std::vector<std::uint8_t> buffer(kCount * 5);
  size_t bytes = 0;
  for (auto _ : state) {
    google::protobuf::io::ArrayOutputStream sink(buffer.data(), static_cast<int>(buffer.size()));
    google::protobuf::io::CodedOutputStream writer(&sink);
    for (auto v : Values()) writer.WriteVarint32(v);
    writer.Trim();
    bytes += static_cast<size_t>(writer.ByteCount());
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetItemsProcessed(state.iterations() * kCount);
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_ProtobufCodedWriteVarint32);

// Into a buffer that grows as it is written, as our memory stream does.
void BM_ProtobufWriteVarint32Growing(benchmark::State& state) {
  size_t bytes = 0;
  for (auto _ : state) {
    std::string out;
    {
      google::protobuf::io::StringOutputStream sink(&out);
      google::protobuf::io::CodedOutputStream writer(&sink);
      for (auto v : Values()) writer.WriteVarint32(v);
    }
    bytes += out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kCount);
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_ProtobufWriteVarint32Growing);

void BM_ProtobufReadVarint32(benchmark::State& state) {
  std::vector<std::uint8_t> encoded(kCount * 5);
  std::uint8_t* out = encoded.data();
  for (auto v : Values()) out = google::protobuf::io::CodedOutputStream::WriteVarint32ToArray(v, out);
  encoded.resize(static_cast<size_t>(out - encoded.data()));
  for (auto _ : state) {
    google::protobuf::io::CodedInputStream reader(encoded.data(), static_cast<int>(encoded.size()));
    std::uint32_t sum = 0;
    for (size_t i = 0; i < kCount; ++i) {
      std::uint32_t v = 0;
      if (!reader.ReadVarint32(&v)) state.SkipWithError("varint decode failed");
      sum += v;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kCount);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * encoded.size()));
}
BENCHMARK(BM_ProtobufReadVarint32);
#endif

// Both sides code the same values (their 1- to 3-byte forms cover the same ranges)
// into or out of a flat buffer.
DUV_BENCH_COMPARE("BM_ByteStreamWriteLength", "BM_ProtobufCodedWriteVarint32",
                  {"ByteStream::WriteLength into a flat buffer, room checked per value",
                   "CodedOutputStream::WriteVarint32 over an ArrayOutputStream, room checked per value"});
DUV_BENCH_COMPARE("BM_ByteStreamWriteLength", "BM_ProtobufWriteVarint32",
                  {"ByteStream::WriteLength into a flat buffer, room checked per value",
                   "WriteVarint32ToArray into a flat buffer, no check at all"});
DUV_BENCH_COMPARE("BM_MemoryStreamWriteLength", "BM_ProtobufWriteVarint32Growing",
                  {"MemoryStream::WriteLength into a buffer that grows from empty",
                   "CodedOutputStream::WriteVarint32 over a StringOutputStream growing from empty"});
DUV_BENCH_COMPARE("BM_ByteStreamReadLength", "BM_ProtobufReadVarint32",
                  {"ByteStream::ReadLength out of a flat buffer, each value checked",
                   "CodedInputStream::ReadVarint32 out of a flat buffer, each value checked"});

}  // namespace

DUV_BENCH_MAIN();
