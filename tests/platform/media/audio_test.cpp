/*
 * Exercises the audio player and the audio session without waiting for real time. The fixture
 * writes small WAV files into a temporary folder; the tests open them, start playback and advance
 * the main loop's manual clock, so ten minutes of sound pass at once. They then look at the
 * position, the playing state and the shared list of playing players. The session test sets its
 * values and reads them back.
 */
#include "platform/media/audio.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace platform {
namespace {

using namespace std::chrono_literals;

// The main loop is shared and outlives the fixture, so it is reset both before and after a test;
// the manual clock is chosen after the reset.
class AudioPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes over the XXXXXX, so the template has to be a mutable string and not a
    // literal.
    std::string tmpl = (std::filesystem::temp_directory_path() / "duv-audio-XXXXXX").string();
    dir_ = ::mkdtemp(tmpl.data());
    MainLoop::shared().reset();
    MainLoop::shared().useManualClock();
  }
  void TearDown() override {
    MainLoop::shared().reset();
    std::filesystem::remove_all(dir_);
  }
  // A mono 8 kHz WAV file of `seconds` of a quiet tone.
  std::string wav(const std::string& name, double seconds) {
    const std::string path = dir_ + "/" + name;
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(f, nullptr);
    std::vector<short> samples(static_cast<size_t>(seconds * 8000), 0);
    // A sawtooth from 0 to 1500 that repeats after 16 samples, which is 500 Hz at 8000 samples a
    // second.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<short>((i % 16) * 100);
    sf_write_short(f, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(f);
    return path;
  }
  std::string dir_;
};

TEST_F(AudioPlayerTest, OnlyReadableSoundFilesMakeAPlayer) {
  const std::string good = wav("keepawake.wav", 2);
  {
    std::ofstream text(dir_ + "/notes.wav");
    text << "this is a text file, not a sound\n";
  }
  std::vector<char> bytes;
  {
    std::ifstream in(good, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  {
    std::ofstream damaged(dir_ + "/damaged.wav", std::ios::binary);
    damaged.write(bytes.data(), 20);  // the header cut short
  }
  for (const std::string name : {"notes.wav", "damaged.wav", "missing.wav"}) {
    SCOPED_TRACE(name);
    std::string error;
    EXPECT_EQ(AudioPlayer::withContentsOfFile(dir_ + "/" + name, &error), nullptr);
    EXPECT_FALSE(error.empty());
  }
  auto player = AudioPlayer::withContentsOfFile(good);
  ASSERT_NE(player, nullptr);
  EXPECT_DOUBLE_EQ(player->duration(), 2.0);
}

TEST_F(AudioPlayerTest, FinitePlayersStopByThemselvesAtTheirEnd) {
  struct Case {
    // Repeats after the first pass, so a 2-second file ends at 2 * (loops + 1): 3 loops end at 8
    // seconds.
    int loops;
    double end;  // seconds of a 2-second file
  };
  for (const Case c : {Case{0, 2}, Case{1, 4}, Case{3, 8}}) {
    SCOPED_TRACE(c.loops);
    auto player = AudioPlayer::withContentsOfFile(wav("tone.wav", 2));
    ASSERT_NE(player, nullptr);
    player->setNumberOfLoops(c.loops);
    ASSERT_TRUE(player->play());
    // Goes to 0.1 s before the end. With 3 loops that is 7.9 s: three whole passes and 1.9 s of
    // the fourth, the position expected below. The next 200 ms cross the end.
    MainLoop::shared().advance(std::chrono::duration_cast<MainLoop::Duration>(std::chrono::duration<double>(c.end - 0.1)));
    EXPECT_TRUE(player->isPlaying());
    EXPECT_NEAR(player->currentTime(), 1.9, 1e-6);
    MainLoop::shared().advance(200ms);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_TRUE(AudioPlayer::playingPlayers().empty());
  }
}

TEST_F(AudioPlayerTest, EndlessPlayerPlaysUntilStoppedAndResumesWhereItStopped) {
  auto player = AudioPlayer::withContentsOfFile(wav("keepawake.wav", 3));
  ASSERT_NE(player, nullptr);
  player->setNumberOfLoops(-1);
  player->play();
  MainLoop::shared().advance(10min + 1s);
  EXPECT_TRUE(player->isPlaying());
  EXPECT_NEAR(player->currentTime(), 1.0, 1e-6);  // 601 s into a 3-second loop
  ASSERT_EQ(AudioPlayer::playingPlayers().size(), 1u);
  EXPECT_EQ(AudioPlayer::playingPlayers()[0]->describe(), "♪ keepawake.wav (looping)");
  player->stop();
  EXPECT_TRUE(AudioPlayer::playingPlayers().empty());
  // Time that passes while stopped must not move the position, so playing again goes on from 1.0
  // and reaches 1.5 after half a second.
  MainLoop::shared().advance(1s);
  EXPECT_NEAR(player->currentTime(), 1.0, 1e-6);
  player->play();
  MainLoop::shared().advance(500ms);
  EXPECT_NEAR(player->currentTime(), 1.5, 1e-6);
  // A player destroyed while playing leaves the list.
  player.reset();
  EXPECT_TRUE(AudioPlayer::playingPlayers().empty());
}

TEST(AudioSessionTest, CategoryAndMixingAreRecorded) {
  auto& session = AudioSession::shared();
  // The session is shared: the first reset gives the defaults checked next, the last one leaves no
  // setting behind for other tests.
  session.reset();
  EXPECT_EQ(session.category(), AudioSession::Category::SoloAmbient);
  session.setCategory(AudioSession::Category::Playback);
  session.setOverrideMixWithOthers(true);
  EXPECT_EQ(session.category(), AudioSession::Category::Playback);
  EXPECT_TRUE(session.mixesWithOthers());
  session.reset();
  EXPECT_FALSE(session.mixesWithOthers());
}

}  // namespace
}  // namespace platform
