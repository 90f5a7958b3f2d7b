/*
 * Recognises a speed probe by its fixed 16-byte prefix and turns a request into its answer by
 * copying the datagram and changing the first byte.
 */
#include "engine/io/speed/io_speed_echo.h"

#include <cstring>

namespace duv {

namespace {
constexpr char kEchoText[] = "echotestspeed";  // 13 characters and the terminator
// Two marker bytes plus 14 bytes of text with its terminator.
constexpr size_t kEchoSize = 16;
}  // namespace

bool IsSpeedEcho(const uint8_t* data, size_t length) {
  return data && length >= kEchoSize && (data[0] == 0xA0 || data[0] == 0xA1) &&
         data[1] == 0xEE && std::memcmp(data + 2, kEchoText, sizeof(kEchoText)) == 0;
}

std::optional<std::vector<uint8_t>> SpeedEchoAnswer(const uint8_t* data, size_t length) {
  if (!IsSpeedEcho(data, length) || data[0] != 0xA0) return std::nullopt;
  std::vector<uint8_t> out(data, data + length);
  out[0] = 0xA1;
  return out;
}

}  // namespace duv
