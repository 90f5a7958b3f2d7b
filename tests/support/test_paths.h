#pragma once

// Where the checkout and the build folder are. Kept out of compile definitions so that
// every test source compiles to the same object in any checkout (the compiler cache hits).
namespace duvtest {
const char* sourceDir();
const char* binaryDir();
}  // namespace duvtest
