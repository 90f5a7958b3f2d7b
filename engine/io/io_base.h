#pragma once

// The base-runtime pieces the I/O engine stands on.

#include "engine/base/duv_allocator.h"
#include "engine/base/duv_criticalsection.h"
#include "engine/base/duv_logging.h"
#include "engine/base/duv_refcount.h"
