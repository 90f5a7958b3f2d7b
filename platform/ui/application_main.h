#pragma once

#include <memory>

#include "platform/ui/application.h"

namespace platform {

// What drives the application while its main loop runs (the console here, the touch
// screen on a phone). Main thread only.
class FrontEnd {
 public:
  virtual ~FrontEnd() = default;
  // Once the application is active, on the main thread; returns at once. The front end
  // quits the main loop when it is done.
  virtual void begin() = 0;
  // After the loop has stopped, before the application terminates.
  virtual void end() {}
  // The application ended the process itself (Application::exitProcess).
  virtual void applicationEnded(int /*status*/) {}
  // The program's exit status when the front end stopped the loop.
  virtual int exitStatus() const { return 0; }
};

// The program's entry: makes `delegate` the application's delegate, launches (the
// delegate's launch, then active), runs the main loop with `frontEnd` until that quits it,
// then terminates (the delegate's termination) and returns the exit status. An
// application that ends the process itself stops the loop at once; its status is returned
// and the termination steps are its own.
int applicationMain(int argc, char** argv, std::shared_ptr<ApplicationDelegate> delegate, FrontEnd& frontEnd);

}  // namespace platform
