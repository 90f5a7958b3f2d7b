/*
 * Carries the program from launch to exit status; `ended` stays empty unless the application ends
 * the process itself, and it selects between the two ways out.
 */
#include "platform/ui/application_main.h"

#include <optional>
#include <string>
#include <vector>

#include "platform/runloop/main_loop.h"

namespace platform {

int applicationMain(int argc, char** argv, std::shared_ptr<ApplicationDelegate> delegate, FrontEnd& frontEnd) {
  auto& app = Application::shared();
  auto& loop = MainLoop::shared();
  std::vector<std::string> args;
  for (int i = 0; i < argc && argv && argv[i]; ++i) args.emplace_back(argv[i]);
  app.setArguments(std::move(args));
  app.setDelegate(std::move(delegate));

  std::optional<int> ended;
  app.setExitHandler([&](int status) {
    if (ended) return;
    ended = status;
    frontEnd.applicationEnded(status);
    loop.quit();
  });
  app.launch();
  // An exit during launch() skips the loop and both front end calls.
  if (!ended) {
    frontEnd.begin();
    loop.run();
    frontEnd.end();
  }
  if (!ended) app.terminate();
  // The handler captures locals by reference, so it must go before they do.
  app.setExitHandler(nullptr);
  return ended ? *ended : frontEnd.exitStatus();
}

}  // namespace platform
