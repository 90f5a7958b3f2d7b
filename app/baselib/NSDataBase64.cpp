/*
 * Encodes bytes as Base64 text by giving the platform encoder a line length of 64.
 */
#include "app/baselib/NSDataBase64.h"

#include "platform/foundation/base64.h"

namespace NSDataBase64 {

std::string base64EncodedStringWith64CharacterLineLength(const std::vector<std::uint8_t>& data) {
  return platform::base64Encode(data.data(), data.size(), 64);
}

}  // namespace NSDataBase64
