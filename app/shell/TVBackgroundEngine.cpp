/*
 * Loops a sound file so that the process counts as playing audio, and switches the shared audio
 * session to suit. A start request is queued on the main loop and ends in
 * playKeepAwakeSoundLooping, which loads the player if needed; a stop acts directly.
 */
#include "app/shell/TVBackgroundEngine.h"

#include "platform/foundation/bundle.h"
#include "platform/media/audio.h"
#include "platform/runloop/main_loop.h"

TVBackgroundEngine& TVBackgroundEngine::sharedInstance() {
  static TVBackgroundEngine* engine = new TVBackgroundEngine();  // used until the process ends
  return *engine;
}

TVBackgroundEngine::TVBackgroundEngine(std::optional<std::string> resourceFolder)
    : resourceFolder_(std::move(resourceFolder)), self_(std::make_shared<TVBackgroundEngine*>(this)) {}

// Defined here because the header only declares AudioPlayer, and the unique_ptr needs the full
// type to delete it.
TVBackgroundEngine::~TVBackgroundEngine() = default;

bool TVBackgroundEngine::startKeepAwake() {
  std::weak_ptr<TVBackgroundEngine*> weak = self_;
  platform::MainLoop::shared().postDelayed(platform::MainLoop::Duration::zero(), [weak] {
    // self_ is the only lasting owner of the handle, so once the engine is destroyed the lock
    // fails and the callback does nothing.
    if (auto self = weak.lock()) (*self)->keepAwakeCallback();
  });
  return true;
}

bool TVBackgroundEngine::stopKeepAwake() { return stopKeepAwakeSound(); }

bool TVBackgroundEngine::isPlaying() const { return playerKeepAwake_ && playerKeepAwake_->isPlaying(); }

void TVBackgroundEngine::keepAwakeCallback() { playKeepAwakeSoundLooping(true); }

bool TVBackgroundEngine::playKeepAwakeSoundLooping(bool looping) {
  if (!playerKeepAwake_) {
    const std::string folder = resourceFolder_ ? *resourceFolder_ : platform::Bundle::main().resourcePath();
    playerKeepAwake_ = platform::AudioPlayer::withContentsOfFile(folder + "/" + kSoundFile);
    // A failed load leaves the player null, so the next call tries the file again.
    if (!playerKeepAwake_) return false;
  }
  auto& session = platform::AudioSession::shared();
  session.setCategory(platform::AudioSession::Category::Playback);
  session.setOverrideMixWithOthers(true);
  playerKeepAwake_->setNumberOfLoops(looping ? -1 : 1);
  playerKeepAwake_->play();
  return true;
}

bool TVBackgroundEngine::stopKeepAwakeSound() {
  // The session is handed back for recording only if the sound was playing; stopping an idle
  // engine changes nothing and also returns true.
  if (playerKeepAwake_ && playerKeepAwake_->isPlaying()) {
    auto& session = platform::AudioSession::shared();
    session.setCategory(platform::AudioSession::Category::PlayAndRecord);
    session.setOverrideMixWithOthers(false);
    playerKeepAwake_->stop();
  }
  return true;
}
