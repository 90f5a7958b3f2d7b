#ifndef ENGINE_BASE_DUV_STREAM_H_
#define ENGINE_BASE_DUV_STREAM_H_

#include <cstddef>
#include <cstdint>

#include "engine/base/duv_messagequeue.h"
#include "engine/base/duv_sigslot.h"

namespace duv {

// Values of GetState().
enum StreamState { SS_CLOSED = 0, SS_OPEN = 2 };

// Results of Read, Write and the other transfer operations.
enum StreamResult { SR_ERROR = 0, SR_SUCCESS = 1, SR_BLOCK = 2, SR_EOS = 3 };

// Event bits carried by stream events.
enum StreamEvent { SE_READ = 2, SE_WRITE = 4 };

// Message id under which stream events are posted to a thread's queue.
constexpr std::uint32_t MSG_STREAM_EVENT = 61937;

class StreamInterface;

// Payload of a MSG_STREAM_EVENT message; the stream itself is the handler.
struct StreamEventData : public MessageData {
  StreamEventData(int events, int error) : events(events), error(error) {}
  int events;
  int error;
};

// Common interface of every engine stream. Stream events posted to a thread's
// queue reach SignalEvent on that thread.
class StreamInterface : public MessageHandler {
 public:
  StreamInterface() = default;
  StreamInterface(const StreamInterface&) = delete;
  StreamInterface& operator=(const StreamInterface&) = delete;
  ~StreamInterface() override;

  // MSG_STREAM_EVENT emits SignalEvent; other ids are ignored.
  void OnMessage(Message* msg) override;

  // (stream, events, error), emitted on the thread that delivers the event.
  sigslot::signal3<StreamInterface*, int, int> SignalEvent;

  virtual StreamState GetState() const = 0;
  virtual StreamResult Read(void* buffer, size_t buffer_len, size_t* read, int* error) = 0;
  virtual StreamResult Write(const void* data, size_t data_len, size_t* written, int* error) = 0;
  virtual void Close() = 0;

  // In-place windows; streams without them return nullptr / do nothing.
  virtual const void* GetReadData(size_t* data_len);
  virtual void ConsumeReadData(size_t used);
  virtual void* GetWriteBuffer(size_t* buf_len);
  virtual void ConsumeWriteBuffer(size_t used);

  virtual bool SetPosition(size_t position);
  virtual bool GetPosition(size_t* position) const;
  virtual bool GetSize(size_t* size) const;
  virtual bool GetAvailable(size_t* size) const;
  virtual bool GetWriteRemaining(size_t* size) const;
  virtual bool Flush();
  virtual bool ReserveSize(size_t size);

  // Calls Write with the rest until everything is written or a result other
  // than success comes; reports the bytes written in total.
  StreamResult WriteAll(const void* data, size_t data_len, size_t* written, int* error);
};

}  // namespace duv

#endif  // ENGINE_BASE_DUV_STREAM_H_
