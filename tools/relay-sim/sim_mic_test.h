// The simulated box's microphone test: command 26 starts a recording, command 27 stops it
// and the box plays the recording back; when the playback ends the box reports the end of
// its test with device event 6. A recording nobody stops ends by itself at the box's limit
// and is played back all the same, so the phone always hears the end.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace relaysim {

// No clock or thread of its own: the owner passes the time of each command and asks for
// what is due. Not thread-safe; the relay simulator guards it with its own lock.
class MicTest {
 public:
  using Clock = std::chrono::steady_clock;

  // `limit`: the longest recording the box makes.
  explicit MicTest(std::chrono::milliseconds limit) : limit_(limit) {}

  // Command 26. A start while a test runs is ignored: the box tests one recording at a time.
  void Start(Clock::time_point now);
  // Command 27: the playback, as long as the recording, begins. Ignored unless recording.
  void Stop(Clock::time_point now);
  // The device event 6 (notification 1007) once the playback has ended by `now`, naming the
  // microphone tested; the box is then ready for the next test. Nothing before that.
  std::optional<std::string> TakeEnd(Clock::time_point now, const std::string& microphone);
  // Forgets a test in progress (the phone's link ended).
  void Reset() { state_ = State::kIdle; }

  bool running() const { return state_ != State::kIdle; }

 private:
  enum class State { kIdle, kRecording, kPlaying };
  // A recording past the limit stops there and its playback begins.
  void EndLongRecording(Clock::time_point now);

  std::chrono::milliseconds limit_;
  State state_ = State::kIdle;
  Clock::time_point recordingSince_{};
  Clock::time_point playbackEnds_{};
};

}  // namespace relaysim
