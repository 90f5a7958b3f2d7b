#pragma once

// The device stand-in lives with the foundation, where the media stand-ins reach it too.
#include "platform/foundation/device.h"
