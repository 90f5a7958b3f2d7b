#pragma once

#include <cstdint>
#include <functional>

// The application's state as its delegate records it from the life-cycle callbacks: 0 active,
// 2 in the background. The box screens read it here, below the shell; the application's
// entry may install the delegate's own record, else the platform application's state is
// read (the background is 2, anything else 0). Main thread only.
namespace TBApplicationState {
inline constexpr std::int64_t kActive = 0;
inline constexpr std::int64_t kBackground = 2;

using Source = std::function<std::int64_t()>;
std::int64_t applicationState();
// An empty source goes back to the platform's state.
void setSource(Source source);
}  // namespace TBApplicationState
