#pragma once

// An engine core that sends nothing and ignores every event: for benchmarks that drive
// a session manager or transport directly, without the engine above it.

#include "engine/io/io_shared_data.h"

namespace duv::benchutil {

class NullCore : public IoECoreOperations {
 public:
  bool SendPdu(IoESessionManager*, IoSession*, OutBuffer*) override { return false; }
  void DropPduFragments(IoSession*) override {}
  void OnNetworkStatusChanged(int) override {}
};

}  // namespace duv::benchutil
