#pragma once

#include <memory>
#include <string>

#include "platform/media/image.h"

// Images of the resource bundle by name: the account side's under "default.bundle/image/",
// the box side's under "default.bundle/tvbox/". A missing image is null. Main thread only.
namespace TCResourceImage {
// "default.bundle/image/<name>.png" (or its @2x file).
std::shared_ptr<const platform::Image> imageNamed(const std::string& name);
// "default.bundle/tvbox/<name>.png" (or its @2x file).
std::shared_ptr<const platform::Image> tvboxImageNamed(const std::string& name);
}  // namespace TCResourceImage
