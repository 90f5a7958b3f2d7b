#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// Standard Base64 (RFC 4648 alphabet, "=" padding). With a line length, a CR LF follows
// every full line except at the very end, as the phone's data encoder writes it.
// Pure; any thread.
std::string base64Encode(const std::uint8_t* bytes, std::size_t size, std::size_t lineLength = 0);

}  // namespace platform
