#include "platform/foundation/file_util.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/scratch.h"

namespace platform {
namespace {

// A file a person names is read whole when it is a regular file within the limit, and
// anything else is refused at once with what it is: a pipe with no writer must not hang
// the reader, and a device must not be read without end.
TEST(ReadRegularFileTest, ReadsRegularFilesWithinTheLimitAndRefusesEverythingElseAtOnce) {
  duvtest::ScratchDir scratch("file_util");
  const std::string dir = scratch.file("folder");
  std::filesystem::create_directory(dir);
  const std::string fifo = scratch.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto write = [&](const std::string& name, std::size_t size) {
    const std::string path = scratch.file(name);
    std::ofstream(path, std::ios::binary) << std::string(size, 'x');
    return path;
  };
  const std::string atLimit = write("at-limit", 16);
  const std::string overLimit = write("over-limit", 17);
  const std::string empty = write("empty", 0);

  struct Case {
    std::string path;
    FileReadFault fault;
    std::string message;  // the end of the message
    std::size_t size;     // of the bytes read, when read
  };
  const Case cases[] = {
      {atLimit, FileReadFault::None, "", 16},
      {empty, FileReadFault::None, "", 0},
      {overLimit, FileReadFault::TooLarge, "over-limit is larger than 16 bytes", 0},
      {dir, FileReadFault::Directory, "folder is a directory, not a code file", 0},
      {fifo, FileReadFault::Pipe, "fifo is a pipe, not a code file", 0},
      {"/dev/zero", FileReadFault::Device, "/dev/zero is a socket or a device, not a code file", 0},
      {scratch.file("missing"), FileReadFault::CannotRead, "missing: No such file or directory", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const RegularFileRead read = readRegularFile(c.path, 16, "code file");
    EXPECT_EQ(read.fault, c.fault);
    EXPECT_TRUE(read.message.ends_with(c.message)) << read.message;
    ASSERT_EQ(read.bytes.has_value(), c.fault == FileReadFault::None);
    if (read.bytes) {
      EXPECT_EQ(*read.bytes, std::string(c.size, 'x'));
    }
  }
}

}  // namespace
}  // namespace platform
