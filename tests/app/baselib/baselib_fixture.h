#pragma once

#include "tests/support/headless_screen_test.h"

using BaselibTest = HeadlessScreenTest;
