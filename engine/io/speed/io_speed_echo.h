#pragma once

// The speed-measurement probe as the datagram transports echo it: 0xA0 (request) or
// 0xA1 (answer), 0xEE, "echotestspeed" and a zero byte, 16 bytes or more.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace duv {

bool IsSpeedEcho(const uint8_t* data, size_t length);
// Only a request is answered, with 0xA1 and the rest unchanged: answering answers
// would let one forged datagram bounce between two peers for ever.
std::optional<std::vector<uint8_t>> SpeedEchoAnswer(const uint8_t* data, size_t length);

}  // namespace duv
