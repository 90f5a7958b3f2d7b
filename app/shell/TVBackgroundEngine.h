#pragma once

#include <memory>
#include <optional>
#include <string>

namespace platform {
class AudioPlayer;
}

// Keeps the application running in the background by playing the quiet sound
// "keepawake.wav" of the resource folder in an endless loop, mixed with other applications'
// audio. The player is made on the first play and kept. Main thread only.
class TVBackgroundEngine {
 public:
  static constexpr const char* kSoundFile = "keepawake.wav";

  // The process-wide engine, reading the main bundle's resource folder.
  static TVBackgroundEngine& sharedInstance();
  // An engine reading `resourceFolder` (the main bundle's when none).
  explicit TVBackgroundEngine(std::optional<std::string> resourceFolder = std::nullopt);
  ~TVBackgroundEngine();
  TVBackgroundEngine(const TVBackgroundEngine&) = delete;
  TVBackgroundEngine& operator=(const TVBackgroundEngine&) = delete;

  // The sound starts at the next turn of the main loop: one timer for now per call.
  bool startKeepAwake();
  bool stopKeepAwake();

  const platform::AudioPlayer* player() const { return playerKeepAwake_.get(); }
  bool isPlaying() const;

 private:
  void keepAwakeCallback();
  // False when the sound cannot be loaded.
  bool playKeepAwakeSoundLooping(bool looping);
  bool stopKeepAwakeSound();

  std::optional<std::string> resourceFolder_;
  std::unique_ptr<platform::AudioPlayer> playerKeepAwake_;
  // Lets a start timer that outlives the engine find out.
  std::shared_ptr<TVBackgroundEngine*> self_;
};
