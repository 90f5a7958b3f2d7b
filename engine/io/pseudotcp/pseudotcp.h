#ifndef ENGINE_IO_PSEUDOTCP_PSEUDOTCP_H_
#define ENGINE_IO_PSEUDOTCP_PSEUDOTCP_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <optional>
#include <vector>

#include "engine/base/duv_fifobuffer.h"

namespace duv {

class PseudoTcp;

// What the owner of a PseudoTcp provides. Every call comes synchronously from inside
// a PseudoTcp call; the owner may call Send and Recv again from OnReadable/OnWritable,
// but must not destroy the PseudoTcp from inside a notification.
class IPseudoTcpNotify {
 public:
  enum WriteResult { WR_SUCCESS = 0, WR_TOO_LARGE = 1, WR_FAIL = 2 };

  virtual void OnOpened(PseudoTcp* tcp) = 0;
  virtual void OnReadable(PseudoTcp* tcp) = 0;
  virtual void OnWritable(PseudoTcp* tcp) = 0;
  virtual void OnClosed(PseudoTcp* tcp, std::uint32_t error) = 0;
  // Sends one packet; the bytes are valid only during the call.
  virtual WriteResult WritePacket(PseudoTcp* tcp, const char* buffer, std::size_t len) = 0;
  virtual ~IPseudoTcpNotify() = default;
};

// A TCP-like reliable, ordered byte stream over an unreliable datagram carrier; one
// instance is one connection. No socket, thread, timer or lock of its own: the owner
// hands it every received packet (NotifyPacket), calls NotifyTimer after the delay
// GetClockDelay gives, and serialises all calls. Times are milliseconds cut to 32
// bits, compared only through TimeDiff; the calls without a `now` argument read the
// clock given at construction.
class PseudoTcp {
 public:
  enum TcpState {
    TCP_LISTEN = 0,
    TCP_SYN_SENT = 1,
    TCP_SYN_RECEIVED = 2,
    TCP_ESTABLISHED = 3,
    TCP_CLOSED = 4,
  };
  enum Shutdown { SD_NONE = 0, SD_GRACEFUL = 1, SD_FORCEFUL = 2 };

  // Error numbers handed to OnClosed.
  static constexpr std::uint32_t kErrorAborted = 53;
  static constexpr std::uint32_t kErrorReset = 54;

  static constexpr std::uint32_t kHeaderSize = 24;
  static constexpr std::uint32_t kMaxPacket = 65535;
  static constexpr std::uint32_t kRecvBufferSize = 61440;
  static constexpr std::uint32_t kSendBufferSize = 92160;
  static constexpr std::uint32_t kPacketOverhead = 116;
  static constexpr std::uint32_t kConnectMessageSize = 11;
  static constexpr std::uint32_t kResetCount = 4;

  static constexpr std::uint8_t kFlagControl = 0x02;
  static constexpr std::uint8_t kFlagReset = 0x04;

  using Clock = std::function<std::uint32_t()>;

  // `clock` defaults to the monotonic millisecond clock cut to 32 bits.
  PseudoTcp(IPseudoTcpNotify* notify, std::uint32_t conversation, Clock clock = {});
  PseudoTcp(const PseudoTcp&) = delete;
  PseudoTcp& operator=(const PseudoTcp&) = delete;
  virtual ~PseudoTcp();

  // 0, or -1 outside TCP_LISTEN.
  int Connect();
  // Bytes read, or -1 when not established or nothing is readable (OnReadable follows).
  int Recv(char* buffer, std::size_t len);
  // Bytes taken (maybe fewer than len), or -1 when not established or the send buffer
  // is full (OnWritable follows).
  int Send(const char* buffer, std::size_t len);
  void Close(bool force);

  // True when the segment was accepted. With `override_conversation` the given number
  // replaces the header's (a first connect message still names 0xFFFFFFFF).
  bool NotifyPacket(const char* buffer, std::size_t len, bool override_conversation = false,
                    std::uint32_t conversation = 0);
  void NotifyTimer(std::uint32_t now);
  // False when no clock is needed; else the delay in ms until NotifyTimer (may be 0 or
  // negative when overdue).
  bool GetClockDelay(std::uint32_t now, std::int32_t* delay);
  // False (and nothing changes) for sizes that leave no room for data or exceed a packet.
  bool SetAdvisedMtu(std::uint32_t size);

  // Set by the owning socket: the bound port carried in the connect message, and the
  // peer's conversation when a listener has taken a connect message itself.
  void SetLocalPort(std::uint16_t port) { local_port_ = port; }
  void SetPeerConversation(std::uint32_t conversation) { peer_conversation_ = conversation; }

  TcpState state() const { return state_; }
  Shutdown shutdown() const { return shutdown_; }
  std::uint32_t conversation() const { return conversation_; }
  std::uint32_t peer_conversation() const { return peer_conversation_; }
  std::uint32_t mss() const { return mss_; }
  std::uint32_t mtu_level() const { return mtu_level_; }
  std::uint32_t cwnd() const { return cwnd_; }
  std::uint32_t ssthresh() const { return ssthresh_; }
  std::uint32_t srtt() const { return srtt_; }
  std::uint32_t rtt_var() const { return rtt_var_; }
  std::uint32_t rto() const { return rto_; }
  std::uint32_t snd_una() const { return snd_una_; }
  std::uint32_t snd_nxt() const { return snd_nxt_; }
  std::uint32_t snd_wnd() const { return snd_wnd_; }
  std::uint32_t rcv_nxt() const { return rcv_nxt_; }
  std::uint32_t rcv_wnd() const { return rcv_wnd_; }
  std::uint32_t send_window_shift() const { return send_window_shift_; }
  std::uint32_t dup_acks() const { return dup_acks_; }
  std::size_t send_buffered() const;
  std::size_t recv_buffered() const;

  struct SegmentView {
    std::uint32_t seq;
    std::uint32_t len;
    std::uint32_t send_count;
    bool control;
  };
  struct RangeView {
    std::uint32_t seq;
    std::uint32_t len;
  };
  std::vector<SegmentView> send_segments() const;
  std::vector<RangeView> recv_ranges() const;

  // Test hook: the first sequence number this side sends and the one it expects.
  // Only in TCP_LISTEN before anything was sent.
  void SetInitialSequencesForTesting(std::uint32_t send, std::uint32_t receive);

 private:
  struct Segment {
    std::uint32_t conv = 0;
    std::uint32_t seq = 0;
    std::uint32_t ack = 0;
    std::uint8_t flags = 0;
    std::uint16_t wnd = 0;
    std::uint32_t tsval = 0;
    std::uint32_t tsecr = 0;
    const char* data = nullptr;
    std::uint32_t len = 0;
  };
  struct SendSegment {
    std::uint32_t seq;
    std::uint32_t len;
    std::uint32_t xmit;
    bool ctrl;
  };
  using SegmentList = std::list<SendSegment>;

  std::uint32_t Now() const { return clock_(); }
  bool Process(Segment& seg, std::uint32_t now);
  void ProcessAck(const Segment& seg, std::uint32_t now, bool* closed);
  void UpdateRecentTimestamp(const Segment& seg);
  std::uint32_t WholeSegmentAck(std::uint32_t ack) const;
  bool OwnConnectAcked() const;
  bool AcksRetransmittedData(std::uint32_t ack) const;
  void SampleRoundTrip(std::uint32_t rtt);
  std::uint32_t ProbeTimeout() const;
  bool ProbeArmed() const;
  bool ProbeDue(std::uint32_t now) const;
  // Resends the first segment; false (and the connection closed) when that fails.
  bool RetransmitFirst(std::uint32_t now);
  void EnterFastRecovery();
  void ReceiveData(Segment& seg, int* mode, bool* new_data);
  void AddRecvRange(std::uint32_t seq, std::uint32_t len);
  std::uint32_t Enqueue(const char* data, std::uint32_t len, bool ctrl);
  void EnqueueConnect();
  IPseudoTcpNotify::WriteResult SendPacket(std::uint32_t seq, std::uint8_t flags,
                                           std::uint32_t offset, std::uint32_t len,
                                           std::uint32_t now);
  bool Transmit(SegmentList::iterator seg, std::uint32_t now);
  void AttemptSend(int mode, std::uint32_t now);
  void ReadOptions(const char* data, std::uint32_t len);
  void ApplyOption(std::uint8_t kind, const char* data, std::uint32_t len);
  void ApplyAdvisedMtu();
  void EnterEstablished();
  void EnterClosed(std::uint32_t error);
  std::uint32_t SendFree() const;
  std::uint32_t RecvFree() const;

  IPseudoTcpNotify* const notify_;
  const Clock clock_;
  Shutdown shutdown_ = SD_NONE;
  TcpState state_ = TCP_LISTEN;
  const std::uint32_t conversation_;
  bool readable_owed_ = true;
  bool writable_owed_ = false;

  std::vector<RangeView> recv_ranges_;  // ascending, merged, all beyond rcv_nxt_
  std::uint32_t rcv_nxt_ = 0;
  std::uint32_t rcv_wnd_ = kRecvBufferSize;
  std::uint32_t last_recv_;
  std::uint8_t recv_window_shift_ = 0;
  FifoBuffer recv_buffer_;

  SegmentList send_segments_;
  std::uint32_t snd_nxt_ = 0;
  std::uint32_t snd_wnd_ = 1;
  std::uint32_t last_send_;
  std::uint32_t snd_una_ = 0;
  std::uint8_t send_window_shift_ = 0;
  FifoBuffer send_buffer_;

  std::uint32_t mss_;
  std::uint32_t mtu_level_ = 0;
  std::uint32_t advised_mtu_ = kMaxPacket;
  // Times are any 32-bit value, 0 included (the clock passes it every 49.7 days), so
  // "not running" and "none pending" are kept apart from them.
  std::optional<std::uint32_t> rto_start_;
  std::uint32_t ts_recent_ = 0;
  bool ts_recent_set_ = false;
  std::uint32_t ts_last_ack_ = 0;
  std::uint32_t rtt_var_ = 0;
  std::uint32_t srtt_ = 0;
  std::uint32_t rto_;
  std::uint32_t ssthresh_ = kRecvBufferSize;
  std::uint32_t cwnd_;
  std::uint32_t dup_acks_ = 0;
  // Loss recovery: after three duplicate acknowledgements or a loss probe (fast), or
  // after a time-out; each partial acknowledgement below `recover_` resends the next
  // hole, and one at or past it ends the recovery.
  enum Recovery { kRecoveryNone, kRecoveryFast, kRecoveryTimeout };
  Recovery recovery_ = kRecoveryNone;
  std::uint32_t recover_ = 0;
  // The loss probe: armed from the last acknowledged step or resend of the first
  // segment, sent at most once per step; meaningful only while rto_start_ runs.
  std::uint32_t probe_start_ = 0;
  bool probe_sent_ = false;
  // In-order segments still to acknowledge at once after a sign of loss.
  std::uint32_t quick_acks_ = 0;
  std::optional<std::uint32_t> ack_time_;  // a delayed acknowledgement owed since then
  const bool use_nagle_ = true;
  const std::uint32_t ack_delay_ = 100;
  const bool offer_window_shift_ = true;
  std::uint16_t local_port_ = 0xFFFF;
  std::uint32_t peer_conversation_ = 0xFFFFFFFF;
  bool peer_connect_seen_ = false;
  std::optional<std::uint32_t> own_connect_end_;  // sequence just past our connect message

  std::vector<char> packet_;  // reused for every packet built
};

}  // namespace duv

#endif  // ENGINE_IO_PSEUDOTCP_PSEUDOTCP_H_
