// A stdio file as an engine stream, so the field operations of ByteStream work on files.
#pragma once

#include <cstdio>
#include <string>

#include "engine/base/duv_bytestream.h"

namespace duv {

// Used by one thread at a time.
class FileStream : public ByteStream {
 public:
  FileStream();
  ~FileStream() override;

  // Closes a held file first. A mode with neither 'w' nor 'a' makes the stream read-only.
  // On failure reports the system error number through `error`.
  virtual bool Open(const std::string& path, const char* mode, int* error);
  // Open for files only the user may read (logs, recordings): a file it creates gets mode
  // 0600 whatever the umask, and a file it opens for writing is set to 0600.
  bool OpenPrivate(const std::string& path, const char* mode, int* error);
  // The same as Open; sharing is not a notion of this platform.
  virtual bool OpenShared(const std::string& path, const char* mode, int share_flags,
                          int* error);
  // Switches stdio buffering off; false without a file.
  virtual bool DisableBuffering();

  StreamState GetState() const override;
  StreamResult Read(void* buffer, size_t buffer_len, size_t* read, int* error) override;
  // Without data: a read-only file seeks forward, a writable one writes zero bytes.
  StreamResult Write(const void* data, size_t data_len, size_t* written, int* error) override;
  void Close() override;
  bool SetPosition(size_t position) override;
  bool GetPosition(size_t* position) const override;
  bool GetSize(size_t* size) const override;
  bool GetAvailable(size_t* size) const override;
  bool GetWriteRemaining(size_t* size) const override;
  bool Flush() override;
  bool ReserveSize(size_t size) override;

  bool IsFileReadOnly() const { return read_only_; }

 protected:
  // Closes the held file; returns whether the close succeeded.
  virtual bool DoClose();

  FILE* file_ = nullptr;

 private:
  bool read_only_ = false;
};

}  // namespace duv
