/*
 * Runs the test as a state machine moved only by the times passed in: idle, recording, playing,
 * then idle again. Start, Stop and TakeEnd settle an overdue recording first.
 */
#include "tools/relay-sim/sim_mic_test.h"

#include "tools/relay-sim/sim_conference.h"

namespace relaysim {

namespace {
// The device event that ends the microphone test.
constexpr int64_t kMicTestEnded = 6;
}  // namespace

void MicTest::Start(Clock::time_point now) {
  EndLongRecording(now);
  if (state_ != State::kIdle) return;
  state_ = State::kRecording;
  recordingSince_ = now;
}

void MicTest::Stop(Clock::time_point now) {
  EndLongRecording(now);
  if (state_ != State::kRecording) return;
  state_ = State::kPlaying;
  playbackEnds_ = now + (now - recordingSince_);
}

std::optional<std::string> MicTest::TakeEnd(Clock::time_point now, const std::string& microphone) {
  EndLongRecording(now);
  if (state_ != State::kPlaying || now < playbackEnds_) return std::nullopt;
  state_ = State::kIdle;
  return Envelope(1007, DeviceEventJson(kMicTestEnded, microphone));
}

void MicTest::EndLongRecording(Clock::time_point now) {
  if (state_ != State::kRecording || now - recordingSince_ < limit_) return;
  state_ = State::kPlaying;
  // Counts from the recording's start, so a late call does not lengthen the test: with a limit of
  // 10 s, playback ends 20 s after the start.
  playbackEnds_ = recordingSince_ + 2 * limit_;
}

}  // namespace relaysim
