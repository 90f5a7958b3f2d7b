/*
 * Holds a movie's URL and playback settings as plain values. The setters only store what they get,
 * and play and stop flip one flag that isPlaying reports; neither looks at the autoplay or repeat
 * setting.
 */
#pragma once

#include <string>

#include "platform/ui/view.h"

// The movie player's view: it records what it was told to play; nothing decodes video
// on this machine. Main thread only.
class MoviePlayerView : public platform::View {
 public:
  enum class ControlStyle { None, Embedded, Fullscreen };
  enum class RepeatMode { None, One };
  // Only the name is defined here; play and stop do not post the notification.
  static constexpr const char* kPlaybackDidFinishNotification = "MPMoviePlayerPlaybackDidFinishNotification";

  explicit MoviePlayerView(std::string url) : url_(std::move(url)) {}
  std::string kind() const override { return "MoviePlayer"; }
  std::string displayText() const override { return url_; }

  const std::string& contentURL() const { return url_; }
  ControlStyle controlStyle() const { return controls_; }
  void setControlStyle(ControlStyle s) { controls_ = s; }
  bool shouldAutoplay() const { return autoplay_; }
  void setShouldAutoplay(bool a) { autoplay_ = a; }
  RepeatMode repeatMode() const { return repeat_; }
  void setRepeatMode(RepeatMode r) { repeat_ = r; }
  bool isPlaying() const { return playing_; }
  void play() { playing_ = true; }
  void stop() { playing_ = false; }

 private:
  std::string url_;
  ControlStyle controls_ = ControlStyle::Embedded;
  // True by default, yet it starts nothing: isPlaying stays false until play is called.
  bool autoplay_ = true;
  RepeatMode repeat_ = RepeatMode::None;
  bool playing_ = false;
};
