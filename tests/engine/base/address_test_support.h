// Shared helpers of the address and network tests.
#pragma once

#include <string>

#include "engine/base/duv_ipaddress.h"

namespace duv::testing {

// The address a literal names; the unset address for any other text.
inline IPAddress Ip(const std::string& text) {
  IPAddress ip;
  IPFromString(text, &ip);
  return ip;
}

}  // namespace duv::testing
