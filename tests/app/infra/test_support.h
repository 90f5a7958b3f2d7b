#pragma once

#include "tests/support/scratch.h"

// A folder of its own under TMPDIR, removed afterwards.
class TempDir : public duvtest::ScratchDir {
 public:
  TempDir() : duvtest::ScratchDir("app_infra") {}
};
