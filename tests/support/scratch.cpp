/*
 * Makes uniquely named folders on disk; only the object form deletes its own.
 */
#include "tests/support/scratch.h"

#include <cstdlib>
#include <filesystem>

namespace duvtest {
namespace {

std::string temporaryRoot() {
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR would otherwise put folders directly under "/".
  return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

}  // namespace

std::string makeScratchDir(const std::string& prefix) {
  std::string pattern = temporaryRoot() + "/" + prefix + "-XXXXXX";
  // mkdtemp fills in the X's within `pattern` itself.
  return ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

ScratchDir::ScratchDir(const std::string& prefix) : path_(makeScratchDir(prefix)) {}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // With `ec`, a failed removal doesn't throw from the destructor.
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

}  // namespace duvtest
