#pragma once

#include <httplib.h>

#include <chrono>

#include "tools/conf-server/conf_server.h"

namespace confservertest {

// A client of the server on loopback that waits at most five seconds for a reply.
inline httplib::Client client(const confserver::ConfServer& server) {
  httplib::Client c("127.0.0.1", server.port());
  c.set_read_timeout(std::chrono::seconds(5));
  return c;
}

}  // namespace confservertest
