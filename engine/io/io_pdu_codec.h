#pragma once

#include <memory>

#include "engine/io/io_base_impl.h"
#include "engine/io/io_pdu.h"

namespace duv {

// The core's framed units: frames outgoing messages into the manager's send path
// and reads incoming units into at most one SignalReceive each. A unit that breaks
// the rules drops its message and reaches the owner as SignalError (EBADMSG or
// EMSGSIZE). Used from every session's delivery context; the fragment store locks
// for itself and is never locked while a signal is emitted.
class IoEPduCodecImpl : public IoEPduCodec {
 public:
  explicit IoEPduCodecImpl(IoPduLimits limits = {}) : store_(limits) {}

  bool SendPdu(IoESessionManager* manager, IoSession* session, OutBuffer* buffer) override;
  void DeliverPdu(int error, IoSession* session, IoHandlerSignals* signals, unsigned char* data,
                  int datalen, IOSESSIONCHANNEL channel) override;
  void DropPduFragments(IoSession* session) override;

  IoPduFragmentStore& store() { return store_; }

 private:
  IoPduFragmentStore store_;
};

}  // namespace duv
