/*
 * Draws a user's avatar in memory as a PNG: a disc whose colour comes from a hash of the user
 * string, on a light grey square. The rows are built as raw bytes, packed with zlib and wrapped in
 * checksummed chunks.
 */
#include <zlib.h>

#include <cstdint>
#include <string>

#include "tools/conf-server/rest_routes.h"

namespace confserver {

namespace {

void put32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

// The length counts the data alone, but the checksum covers type and data together. `type` must
// hold four characters.
void chunk(std::string& out, const char* type, const std::string& data) {
  put32(out, static_cast<std::uint32_t>(data.size()));
  std::string body = std::string(type, 4) + data;
  out += body;
  put32(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
}

}  // namespace

std::string demoAvatarPng(const std::string& user, int side) {
  std::uint32_t hash = 2166136261u;
  for (unsigned char c : user) hash = (hash ^ c) * 16777619u;
  // Each channel falls in 64 to 223, so the disc stays darker than the background's 235.
  const std::uint8_t r = 64 + hash % 160, g = 64 + (hash >> 8) % 160, b = 64 + (hash >> 16) % 160;

  std::string raw;
  const double c = side / 2.0;
  for (int y = 0; y < side; ++y) {
    raw += '\0';  // filter: none
    for (int x = 0; x < side; ++x) {
      const double dx = x + 0.5 - c, dy = y + 0.5 - c;
      // 0.64 is 0.8 squared: for a side of 100 the radius is 40.
      const bool inside = dx * dx + dy * dy <= c * c * 0.64;
      raw += static_cast<char>(inside ? r : 235);
      raw += static_cast<char>(inside ? g : 235);
      raw += static_cast<char>(inside ? b : 235);
    }
  }
  uLongf packedSize = compressBound(raw.size());
  std::string packed(packedSize, '\0');
  // compress() replaces the worst-case size with the real one, to which the buffer is then cut.
  compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()), raw.size());
  packed.resize(packedSize);

  std::string header;
  put32(header, static_cast<std::uint32_t>(side));
  put32(header, static_cast<std::uint32_t>(side));
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, deflate, no interlace

  std::string png("\x89PNG\r\n\x1a\n", 8);
  chunk(png, "IHDR", header);
  chunk(png, "IDAT", packed);
  chunk(png, "IEND", {});
  return png;
}

}  // namespace confserver
