#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/view.h"

// The dark rounded square shown while the microphone test records: a picture and
// "MessageRecording" on translucent black. Main thread only.
class RecordingView : public platform::View {
 public:
  static constexpr int kBackingTag = 100;

  static std::shared_ptr<RecordingView> initWithState(std::uint64_t state);
  std::string kind() const override { return "RecordingView"; }

  // Visible, with its content built anew.
  void show();
  void hide();

 private:
  RecordingView();
  void buildContent();
};
