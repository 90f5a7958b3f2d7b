#pragma once

#include "engine/base/duv_logging.h"

// Fatal check of the io layer: the report names `text`, the wording the engine's operators
// know, rather than the condition as written.
#define IO_CHECK(cond, text) \
  while (!(cond)) ::duv::FatalMessage(__FILE__, __LINE__, text).stream()
