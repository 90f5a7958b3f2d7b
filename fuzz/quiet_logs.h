// The parsers log what they refuse; at fuzzing speed that is only noise (and files), so a
// target that includes this keeps nothing below errors.
#pragma once

#include "engine/base/duv_logging.h"

namespace fuzzinput {

inline const bool kQuietLogs = [] {
  duv::LogMessage::SetMinLogSeverity(duv::LS_ERROR + 1);
  duv::LogMessage::SetFileEcho(false);
  return true;
}();

}  // namespace fuzzinput
