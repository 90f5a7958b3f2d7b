// Pseudo-TCP segments as a listening connection receives them: each piece is one packet
// (classified as the muxer does, a first connect read as the listener reads it), then
// handed to the connection, whose timer and reader run after it as the owner runs them.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/io/pseudotcp/io_pseudotcp_packet.h"
#include "engine/io/pseudotcp/pseudotcp.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/quiet_logs.h"

namespace {

// Sends nowhere and reads whatever becomes readable.
class Sink : public duv::IPseudoTcpNotify {
 public:
  void OnOpened(duv::PseudoTcp*) override {}
  void OnReadable(duv::PseudoTcp* tcp) override { Drain(tcp); }
  void OnWritable(duv::PseudoTcp*) override {}
  void OnClosed(duv::PseudoTcp*, std::uint32_t) override {}
  WriteResult WritePacket(duv::PseudoTcp*, const char*, std::size_t) override { return WR_SUCCESS; }
  static void Drain(duv::PseudoTcp* tcp) {
    char buffer[4096];
    while (tcp->Recv(buffer, sizeof buffer) > 0) {
    }
  }
};

constexpr std::uint32_t kConversation = 0x0B0B0B0B;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::uint32_t now = 1000;
  Sink sink;
  duv::PseudoTcp tcp(&sink, kConversation, [&now] { return now; });
  for (const auto& piece : fuzzinput::split(data, size, 128)) {
    (void)duv::ClassifyPseudoTcpPacket(piece.data(), piece.size, true);
    (void)duv::ClassifyPseudoTcpPacket(piece.data(), piece.size, false);
    if (const auto first = duv::ParseFirstConnect(piece.data(), piece.size)) {
      tcp.SetPeerConversation(first->conversation);
    }
    // A first connect names no conversation yet; the listener takes it as its own.
    const bool unbound = piece.size >= 8 && duv::PseudoTcpReceiverOf(piece.data()) == 0xFFFFFFFFu;
    tcp.NotifyPacket(reinterpret_cast<const char*>(piece.data()), piece.size, unbound, kConversation);
    now += 50;
    tcp.NotifyTimer(now);
    Sink::Drain(&tcp);
  }
  return 0;
}
