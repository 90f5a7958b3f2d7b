// Shared helpers of the speed measuring tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/io/speed/io_speed_tasks.h"

namespace duv::testing {

// The target record of `host` (cut to the record's room) and `port`.
inline SpeedTarget Target(const std::string& host, std::uint16_t port) {
  SpeedTarget t{};
  std::snprintf(t.host, sizeof t.host, "%s", host.c_str());
  t.port = port;
  return t;
}

}  // namespace duv::testing
