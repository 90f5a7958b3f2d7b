#pragma once

// A user of the engine (a handler) and the signals through which its timers,
// posted messages and session events reach it.

#include <sys/socket.h>

#include <cstdint>

#include "engine/base/duv_sigslot.h"
#include "engine/io/io_out_buffer.h"

namespace duv {

class IoEngine;
class IoSession;

// The signals of one registered handler, emitted in the handler's delivery
// context. Modes 1 and 2 have one thread; in mode 0 each event is emitted on the
// engine thread that produced it, so two threads may emit at once (sessions on two
// managers, the timer worker): emission is safe for that (sigslot), and the
// handler guards what its slots share. Connect and disconnect only in OnAttach /
// OnDetach.
struct IoHandlerSignals {
  sigslot::signal2<unsigned, unsigned> SignalTimer;  // event, user data
  sigslot::signal3<unsigned, uint64_t, uint64_t> SignalMessage;  // id, wparam, lparam
  sigslot::signal4<int, IoSession*, const sockaddr_storage*, const sockaddr_storage*>
      SignalAccept;  // error, session, local, remote
  sigslot::signal4<int, IoSession*, const char*, unsigned short> SignalAcceptP2P;
  sigslot::signal2<int, IoSession*> SignalConnect;
  // The slot sets the length to the size of the first whole packet at the start
  // of the data (or to the size it needs to see one).
  sigslot::signal4<int, IoSession*, unsigned char*, int&> SignalPacketLength;
  // error, session, second head byte, first head byte, command, data, length, channel
  sigslot::signal8<int, IoSession*, unsigned char, unsigned char, unsigned short,
                   unsigned char*, int&, IOSESSIONCHANNEL>
      SignalReceive;
  sigslot::signal5<int, IoSession*, unsigned char*, int, const sockaddr_storage*>
      SignalReceiveFrom;  // error, session, data, length, source
  sigslot::signal3<int, IoSession*, int> SignalSend;
  sigslot::signal2<int, IoSession*> SignalError;
  sigslot::signal2<int, IoSession*> SignalUnrecvTimer;
  sigslot::signal2<int, IoSession*> SignalUnsendTimer;
  sigslot::signal3<IoSession*, unsigned, uint64_t> SignalSessionTimer;
};

// A user of the engine. OnAttach connects the slots it wants, keeps its id and
// answers true to accept; OnDetach kills its timers, closes its sessions and
// disconnects. Both run in the handler's delivery context (mode 2: the thread
// that called Init).
class IoHandler {
 public:
  virtual bool OnAttach(IoEngine* engine, IoHandlerSignals* signals, int idHandler) = 0;
  virtual void OnDetach(IoHandlerSignals* signals) = 0;

 protected:
  virtual ~IoHandler() = default;
};

}  // namespace duv
