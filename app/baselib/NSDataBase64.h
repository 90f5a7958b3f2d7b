#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Base64 text of `data` in lines of 64 characters separated by CR LF, as the account
// service's uploads carry files. Pure; any thread.
namespace NSDataBase64 {
std::string base64EncodedStringWith64CharacterLineLength(const std::vector<std::uint8_t>& data);
}  // namespace NSDataBase64
