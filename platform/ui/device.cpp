/*
 * Shares one Device, built on the first call to current().
 */
#include "platform/ui/device.h"

namespace platform {

Device& Device::current() {
  static Device device;
  return device;
}

}  // namespace platform
