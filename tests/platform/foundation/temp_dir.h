#pragma once

#include "tests/support/scratch.h"

namespace platform_test {

// A fresh folder under TMPDIR, removed with its contents at the end.
class TempDir : public duvtest::ScratchDir {
 public:
  TempDir() : duvtest::ScratchDir("duv-foundation") {}
};

}  // namespace platform_test
