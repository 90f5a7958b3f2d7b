// Command texts from the box as the remote-control model receives them once it is bound:
// each piece is one text, handled in order, so a mutated text meets the model in every
// state the earlier ones left it in.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/rcmodel/CDevudiRCCom.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/quiet_logs.h"
#include "platform/runloop/main_loop.h"
#include "tests/app/rcmodel/FakeBoxEngine.h"
#include "tests/app/rcmodel/RecordingDelegate.h"

namespace {

void pump() {
  auto& loop = platform::MainLoop::shared();
  while (loop.runPending() > 0) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::MainLoop::shared().reset();
  FakeBoxEngine engine;
  {
    auto model = CDevudiRCCom::init(engine.provider(), [] { return true; });
    auto delegate = std::make_shared<RecordingDelegate>();
    if (!model || !model->initializeCom()) return 0;
    model->registerDelegate(delegate);
    model->startModel(std::vector<std::string>{"relay1.example"});
    model->bindToBox(std::string("SN1"));
    engine.raise([](auto& o) { o.OnFindTVBoxResult(0, "relay"); });
    pump();
    engine.raise([](auto& o) { o.OnConnectTVBoxResult(0); });
    pump();
    for (const auto& piece : fuzzinput::split(data, size, 64)) {
      const std::string text(reinterpret_cast<const char*>(piece.data()), piece.size);
      engine.raise([&](auto& o) { o.OnTVBoxCommand(text.c_str()); });
      pump();
    }
    model->unRegisterDelegate(delegate);
    model->stopModel();
    model->unInitializeCom();
  }
  platform::MainLoop::shared().reset();
  return 0;
}
