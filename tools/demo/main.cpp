// The main job until the application shell exists: a few log lines as the engine
// writes them, with the thread stamp on.
#include <cerrno>
#include <cstdio>

#include "engine/base/duv_logging.h"
#include "engine/base/duv_time.h"

int main() {
  duv::LogMessage::LogThreads(true);
  const uint32_t start = duv::Time();

  DUV_LOG(LS_INFO) << "tvbox-demo started, id " << duv::CreateUuidString();
  DUV_LOG(LS_VERBOSE) << "not shown: below the global minimum";
  DUV_FLOG(LS_INFO) << "TevomarUI:" << __func__ << "(" << __LINE__ << ")"
                    << "clt::file-form line, echoed (no log files configured)";
  DUV_LOG(LS_WARNING) << "a warning carries its severity name";

  if (std::FILE* f = std::fopen("/nonexistent/tvbox-demo", "r")) {
    std::fclose(f);
  } else {
    DUV_LOG_ERRNO(LS_ERROR, errno) << "open /nonexistent/tvbox-demo failed";
  }
  DUV_LOG_ERR(LS_ERROR, -1) << "a plain error number";

  duv::DateTime now = duv::DateTime::Now();
  DUV_LOG(LS_INFO) << "local time " << now.ToString(1, "-") << ", ran for "
                   << duv::TimeDiff(duv::Time(), start) << " ms";
  return 0;
}
