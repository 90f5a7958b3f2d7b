/*
 * Turns the controller's messages into datagrams, and the relay's and the box's datagrams back
 * into fields. The builders write a body behind a blank header that Finish fills in last; a
 * command text is first encoded, perhaps compressed, then cut into numbered fragments. Incoming
 * data goes through ParseIncoming, which checks it and leaves a command's chunk pointing into the
 * caller's buffer; CommandReassembler then joins the chunks and decodes the text. The reassembler
 * keeps state between calls, so fragments must reach it in order. The last two functions mask
 * secrets in texts meant for logs.
 */
#include "engine/tvbox/relay_protocol.h"

#include <algorithm>
#include <cstring>

#include "engine/base/duv_bytestream.h"
#include "engine/base/duv_compress.h"
#include "engine/base/duv_logging.h"
#include "engine/base/duv_memorystream.h"

namespace tvboxremote {
namespace {

void WriteText(duv::ByteStream& stream, std::string_view text) { stream.WriteString(text); }

// A growing stream whose buffer is the datagram itself: written once, handed over
// without a copy.
class DatagramStream final : public duv::MemoryStreamBase {
 public:
  explicit DatagramStream(std::size_t capacity) {
    SetDirectAccess(true);
    // The call resolves to this class, whose bytes_ is already constructed, so the base has its
    // buffer before the first write.
    DoReserve(capacity);
  }
  // Cuts the vector from its reserved capacity to the bytes written and moves it out. The base
  // keeps the old pointer, so nothing may be written after this call.
  Bytes Take() {
    bytes_.resize(Size());
    return std::move(bytes_);
  }

 protected:
  bool DoReserve(size_t capacity) override {
    // Resizing keeps the bytes already written but can move the storage, so the base must be
    // pointed at the new address at once.
    bytes_.resize(capacity);
    ReplaceBuffer(bytes_.data(), capacity);
    return true;
  }

 private:
  Bytes bytes_;
};

// Starts an outgoing datagram: room for the header, whose fields are filled by Finish.
// `body_hint` is the body's expected size (the stream grows past it if need be).
class OutgoingDatagram {
 public:
  OutgoingDatagram(std::uint32_t type, std::size_t body_hint) : type_(type), stream_(kHeaderSize + body_hint) {
    const std::uint8_t zeros[kHeaderSize] = {};
    stream_.WriteBytes(zeros, sizeof zeros);
  }
  duv::ByteStream& body() { return stream_; }

  // Works once, as it takes the stream's storage. The body must stay within 65535 bytes, the most
  // the 16-bit length field can express.
  Bytes Finish() {
    Bytes bytes = stream_.Take();
    const std::size_t body_length = bytes.size() - kHeaderSize;
    bytes[0] = static_cast<std::uint8_t>(type_ >> 24);
    bytes[1] = static_cast<std::uint8_t>(type_ >> 16);
    bytes[2] = static_cast<std::uint8_t>(type_ >> 8);
    bytes[3] = static_cast<std::uint8_t>(type_);
    bytes[4] = static_cast<std::uint8_t>(body_length >> 8);
    bytes[5] = static_cast<std::uint8_t>(body_length);
    // Computed after type and length, which it covers, and stored low byte first although those
    // two are high byte first: type 100 with a 30-byte body gives 00 00 00 64 00 1E FF 7D.
    const std::uint16_t checksum = HeaderChecksum(bytes.data());
    bytes[6] = static_cast<std::uint8_t>(checksum);
    bytes[7] = static_cast<std::uint8_t>(checksum >> 8);
    return bytes;
  }

 private:
  std::uint32_t type_;
  DatagramStream stream_;
};

// The expected body of a datagram with the two identities twice, a few fixed fields
// and `extra` bytes more.
std::size_t BodyHint(std::string_view local, std::string_view box, std::size_t extra = 0) {
  // The 48 covers a command fragment's fixed part: six 32-bit fields take 24 bytes and four text
  // lengths of at most 5 bytes take 20. Too low a hint costs only a regrowth.
  return 2 * (local.size() + box.size()) + 48 + extra;
}

// A routed datagram: sender and receiver, then the inner message's type.
class RoutedDatagram : public OutgoingDatagram {
 public:
  // The outer type stays kControllerToTVBox whatever the inner one is. The inner message repeats
  // the identities after its type, so a complete datagram holds them twice.
  RoutedDatagram(std::string_view local, std::string_view box, std::uint32_t inner_type, std::size_t extra = 0)
      : OutgoingDatagram(kControllerToTVBox, BodyHint(local, box, extra)) {
    WriteText(body(), local);
    WriteText(body(), box);
    body().WriteUInt32(inner_type);
  }
};

Bytes BuildRoutedPair(std::string_view local, std::string_view box, std::uint32_t inner_type) {
  RoutedDatagram datagram(local, box, inner_type);
  WriteText(datagram.body(), local);
  WriteText(datagram.body(), box);
  return datagram.Finish();
}

}  // namespace

// Adds bytes 0 to 5 as three words, low byte first, folds the carries and inverts. For 00 00 00 64
// 00 1E the words 0x0000, 0x6400 and 0x1E00 add up to 0x8200, whose inverse is 0x7DFF. Bytes 6 and
// 7 are not read, so they may hold anything.
std::uint16_t HeaderChecksum(const std::uint8_t* header) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < 6; i += 2) {
    sum += static_cast<std::uint32_t>(header[i]) | (static_cast<std::uint32_t>(header[i + 1]) << 8);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  // The first fold can carry again: 0x1FFFF becomes 0x10000, and this adds the 1 back before the
  // cast drops the upper half.
  sum += sum >> 16;
  return static_cast<std::uint16_t>(~sum);
}

Bytes BuildFindRequest(std::string_view local, std::string_view box) {
  OutgoingDatagram datagram(kFindTVBoxRequest, BodyHint(local, box));
  WriteText(datagram.body(), local);
  WriteText(datagram.body(), box);
  datagram.body().WriteUInt8(0);
  return datagram.Finish();
}

Bytes BuildLeave(std::string_view local, std::string_view box) {
  OutgoingDatagram datagram(kLeave, BodyHint(local, box));
  WriteText(datagram.body(), local);
  WriteText(datagram.body(), box);
  return datagram.Finish();
}

Bytes BuildConnect(std::string_view local, std::string_view box, std::uint32_t seq) {
  RoutedDatagram datagram(local, box, kConnectTVBox);
  WriteText(datagram.body(), local);
  WriteText(datagram.body(), box);
  datagram.body().WriteUInt32(seq);
  datagram.body().WriteUInt8(1);
  return datagram.Finish();
}

Bytes BuildDisconnect(std::string_view local, std::string_view box) {
  return BuildRoutedPair(local, box, kDisconnectTVBox);
}

Bytes BuildKeepAlive(std::string_view local, std::string_view box) { return BuildRoutedPair(local, box, kKeepAlive); }

Bytes BuildAck(std::string_view local, std::string_view box, std::uint32_t seq) {
  RoutedDatagram datagram(local, box, kUdpRespond);
  WriteText(datagram.body(), local);
  WriteText(datagram.body(), box);
  datagram.body().WriteUInt32(seq);
  return datagram.Finish();
}

Bytes BuildPanTilt(std::string_view local, std::string_view box, std::uint32_t seq, std::string_view text) {
  RoutedDatagram datagram(local, box, kPanTiltCommand, text.size());
  WriteText(datagram.body(), local);
  WriteText(datagram.body(), box);
  datagram.body().WriteUInt32(seq);
  WriteText(datagram.body(), text);
  return datagram.Finish();
}

// Flags and sequence number stand before the inner identities here, whereas acknowledgements and
// pan-tilt commands put the number after them; ParseBody reads the same two layouts. total_length
// and payload_length describe the whole command, so they repeat in each of its fragments.
Bytes BuildCommandFragment(std::string_view local, std::string_view box, std::uint32_t flags, std::uint32_t seq,
                           std::uint32_t total_length, std::uint32_t payload_length, const std::uint8_t* chunk,
                           std::size_t chunk_length) {
  RoutedDatagram datagram(local, box, kTVBoxCommand, chunk_length);
  auto& body = datagram.body();
  body.WriteUInt32(flags);
  body.WriteUInt32(seq);
  WriteText(body, local);
  WriteText(body, box);
  body.WriteUInt32(total_length);
  body.WriteUInt32(payload_length);
  body.WriteUInt32(static_cast<std::uint32_t>(chunk_length));
  if (chunk_length > 0) {
    body.WriteBytes(chunk, chunk_length);
  }
  return datagram.Finish();
}

EncodedCommand EncodeCommand(std::string_view text) {
  // The text behind its length, written straight into the payload: room for the
  // longest length form, cut to what was written.
  constexpr std::size_t kLongestLength = 5;
  EncodedCommand encoded;
  encoded.payload.resize(kLongestLength + text.size());
  {
    duv::ByteStream stream(encoded.payload.data(), encoded.payload.size(), false);
    WriteText(stream, text);
    encoded.payload.resize(stream.Tell());
  }
  // Taken before compression: the receiver needs it as the inflated size, and in a plain command
  // it equals the payload length.
  encoded.total_length = static_cast<std::uint32_t>(encoded.payload.size());
  if (encoded.payload.size() > kMaxChunkSize) {
    std::vector<std::uint8_t> compressed;
    const int length = duv::Compress(encoded.payload.data(), encoded.payload.size(), &compressed);
    // A failed or useless compression keeps the plain payload, and the compressed flag stays false
    // to match it.
    if (length > 0 && static_cast<std::size_t>(length) < encoded.payload.size()) {
      compressed.resize(static_cast<std::size_t>(length));
      encoded.payload = std::move(compressed);
      encoded.compressed = true;
    }
  }
  return encoded;
}

// A payload of 1200 bytes with *seq at 7 becomes chunks of 512, 512 and 176 bytes numbered 8, 9
// and 10, with flags 1, 0 and 4, each plus 8 when compressed. A payload of up to 512 bytes is one
// fragment with flags 5, or 13 when compressed.
std::vector<Bytes> BuildCommandFragments(std::string_view local, std::string_view box, std::string_view text,
                                         std::uint32_t* seq) {
  const EncodedCommand encoded = EncodeCommand(text);
  const auto payload_length = static_cast<std::uint32_t>(encoded.payload.size());
  std::vector<Bytes> fragments;
  fragments.reserve((encoded.payload.size() + kMaxChunkSize - 1) / kMaxChunkSize);
  std::size_t remaining = encoded.payload.size();
  while (remaining > 0) {
    const std::size_t chunk = std::min(remaining, kMaxChunkSize);
    std::uint32_t flags = 0;
    if (remaining == encoded.payload.size()) flags |= kFragmentFirst;
    if (chunk == remaining) flags |= kFragmentLast;
    if (encoded.compressed) flags |= kFragmentCompressed;
    ++*seq;  // wraps modulo 2^32
    fragments.push_back(BuildCommandFragment(local, box, flags, *seq, encoded.total_length, payload_length,
                                             encoded.payload.data() + (encoded.payload.size() - remaining),
                                             chunk));
    remaining -= chunk;
  }
  return fragments;
}

namespace {

// Both inlined into the one parse: as calls (a pair and a body per datagram) they cost a
// command of several datagrams about a tenth more.
[[gnu::always_inline]] inline void ReadPair(duv::ByteStream& stream, std::string* first, std::string* second) {
  stream.ReadString(first);
  stream.ReadString(second);
}

// Read failures are not looked at here: ParseIncoming asks the stream once at the end. A truncated
// body can therefore leave some fields set and has_identities true.
[[gnu::always_inline]] inline void ParseBody(duv::ByteStream& stream, IncomingPacket* packet) {
  switch (packet->type) {
    case kFindTVBoxRespond:
    case kControllerToTVBox:  // relay answers: result, then local identity first
      // Unlike the outgoing kControllerToTVBox, the incoming one holds a result and no inner type.
      stream.ReadInt32(&packet->result);
      ReadPair(stream, &packet->local_id, &packet->box_sn);
      packet->has_identities = true;
      break;
    case kConnectTVBox:
      // Messages of the box name its serial first, the reverse of the relay answers above.
      ReadPair(stream, &packet->box_sn, &packet->local_id);
      packet->has_identities = true;
      stream.ReadInt32(&packet->result);
      stream.ReadUInt32(&packet->seq);
      break;
    case kDisconnectTVBox:
    case kKickout:
      ReadPair(stream, &packet->box_sn, &packet->local_id);
      packet->has_identities = true;
      break;
    case kKeepAlive:
      // The body is not read: boxes fill it in different ways, and liveness goes by the sender.
      break;
    case kTVBoxCommand:
      stream.ReadUInt32(&packet->flags);
      stream.ReadUInt32(&packet->seq);
      ReadPair(stream, &packet->box_sn, &packet->local_id);
      packet->has_identities = true;
      stream.ReadUInt32(&packet->total_length);
      stream.ReadUInt32(&packet->payload_length);
      {
        std::uint32_t chunk_length = 0;
        stream.ReadUInt32(&chunk_length);
        packet->chunk_length = chunk_length;
      }
      break;
    case kPanTiltCommand:
      ReadPair(stream, &packet->box_sn, &packet->local_id);
      packet->has_identities = true;
      stream.ReadUInt32(&packet->seq);
      stream.ReadString(&packet->text);
      break;
    case kUdpRespond:
      ReadPair(stream, &packet->box_sn, &packet->local_id);
      packet->has_identities = true;
      stream.ReadUInt32(&packet->seq);
      break;
    default:
      break;
  }
}

// Runs before a length is used for an allocation or a copy. The chunk must be exactly the bytes
// left, and both declared lengths must lie between 1 and 1048576.
bool FragmentFieldsValid(const IncomingPacket& packet, std::size_t remaining) {
  if (packet.chunk_length != remaining || packet.chunk_length == 0) return false;
  if (packet.total_length == 0 || packet.total_length > kMaxCommandLength) return false;
  if (packet.payload_length == 0 || packet.payload_length > kMaxCommandLength) return false;
  if (packet.chunk_length > packet.payload_length) return false;
  const bool compressed = (packet.flags & kFragmentCompressed) != 0;
  // A payload of 300 with a total of 900 passes only with the compressed flag; a plain payload is
  // the encoded text itself, so the two must be equal.
  return compressed || packet.payload_length == packet.total_length;
}

}  // namespace

// The packet may be partly filled when the result is not kOk. After kOk, chunk lasts only as long
// as the caller's buffer. Bytes behind the last field are ignored except in a command, where the
// chunk must end the datagram.
ParseResult ParseIncoming(const std::uint8_t* data, std::size_t length, IncomingPacket* packet) {
  packet->Clear();
  if (data == nullptr || length < 4) return ParseResult::kTooShort;
  // Low byte first, the reverse of the outgoing header: 6A 00 00 00 is 106.
  packet->type = duv::GetU8(data, 0) | (std::uint32_t{duv::GetU8(data, 1)} << 8) |
                 (std::uint32_t{duv::GetU8(data, 2)} << 16) | (std::uint32_t{duv::GetU8(data, 3)} << 24);
  // Other types leave before the reader is touched, so a type added to ParseBody must be listed
  // here too.
  switch (packet->type) {
    case kFindTVBoxRespond: case kConnectTVBox: case kDisconnectTVBox: case kKeepAlive: case kTVBoxCommand:
    case kPanTiltCommand: case kUdpRespond: case kKickout: case kControllerToTVBox:
      break;
    default:
      return ParseResult::kUnknownType;
  }
  // One reader per thread, pointed at each datagram in turn: building and tearing down
  // a stream per datagram cost about a tenth of reading a short one. Fields running
  // past the end are kept as a failure, not raised: a peer's truncated datagrams must
  // cost no more to refuse than good ones to accept.
  thread_local duv::ByteReader stream;
  stream.Reset(data + 4, length - 4);
  stream.KeepReadFailures();
  ParseBody(stream, packet);
  if (stream.failed()) return ParseResult::kMalformed;
  if (packet->type == kTVBoxCommand) {
    if (!FragmentFieldsValid(*packet, stream.Remaining())) return ParseResult::kMalformed;
    // The chunk is all the rest of the datagram.
    packet->chunk = data + (length - packet->chunk_length);
  }
  return ParseResult::kOk;
}

CommandReassembler::CommandReassembler() { reader_.KeepReadFailures(); }

CommandReassembler::Result CommandReassembler::Decode(const std::uint8_t* payload, std::size_t length,
                                                      bool compressed, std::uint32_t total_length,
                                                      std::string* text) {
  if (compressed) {
    // The buffer is not shrunk to fit, so bytes of an earlier command may lie behind total_length;
    // the reader is limited to total_length and does not reach them.
    if (inflated_.size() < total_length) inflated_.resize(total_length);
    // A failure and a size other than the announced one both end the command here.
    const bool whole = duv::Uncompress(payload, length, inflated_.data(), total_length) == total_length;
    if (!whole) return Result::kDropped;
    payload = inflated_.data();
    length = total_length;
  }
  // The text must fill the payload no further than its end; a failed read leaves *text.
  reader_.Reset(payload, length);
  reader_.ReadString(text);
  // *text has its own copy by now, so large storage can go; after this the reader is only asked
  // whether it failed.
  if (inflated_.size() > kKeptStorage) Bytes().swap(inflated_);
  return reader_.failed() ? Result::kDropped : Result::kComplete;
}

// For a 1200-byte payload gathered_ goes 512, 1024, 1200, and the last fragment completes the
// command. A first fragment discards whatever was being gathered; a later one without a first is
// dropped.
CommandReassembler::Result CommandReassembler::Add(const IncomingPacket& fragment, std::string* text) {
  const bool compressed = (fragment.flags & kFragmentCompressed) != 0;
  if ((fragment.flags & kFragmentFirst) && (fragment.flags & kFragmentLast)) {
    // A command in one datagram is decoded where it lies: nothing to gather.
    Reset();
    // A fragment that is both first and last must hold the whole payload: 100 bytes of a declared
    // 300 are dropped.
    if (fragment.chunk_length != fragment.payload_length) return Result::kDropped;
    return Decode(fragment.chunk, fragment.chunk_length, compressed, fragment.total_length, text);
  }
  if (fragment.flags & kFragmentFirst) {
    // Must precede the sizing, as it zeroes gathered_ and may release buffer_.
    Reset();
    if (buffer_.size() < fragment.payload_length) buffer_.resize(fragment.payload_length);
    payload_length_ = fragment.payload_length;
    total_length_ = fragment.total_length;
    compressed_ = compressed;
    gathering_ = true;
  }
  // A first fragment is compared with the values it has just set. The subtraction cannot wrap,
  // since gathered_ never exceeds payload_length_; with 1024 of 1200 bytes gathered, a chunk of
  // 177 is refused before the copy.
  if (!gathering_ || fragment.payload_length != payload_length_ || fragment.total_length != total_length_ ||
      compressed != compressed_ || fragment.chunk_length > payload_length_ - gathered_) {
    Reset();
    return Result::kDropped;
  }
  std::memcpy(buffer_.data() + gathered_, fragment.chunk, fragment.chunk_length);
  gathered_ += fragment.chunk_length;
  if (!(fragment.flags & kFragmentLast)) return Result::kIncomplete;
  // The last flag came too early; decoding now would read bytes that this command did not write.
  if (gathered_ != payload_length_) {
    Reset();
    return Result::kDropped;
  }
  return Finish(text);
}

CommandReassembler::Result CommandReassembler::Finish(std::string* text) {
  // Decoding comes first, since Reset clears the lengths and may free the buffer being read.
  const Result result = Decode(buffer_.data(), payload_length_, compressed_, total_length_, text);
  Reset();
  return result;
}

void CommandReassembler::Reset() {
  gathering_ = false;
  payload_length_ = 0;
  gathered_ = 0;
  total_length_ = 0;
  compressed_ = false;
  // Kept for the next command, unless an unusually long one left it large.
  if (buffer_.size() > kKeptStorage) Bytes().swap(buffer_);
}

// Scans characters instead of parsing JSON, so a text cut in the middle can be masked too.
// {"Pwd":"ab\"c","x":1} becomes {"Pwd":"***","x":1}.
std::string MaskSecrets(std::string_view text) {
  std::string out(text);
  for (const std::string_view key : {std::string_view("\"Pwd\""), std::string_view("\"ConfCode\"")}) {
    std::size_t pos = 0;
    while ((pos = out.find(key, pos)) != std::string::npos) {
      std::size_t i = pos + key.size();
      while (i < out.size() && (out[i] == ' ' || out[i] == '\t' || out[i] == '\r' || out[i] == '\n')) ++i;
      // Without a colon the match was not a key, and the search goes on behind it.
      if (i >= out.size() || out[i] != ':') {
        pos = i;
        continue;
      }
      ++i;
      while (i < out.size() && (out[i] == ' ' || out[i] == '\t' || out[i] == '\r' || out[i] == '\n')) ++i;
      std::size_t start = i;
      std::size_t end = i;
      if (i < out.size() && out[i] == '"') {
        start = i + 1;
        // The scan steps two characters at a backslash, so an escaped quote does not end the value
        // early and leave its rest readable.
        end = start;
        while (end < out.size() && out[end] != '"') end += out[end] == '\\' ? 2 : 1;
        // A backslash as the very last character makes that step overshoot the text by one.
        end = std::min(end, out.size());
      } else {
        while (end < out.size() && out[end] != ',' && out[end] != '}' && out[end] != '\n') ++end;
      }
      // Enclosing quotes lie outside the range and stay. A bare value is replaced up to the comma,
      // brace or newline, so {"Pwd":1234} becomes {"Pwd":***}.
      out.replace(start, end - start, "***");
      // Resumes behind the three asterisks, so each round moves forward.
      pos = start + 3;
    }
  }
  return out;
}

std::string CommandForLog(std::string_view text) {
  const std::string_view start = text.substr(0, duv::kLogExcerptBytes);
  duv::LogExcerpt excerpt;
  // A secret the cut runs into is masked to the end of the start.
  excerpt.Append(MaskSecrets(start));
  // The size given is that of the whole text, not of its masked start.
  if (start.size() < text.size()) excerpt.CutHere(text.size());
  return excerpt.Text();
}

}  // namespace tvboxremote
