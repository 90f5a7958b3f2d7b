#pragma once

#include "engine/base/duv_logging.h"

// The application's log line: hourly "Brivane_" files at severity 3, the text starting with
// "TevomarUI:" and the method name and source line. Never pass secrets.
#define TC_FLOG DUV_FLOG(::duv::LS_INFO) << "TevomarUI:" << __func__ << "(" << __LINE__ << ")"
// The same at Warning, for faults in what a peer or a file gave us.
#define TC_FLOG_WARNING DUV_FLOG(::duv::LS_WARNING) << "TevomarUI:" << __func__ << "(" << __LINE__ << ")"
