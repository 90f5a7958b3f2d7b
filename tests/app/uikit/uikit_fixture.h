#pragma once

#include "tests/support/headless_screen_test.h"

using UikitTest = HeadlessScreenTest;
