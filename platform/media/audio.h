#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/runloop/main_loop.h"

namespace platform {

// The application's audio session: its category and whether its sound mixes with other
// applications' audio. Only recorded: there is no sound device here. Main thread only.
class AudioSession {
 public:
  enum class Category { SoloAmbient, Ambient, Playback, PlayAndRecord };

  static AudioSession& shared();
  Category category() const { return category_; }
  void setCategory(Category c) { category_ = c; }
  // The override that lets the category mix with other audio.
  bool mixesWithOthers() const { return mixWithOthers_; }
  void setOverrideMixWithOthers(bool mix) { mixWithOthers_ = mix; }
  void reset() { *this = AudioSession(); }

 private:
  Category category_ = Category::SoloAmbient;
  bool mixWithOthers_ = false;
};

// Plays a sound file. The file is opened with libsndfile, so a missing, damaged or
// non-audio file makes no player. Nothing sounds: the play position follows the main
// loop's clock, and a finite player stops by itself at its end. Main thread only.
class AudioPlayer {
 public:
  // Nothing, with the reason, when the file is no sound libsndfile can read.
  static std::unique_ptr<AudioPlayer> withContentsOfFile(const std::string& path, std::string* error = nullptr);
  ~AudioPlayer();
  AudioPlayer(const AudioPlayer&) = delete;
  AudioPlayer& operator=(const AudioPlayer&) = delete;

  const std::string& path() const { return path_; }
  double duration() const { return duration_; }  // seconds
  // Repeats after the first play: 0 plays once, 1 twice, -1 until stopped.
  int numberOfLoops() const { return loops_; }
  void setNumberOfLoops(int loops) { loops_ = loops < -1 ? -1 : loops; }

  // Starts, or goes on from where it stopped.
  bool play();
  // Stops and keeps the position.
  void stop();
  bool isPlaying() const { return playing_; }
  // Seconds into the file.
  double currentTime() const;

  // The players playing now, for the console.
  static std::vector<const AudioPlayer*> playingPlayers();
  // "♪ <file name>", with " (looping)" for an endless player.
  std::string describe() const;

 private:
  AudioPlayer(std::string path, double duration) : path_(std::move(path)), duration_(duration) {}
  double elapsed() const;  // seconds played in all, loops included
  void finish();

  std::string path_;
  double duration_ = 0;
  int loops_ = 0;
  bool playing_ = false;
  double playedBefore_ = 0;  // seconds played before the current start
  MainLoop::TimePoint startedAt_{};
  MainLoop::TimerId endTimer_ = 0;
};

}  // namespace platform
