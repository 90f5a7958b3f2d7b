/*
 * Follows a code from the simulated camera scene to a reader's delegate and checks when it must
 * arrive and when it must not. A test puts a picture or a text into the shared CameraScene, the
 * running reader takes it up as a pending read, and the text is delivered when the main loop runs.
 * Scene, camera authorization, device and main loop are shared objects, so the fixture resets them
 * around the tests. The last test leaves the reader out and checks the authorization request
 * alone.
 */
#include "platform/media/barcode_reader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/foundation/device.h"
#include "platform/runloop/main_loop.h"
#include "tests/support/hang_deadline.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

// Keeps the delivered texts in order. With stopOnRead set it stops the reader from inside the
// callback, which tests that a reader can be stopped in the middle of a delivery.
class Recorder : public BarcodeReaderDelegate {
 public:
  void barcodeReaderDidRead(BarcodeReader& reader, const std::string& text) override {
    // The vector has no lock, so deliveries must come on the main thread, where the tests look at
    // it.
    EXPECT_TRUE(MainLoop::shared().isMainThread());
    read.push_back(text);
    if (stopOnRead) reader.stop();
  }
  std::vector<std::string> read;
  bool stopOnRead = false;
};

// A 300 x 300 white picture with a code at the top left or the bottom right.
Image pictureWithCode(const std::string& text, bool topLeft) {
  auto code = QRCodeWriter::encode(text, QRCodeWriter::Level::M, 4, 120);
  Image picture(300, 300, PixelFormat::RGB8);
  for (int y = 0; y < 300; ++y) {
    for (int x = 0; x < 300; ++x) picture.setPixel(x, y, {255, 255, 255, 255});
  }
  // The code is 120 pixels wide, so 180 puts it flush with the far edges (180 + 120 = 300). A scan
  // area of 0.5 by 0.5 ends at pixel 150 and misses it completely.
  const int at = topLeft ? 0 : 180;
  for (int y = 0; y < 120; ++y) {
    for (int x = 0; x < 120; ++x) picture.setPixel(at + x, at + y, code->pixel(x, y));
  }
  return picture;
}

class BarcodeReaderTest : public ::testing::Test {
 public:  // the cases below reach the fixture through lambdas
  void SetUp() override {
    MainLoop::shared().reset();
    Device::current().reset();
    CameraAuthorization::shared().reset();
    // A reset leaves the status undecided, and a reader without access delivers nothing, so the
    // grant has to come after it.
    CameraAuthorization::shared().setStatus(CameraAuthorizationStatus::Authorized);
    CameraScene::shared().clear();
    delegate = std::make_shared<Recorder>();
    reader = std::make_unique<BarcodeReader>();
    reader->setDelegate(delegate);
  }
  void TearDown() override {
    reader.reset();
    CameraScene::shared().clear();
    CameraAuthorization::shared().reset();
    MainLoop::shared().reset();
  }
  // Lets every frame shown so far reach the delegate, if it is to.
  void settle() {
    // The order matters: a read still in progress has nothing waiting on the main loop yet, so
    // running the loop first could miss its text.
    reader->waitForPendingReads();
    MainLoop::shared().runPending();
  }

  std::shared_ptr<Recorder> delegate;
  std::unique_ptr<BarcodeReader> reader;
};

TEST_F(BarcodeReaderTest, ReadsACodeInsideTheScanAreaOnlyOncePerPicture) {
  reader->setScanArea({0, 0, 0.5, 0.5});
  reader->start();
  CameraScene::shared().showPicture(pictureWithCode("boxid=OUTSIDE", false));
  settle();
  EXPECT_TRUE(delegate->read.empty());
  CameraScene::shared().showPicture(pictureWithCode("boxid=INSIDE", true));
  settle();
  // The same picture is still in view; settling again must not deliver it twice.
  settle();
  EXPECT_EQ(delegate->read, std::vector<std::string>{"boxid=INSIDE"});
  // A text in front of the camera stands for a code already decoded.
  CameraScene::shared().showText("boxid=TEXT");
  settle();
  EXPECT_EQ(delegate->read, (std::vector<std::string>{"boxid=INSIDE", "boxid=TEXT"}));
}

TEST_F(BarcodeReaderTest, HeldCodeIsReadWhereverTheScanAreaLies) {
  reader->setScanArea({0, 0, 0.5, 0.5});
  reader->start();
  // The code lies outside the scan area, as in the test above where it went unread; the last
  // argument makes the difference.
  CameraScene::shared().showPicture(pictureWithCode("boxid=HELD", false), false, true);
  settle();
  EXPECT_EQ(delegate->read, std::vector<std::string>{"boxid=HELD"});
}

TEST_F(BarcodeReaderTest, StartingReadsWhatIsAlreadyInFrontOfTheCamera) {
  CameraScene::shared().showText("boxid=WAITING");
  reader->start();
  settle();
  EXPECT_EQ(delegate->read, std::vector<std::string>{"boxid=WAITING"});
  // Stopped and started again (the screen restarts its capture): the code is read again.
  reader->stop();
  reader->start();
  settle();
  EXPECT_EQ(delegate->read.size(), 2u);
}

TEST_F(BarcodeReaderTest, NothingArrivesWhenTheReaderCannotOrMayNotDeliver) {
  // The hooks receive the fixture so that they can stop, change or destroy its members; an empty
  // hook is skipped.
  struct Case {
    const char* name;
    std::function<void(BarcodeReaderTest&)> before;  // after start, before the picture
    std::function<void(BarcodeReaderTest&)> after;   // after the picture, before delivery
  };
  const Case cases[] = {
      {"stopped before the picture", [](auto& t) { t.reader->stop(); }, {}},
      {"stopped before delivery", {}, [](auto& t) { t.reader->stop(); }},
      {"stopped and restarted", {}, [](auto& t) { CameraScene::shared().clear(); t.reader->stop(); t.reader->start(); }},
      {"delegate removed", {}, [](auto& t) { t.reader->setDelegate({}); }},
      {"delegate destroyed", {}, [](auto& t) { t.delegate.reset(); }},
      {"reader destroyed", {}, [](auto& t) { t.reader.reset(); }},
      {"no back camera", [](auto&) { Device::current().setHasBackCamera(false); }, {}},
      {"front camera", [](auto& t) { t.reader->setCameraPosition(BarcodeReader::CameraPosition::Front); }, {}},
      {"permission denied", [](auto&) { CameraAuthorization::shared().setStatus(CameraAuthorizationStatus::Denied); }, {}},
      {"permission revoked", {}, [](auto&) { CameraAuthorization::shared().setStatus(CameraAuthorizationStatus::Restricted); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases destroy the reader or the delegate, or change the device and the permission, so
    // each needs a setup of its own. The framework also runs SetUp before the test and TearDown
    // after it, so both have to bear being run twice in a row.
    SetUp();
    // Held weakly, so that the test does not keep alive the delegate that one case destroys; if it
    // is gone, there is nothing to check.
    std::weak_ptr<Recorder> heard = delegate;
    reader->start();
    if (c.before) c.before(*this);
    CameraScene::shared().showPicture(pictureWithCode("boxid=SILENT", true));
    // Lets decoding finish first, so that the after hook falls between the read and its delivery.
    // The reader may be null after a hook, hence the tests on it.
    if (reader) reader->waitForPendingReads();
    if (c.after) c.after(*this);
    if (reader) reader->waitForPendingReads();
    MainLoop::shared().runPending();
    if (auto d = heard.lock()) {
      EXPECT_TRUE(d->read.empty());
    }
    TearDown();
  }
}

TEST_F(BarcodeReaderTest, DelegateThatStopsOnTheFirstCodeHearsNoMore) {
  delegate->stopOnRead = true;
  // Two codes in one picture: only the first reaches the delegate.
  Image picture = pictureWithCode("boxid=FIRST", true);
  Image second = pictureWithCode("boxid=SECOND", false);
  for (int y = 180; y < 300; ++y) {
    for (int x = 180; x < 300; ++x) picture.setPixel(x, y, second.pixel(x, y));
  }
  // Shows that both codes can be read, so the single delivery below is due to the stop and not to
  // a failed decode.
  ASSERT_EQ(QRCodeDecoder::decode(picture).size(), 2u);
  reader->start();
  CameraScene::shared().showPicture(std::move(picture));
  settle();
  EXPECT_EQ(delegate->read.size(), 1u);
  EXPECT_FALSE(reader->isRunning());
}

TEST_F(BarcodeReaderTest, AFrameShownOnceGoesAwayWhenRead) {
  reader->start();
  CameraScene::shared().showText("boxid=ONCE", true);
  settle();
  EXPECT_EQ(delegate->read.size(), 1u);
  // The read used the frame up, so the restart below finds nothing, unlike a text shown without
  // the flag, which is read again.
  EXPECT_TRUE(CameraScene::shared().current().empty());
  reader->stop();
  reader->start();
  settle();
  EXPECT_EQ(delegate->read.size(), 1u);
}

// The code is held up while the person is still being asked for the camera: it is read once
// access is granted, as the phone's camera keeps filming it.
TEST_F(BarcodeReaderTest, ACodeShownBeforeAccessIsGrantedIsReadOnceItIs) {
  // Takes back the grant made in SetUp, so that the reader starts with the question still open.
  CameraAuthorization::shared().reset();
  reader->start();
  CameraScene::shared().showText("boxid=EARLY", true);
  settle();
  // Without access the one-time frame must be neither delivered nor used up, or nothing would be
  // left to read after the grant.
  EXPECT_TRUE(delegate->read.empty());
  std::atomic<bool> answered{false};
  CameraAuthorization::shared().requestAccess([&](bool) { answered = true; });
  duvtest::pollUntil([&] { return answered.load(); });
  ASSERT_TRUE(answered);
  settle();
  EXPECT_EQ(delegate->read, std::vector<std::string>{"boxid=EARLY"});
}

TEST(CameraAuthorizationTest, RequestIsAnsweredOffTheMainThreadAndTheStatusFollows) {
  auto& auth = CameraAuthorization::shared();
  for (bool allow : {true, false}) {
    SCOPED_TRACE(allow);
    auth.reset();
    auth.setRequestAnswer(allow);
    EXPECT_EQ(auth.status(), CameraAuthorizationStatus::NotDetermined);
    // granted starts as the opposite of the expected answer, so a callback that left it alone
    // would fail the check.
    std::atomic<bool> answered{false}, granted{!allow};
    std::thread::id answeredOn;
    auth.requestAccess([&](bool g) {
      // answered is set last: once the poll sees it, answeredOn, a plain variable, has been
      // written and can be read from this thread.
      answeredOn = std::this_thread::get_id();
      granted = g;
      answered = true;
    });
    duvtest::pollUntil([&] { return answered.load(); });
    ASSERT_TRUE(answered);
    EXPECT_NE(answeredOn, std::this_thread::get_id());
    EXPECT_EQ(granted, allow);
    EXPECT_EQ(auth.status(), allow ? CameraAuthorizationStatus::Authorized : CameraAuthorizationStatus::Denied);
    // Once decided, asking again answers from the status without asking the person.
    auth.setRequestAnswer(!allow);
    // Cleared before the second request, or the poll would end at once on the first answer.
    answered = false;
    auth.requestAccess([&](bool g) {
      granted = g;
      answered = true;
    });
    duvtest::pollUntil([&] { return answered.load(); });
    EXPECT_EQ(granted, allow);
  }
  auth.reset();
}

}  // namespace
}  // namespace platform
