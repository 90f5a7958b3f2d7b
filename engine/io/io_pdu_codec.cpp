/*
 * Joins the framing code to sessions: outgoing messages are cut into units for the manager's send
 * path, and each incoming unit ends in a request for the next head, an error signal or a received
 * message.
 */
#include "engine/io/io_pdu_codec.h"

#include "engine/io/io_session_manager.h"

namespace duv {

bool IoEPduCodecImpl::SendPdu(IoESessionManager* manager, IoSession* session,
                              OutBuffer* buffer) {
  if (!manager || !session) return false;
  const uint32_t id = session->GetId();
  // The lambda holds the id, not the session, so each unit is sent by id.
  return IoFramePdu(buffer, [manager, id](OutBuffer* unit) { return manager->SafeSend(id, unit); });
}

void IoEPduCodecImpl::DeliverPdu(int error, IoSession* session, IoHandlerSignals* signals,
                                 unsigned char* data, int datalen, IOSESSIONCHANNEL channel) {
  if (!session || !signals) return;
  IoPduMessage message;
  int failure = 0;
  switch (IoReadPdu(&store_, session->GetId(), data, datalen, &message, &failure)) {
    case IoPduResult::kStored:
      session->PostReceive(IO_PDU_HEAD_SZIE);
      return;
    case IoPduResult::kRejected:
      DUV_LOG(LS_WARNING) << "Session " << session->GetId() << ": dropped a framed message, error "
                          << failure;
      signals->SignalError(failure, session);
      return;
    case IoPduResult::kMessage: {
      int length = message.length;
      // The body may lie in the local message's owned bytes, which are freed when this call
      // returns.
      signals->SignalReceive(error, session, message.second, message.first, message.command,
                             message.body, length, channel);
      return;
    }
  }
}

void IoEPduCodecImpl::DropPduFragments(IoSession* session) {
  if (session) store_.Drop(session->GetId());
}

}  // namespace duv
