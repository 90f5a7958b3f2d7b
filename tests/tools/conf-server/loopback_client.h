#pragma once

#include <httplib.h>

#include <chrono>

#include "tests/support/hang_deadline.h"
#include "tools/conf-server/conf_server.h"

namespace confservertest {

// A client of the server on loopback that waits for a reply until only a hang would keep it.
inline httplib::Client client(const confserver::ConfServer& server) {
  httplib::Client c("127.0.0.1", server.port());
  c.set_read_timeout(duvtest::kHangDeadline);
  return c;
}

}  // namespace confservertest
