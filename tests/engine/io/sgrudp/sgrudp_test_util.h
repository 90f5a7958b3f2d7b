#pragma once

#include "engine/io/sgrudp/io_sgrudp_packet.h"

namespace duv::testing {

// The ids form of a connection between sockets 1 and 2.
inline RudpIds SGRudpIds(uint32_t sender = 1, uint32_t receiver = 2) {
  RudpIds ids;
  ids.sender = sender;
  ids.receiver = receiver;
  return ids;
}

}  // namespace duv::testing
