/*
 * Playback is arithmetic on the main loop's clock: the position is the seconds banked by earlier
 * runs plus the time since the current start. The factory opens a file just to check it and work
 * out its length. play() lists the player and, for a finite loop count, posts a timer that ends in
 * finish(); stop() banks the elapsed time, cancels that timer and unlists the player.
 */
#include "platform/media/audio.h"

#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace platform {
namespace {

// The players playing now (main thread only, as the players are).
std::vector<const AudioPlayer*>& playing() {
  // Never freed, so a player destroyed during static destruction can still unlist itself.
  static auto* list = new std::vector<const AudioPlayer*>;
  return *list;
}

}  // namespace

AudioSession& AudioSession::shared() {
  static AudioSession* session = new AudioSession;
  return *session;
}

std::unique_ptr<AudioPlayer> AudioPlayer::withContentsOfFile(const std::string& path, std::string* error) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) {
    if (error) *error = path + ": " + sf_strerror(nullptr);
    return nullptr;
  }
  sf_close(file);
  if (info.samplerate <= 0 || info.channels <= 0 || info.frames < 0) {
    if (error) *error = path + ": no playable sound";
    return nullptr;
  }
  const double seconds = static_cast<double>(info.frames) / info.samplerate;
  return std::unique_ptr<AudioPlayer>(new AudioPlayer(path, seconds));
}

AudioPlayer::~AudioPlayer() { stop(); }

double AudioPlayer::elapsed() const {
  if (!playing_) return playedBefore_;
  return playedBefore_ + std::chrono::duration<double>(MainLoop::shared().now() - startedAt_).count();
}

double AudioPlayer::currentTime() const {
  if (duration_ <= 0) return 0;
  const double e = elapsed();
  // At the very end fmod would give 0: a 2 s sound with one repeat has e = 4 and must report 2.
  if (loops_ >= 0 && e >= duration_ * (loops_ + 1)) return duration_;
  return std::fmod(e, duration_);
}

bool AudioPlayer::play() {
  if (playing_) return true;
  const double total = loops_ < 0 ? -1 : duration_ * (loops_ + 1);
  if (total >= 0 && playedBefore_ >= total) playedBefore_ = 0;  // played out: from the start
  playing_ = true;
  startedAt_ = MainLoop::shared().now();
  playing().push_back(this);
  if (total >= 0) {
    const auto left = std::chrono::duration_cast<MainLoop::Duration>(std::chrono::duration<double>(total - playedBefore_));
    endTimer_ = MainLoop::shared().postDelayed(left, [this] {
      endTimer_ = 0;
      finish();
    });
  }
  return true;
}

void AudioPlayer::finish() {
  // Banks the exact total rather than the clock's reading, so the next play() finds the sound
  // played out and rewinds.
  playedBefore_ = loops_ < 0 ? elapsed() : duration_ * (loops_ + 1);
  playing_ = false;
  std::erase(playing(), this);
}

void AudioPlayer::stop() {
  if (!playing_) return;
  // The timer's callback holds a bare this; cancelling here, which the destructor relies on, keeps
  // it from outliving the player.
  if (endTimer_) MainLoop::shared().cancel(endTimer_);
  endTimer_ = 0;
  playedBefore_ = elapsed();
  playing_ = false;
  std::erase(playing(), this);
}

std::vector<const AudioPlayer*> AudioPlayer::playingPlayers() { return playing(); }

std::string AudioPlayer::describe() const {
  const auto slash = path_.find_last_of('/');
  std::string text = "♪ " + (slash == std::string::npos ? path_ : path_.substr(slash + 1));
  if (loops_ < 0) text += " (looping)";
  return text;
}

}  // namespace platform
